// Self-update in the running program against a local release feed: a
// signed newer release is installed and the program restarts as the new
// version; refused releases leave the installed program as it was.
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include "CloseBox.h"
#include "GuiHarness.h"
#include "SettingsGuiSession.h"
#include "LocalHttpServer.h"
#include "ZipWriter.h"

using namespace guitest;

namespace {

constexpr const char* kAsset = "vorka-2.3.5.0-linux-x86_64.zip";

// A signing key made for the test run.
struct TestKey {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    TestKey() {
        if (sodium_init() < 0) ADD_FAILURE() << "libsodium";
        crypto_sign_keypair(pk, sk);
    }
    std::string publicHex() const {
        char text[crypto_sign_PUBLICKEYBYTES * 2 + 1];
        sodium_bin2hex(text, sizeof text, pk, sizeof pk);
        return text;
    }
    std::string sign(const std::string& data) const {
        std::string sig(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(data.data()), data.size(), sk);
        return sig;
    }
};

std::string zipBytes(const std::string& dir, const std::vector<testsupport::ZipEntry>& entries) {
    const std::string path = dir + "/release.zip";
    EXPECT_TRUE(testsupport::writeZip(path, entries));
    return testsupport::readText(path);
}

// The feed offers `tag` with the archive and its signature.
void offer(testsupport::LocalServer& server, const std::string& tag, const std::string& archive,
           const std::string& signature) {
    const std::string base = server.url() + "/download/";
    server.set("/latest.json", "{\"tag_name\":\"" + tag + "\",\"html_url\":\"" + server.url() +
                                   "/release\",\"assets\":[{\"name\":\"" + kAsset +
                                   "\",\"browser_download_url\":\"" + base + kAsset + "\"},{\"name\":\"" + kAsset +
                                   ".sig\",\"browser_download_url\":\"" + base + kAsset + ".sig\"}]}");
    if (archive.empty())
        server.remove(std::string("/download/") + kAsset);
    else
        server.set(std::string("/download/") + kAsset, archive);
    server.set(std::string("/download/") + kAsset + ".sig", signature);
}

// The new program: records how it was started.
const std::string kNewProgram = "#!/bin/sh\necho \"2.3.5 $*\" > \"$(dirname \"$0\")/started-as.txt\"\n";

std::string config(const testsupport::LocalServer& server, const TestKey& key, bool autoCheck) {
    return std::string("[Settings]\nosd_type=-1\nwelcome_banner_is_shown2=1\nwt_server=127.0.0.1:9\n") +
           "auto_update_check=" + (autoCheck ? "1" : "0") + "\nupdate_feed_url=" + server.url() +
           "/latest.json\nupdate_public_key=" + key.publicHex() + "\n[Vehicle Info]\nfm_db_update_period2=0\n";
}

ino_t inode(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace

TEST(SelfUpdateGui, ANewerSignedReleaseIsInstalledAndStartedWithUpdating) {
    TestKey key;
    testsupport::LocalServer server;
    TestDisplay d;
    ASSERT_TRUE(d.start(false));
    Program p("selfupdate-gui");
    const std::string archive =
        zipBytes(p.root, {{"vorka", kNewProgram, 0644},
                          {"VERSION", "v2.3.5.0\n"},
                          {"Localization/readme-2.3.5.txt", "new release"}});
    offer(server, "v2.3.5.0", archive, key.sign(archive));
    p.writeConfig(config(server, key, true));
    p.answer("box 1");  // Update? Yes
    p.answer("box 0");  // the restart notice
    p.launch(d);

    // The automatic check asks, downloads, installs and restarts.
    EXPECT_EQ(p.proc.wait(60s), 0) << p.log() << p.err();
    const std::string err = p.err();
    EXPECT_NE(err.find("TEST-BOX: Update | A new version of VORKA is available!\n    v2.3.4 -> v2.3.5.0"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("TEST-BOX: Update | Update successful!"), std::string::npos) << err;
    EXPECT_EQ(testsupport::readText(p.bin + "/started-as.txt"), "2.3.5 --updating\n");
    EXPECT_EQ(testsupport::readText(p.bin + "/Localization/readme-2.3.5.txt"), "new release");
    EXPECT_TRUE(fs::exists(p.bin + "/.cache/old/vorka"));
    EXPECT_EQ(server.requests(std::string("/download/") + kAsset), 1);
    const std::string log = p.log();
    EXPECT_NE(log.find(std::string("INFO: Update: Signature verified: ") + kAsset), std::string::npos) << log;
    EXPECT_NE(log.find("INFO: ProgressWindow: Closed!"), std::string::npos) << log;
    // The restart comes only after the shutdown has saved.
    const size_t saved = log.find("INFO: CFG: Saved");
    EXPECT_NE(saved, std::string::npos) << log;
    EXPECT_LT(saved, log.find("INFO: Shutdown complete"));
    EXPECT_LT(log.find("INFO: Shutdown complete"), log.find("INFO: Update: Executable path:"));
    expectCleanRun(p);
}

// A signal while the restart notice is on screen ends the run as any end
// does: saved, threads joined, and no new program started.
TEST(SelfUpdateGui, ASignalWhileTheRestartNoticeIsOpenEndsTheRunWithoutRestart) {
    TestKey key;
    testsupport::LocalServer server;
    TestDisplay d;
    ASSERT_TRUE(d.start(false));
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        Program p(sig == SIGTERM ? "notice-term" : "notice-int");
        const std::string archive = zipBytes(p.root, {{"vorka", kNewProgram, 0644}, {"VERSION", "v2.3.5.0\n"}});
        offer(server, "v2.3.5.0", archive, key.sign(archive));
        p.writeConfig(config(server, key, true));
        p.answer("box 1");  // Update? Yes
        p.answer("show");   // the restart notice stays open
        p.launch(d);
        ASSERT_TRUE(waitFor([&] { return p.err().find("TEST-BOX: Update | Update successful!") != std::string::npos; }))
            << p.log() << p.err();
        ASSERT_NE(d.waitWindow("^Update$"), 0u) << "the notice is on screen";
        ASSERT_TRUE(p.proc.signal(sig));
        EXPECT_EQ(p.proc.wait(60s), 0) << p.log() << p.err();
        const std::string log = p.log();
        EXPECT_NE(log.find("INFO: CFG: Saved"), std::string::npos) << log;
        EXPECT_NE(log.find("INFO: Shutdown complete"), std::string::npos) << log;
        EXPECT_NE(log.find("WARNING: Update: Restart skipped"), std::string::npos) << log;
        EXPECT_EQ(log.find("INFO: Update: Executable path:"), std::string::npos) << log;
        EXPECT_FALSE(fs::exists(p.bin + "/started-as.txt")) << "no new program started";
        EXPECT_EQ(testsupport::readText(p.bin + "/vorka"), kNewProgram) << "the new files stay for the next start";
    }
}

namespace {

// A program that installed the update and shows the restart notice, on d.
void showRestartNotice(Program& p, TestDisplay& d, testsupport::LocalServer& server, const TestKey& key) {
    const std::string archive = zipBytes(p.root, {{"vorka", kNewProgram, 0644}, {"VERSION", "v2.3.5.0\n"}});
    offer(server, "v2.3.5.0", archive, key.sign(archive));
    p.writeConfig(config(server, key, true));
    p.answer("box 1");  // Update? Yes
    p.answer("show");   // the restart notice, for the test to answer
    p.launch(d);
    ASSERT_TRUE(waitFor([&] { return p.err().find("TEST-BOX: Update | Update successful!") != std::string::npos; }))
        << p.log() << p.err();
}

// The run ended without starting the new program, which waits for the next start.
void expectNoRestart(Program& p) {
    const std::string log = p.log();
    EXPECT_NE(log.find("INFO: Shutdown complete"), std::string::npos) << log;
    EXPECT_EQ(log.find("INFO: Update: Executable path:"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(p.bin + "/started-as.txt")) << "no new program started";
    EXPECT_EQ(testsupport::readText(p.bin + "/vorka"), kNewProgram) << "the new files stay for the next start";
    expectCleanRun(p);
}

}  // namespace

// Only the notice's button acknowledges the restart: closed from its title
// bar, the notice restarts nothing, and the run goes on until the player
// ends it.
TEST(SelfUpdateGui, TheRestartNoticeClosedFromItsTitleBarRestartsNothing) {
    TestKey key;
    testsupport::LocalServer server;
    TestDisplay d;
    ASSERT_TRUE(d.start(false));
    Program p("notice-closed");
    showRestartNotice(p, d, server, key);
    const unsigned long notice = d.waitWindow("^Update$");
    ASSERT_NE(notice, 0u) << "the notice is on screen";
    askToClose(d.display(), notice);
    ASSERT_TRUE(waitFor([&] { return p.logHas("INFO: Update: Restart") || p.logHas("WARNING: Update: Restart skipped"); }))
        << p.log();
    EXPECT_TRUE(p.logHas("WARNING: Update: Restart skipped")) << p.log();
    const unsigned long main = d.waitWindow("^VORKA \\| ");
    ASSERT_NE(main, 0u) << "the run goes on";
    d.closeWindow(main);
    EXPECT_EQ(p.proc.wait(120s), 0) << p.log() << p.err();
    expectNoRestart(p);
}

// A signal after the button was pressed still cancels the restart. The
// program is held stopped while the press and then SIGTERM are queued for
// it: it reads the press from its display connection before the signal's
// byte, so the notice is acknowledged and only the signal stands between
// the press and a restart.
TEST(SelfUpdateGui, ASignalAfterTheRestartNoticeWasPressedCancelsTheRestart) {
    TestKey key;
    testsupport::LocalServer server;
    TestDisplay d;
    ASSERT_TRUE(d.start(false));
    Program p("notice-pressed-term");
    showRestartNotice(p, d, server, key);
    const unsigned long notice = d.waitWindow("^Update$");
    ASSERT_NE(notice, 0u) << "the notice is on screen";
    d.xdo({"windowactivate", "--sync", std::to_string(notice)});
    ASSERT_TRUE(waitFor([&] { return d.holdsFocus(notice); })) << "the notice never took the keyboard focus";
    struct Resume {
        Program& p;
        ~Resume() { p.proc.signal(SIGCONT); }
    } resume{p};
    ASSERT_TRUE(p.proc.signal(SIGSTOP));
    d.xdo({"key", "--clearmodifiers", "Return"});  // its one button has the focus
    XSync(d.display(), False);  // the server has sent the press on by now
    ASSERT_TRUE(p.proc.signal(SIGTERM));
    ASSERT_TRUE(p.proc.signal(SIGCONT));
    EXPECT_EQ(p.proc.wait(120s), 0) << p.log() << p.err();
    EXPECT_NE(p.log().find("WARNING: SIGNAL: 15"), std::string::npos) << p.log();
    expectNoRestart(p);
}

TEST(SelfUpdateGui, CheckForUpdatesRefusesWhatItCannotTrust) {
    TestKey key, otherKey;
    testsupport::LocalServer server;
    TestDisplay d;
    ASSERT_TRUE(d.start(false));
    Program p("selfupdate-refused");
    const ino_t installed = inode(p.exe);
    p.writeConfig(config(server, key, false));
    offer(server, "v2.3.4.0", {}, {});
    p.launch(d);
    const unsigned long main = d.waitWindow("^VORKA \\| ");
    ASSERT_NE(main, 0u) << p.log() << p.err();
    ASSERT_TRUE(p.waitLog("INFO: Main Window displayed"));
    d.click(main, 337, 147);
    const unsigned long settingsWindow = d.waitWindow("^Settings$");
    ASSERT_NE(settingsWindow, 0u) << p.log();

    const std::string good = zipBytes(p.root, {{"vorka", kNewProgram}, {"VERSION", "v2.3.5.0\n"}});
    std::string tampered = good;
    tampered[tampered.size() / 2] ^= 0x20;
    const std::string escaping =
        zipBytes(p.root, {{"vorka", kNewProgram}, {"VERSION", "v2.3.5.0\n"}, {"../escaped.txt", "x"}});
    const std::string older = zipBytes(p.root, {{"vorka", kNewProgram}, {"VERSION", "v2.3.3.0\n"}});
    const std::string unversioned = zipBytes(p.root, {{"vorka", kNewProgram}});
    struct Case {
        const char* what;
        std::string tag, archive, signature;
        bool asked;
        const char* says;
        bool archiveKept = false;  // saved in the cache, refused only when unpacked
        bool plantedLink = false;  // the archive's place is a link to a file outside
    };
    const std::string outside = p.root + "/outside.zip";
    const Case cases[] = {
        {"nothing newer", "v2.3.4.0", good, key.sign(good), false, "Update | Your version is already up to date!"},
        {"tampered archive", "v2.3.5.0", tampered, key.sign(good), true,
         "Update | The signature of vorka-2.3.5.0-linux-x86_64.zip does not match the release key"},
        {"another key", "v2.3.5.0", good, otherKey.sign(good), true, "does not match the release key"},
        {"entry outside the folder", "v2.3.5.0", escaping, key.sign(escaping), true,
         "| ERROR: Update: Unable to unpack Zip file!", true},
        {"failed download", "v2.3.5.0", {}, key.sign(good), true, "Update | ERROR: Update: Failed to download zip file"},
        {"older release announced as newer", "v99.0.0.0", older, key.sign(older), true,
         "Update | The release archive vorka-2.3.5.0-linux-x86_64.zip holds v2.3.3.0, not the announced v99.0.0.0"},
        {"no version inside", "v2.3.5.0", unversioned, key.sign(unversioned), true, "names no version of its own"},
        {"link planted at the archive", "v2.3.5.0", good, key.sign(good), true,
         "Update | The downloaded archive could not be saved as", false, true},
    };
    // A check is over once its progress window has closed.
    size_t checks = 0;
    auto checkOver = [&] { return countOf(p.log(), "INFO: ProgressWindow: Closed!\n") >= checks; };
    for (const Case& c : cases) {
        offer(server, c.tag, c.archive, c.signature);
        if (c.plantedLink) {
            testsupport::writeText(outside, "outside bytes");
            fs::create_directories(p.bin + "/.cache");
            fs::create_symlink(outside, p.bin + "/.cache/" + kAsset);
        }
        if (c.asked) p.answer("box 1");
        p.answer("box 0");
        d.click(settingsWindow, 275, 121);  // Check for Updates
        ++checks;
        EXPECT_TRUE(waitFor([&] { return p.err().find(c.says) != std::string::npos; }, 120s))
            << c.what << "\n" << p.err();
        EXPECT_EQ(inode(p.exe), installed) << c.what;
        EXPECT_FALSE(fs::exists(p.bin + "/started-as.txt")) << c.what;
        EXPECT_FALSE(fs::exists(p.root + "/escaped.txt")) << c.what;
        if (c.plantedLink) {
            EXPECT_EQ(testsupport::readText(outside), "outside bytes");
            EXPECT_TRUE(fs::is_symlink(p.bin + "/.cache/" + kAsset)) << "left alone";
            EXPECT_TRUE(p.waitLog(std::string("it is a link, not followed")));
        } else if (!c.archiveKept) {
            EXPECT_FALSE(fs::exists(p.bin + "/.cache/" + kAsset)) << c.what;
        }
        fs::remove(p.bin + "/.cache/" + kAsset);
        EXPECT_TRUE(p.proc.running()) << c.what;
        EXPECT_TRUE(waitFor(checkOver)) << c.what << "\n" << p.log();
    }

    // A release list that cannot be had or read: the player is told why.
    const struct {
        const char* feed;  // null: none served
        const char* says;
    } unreadable[] = {
        {nullptr, "Update | Cannot check for updates: the update server could not be reached."},
        {"<html>down for maintenance</html>", "Update | Cannot check for updates: the server's answer could not be read."},
        {"{\"tag_name\":\"latest\"}", "Update | Cannot check for updates: the server's answer could not be read."},
    };
    for (const auto& c : unreadable) {
        const std::string before = p.err();
        if (c.feed)
            server.set("/latest.json", c.feed);
        else
            server.remove("/latest.json");
        p.answer("box 0");
        d.click(settingsWindow, 275, 121);  // Check for Updates
        ++checks;
        EXPECT_TRUE(waitFor([&] { return p.err().find(c.says, before.size()) != std::string::npos; }, 120s))
            << (c.feed ? c.feed : "no list") << "\n" << p.err();
        EXPECT_TRUE(p.proc.running());
        EXPECT_TRUE(waitFor(checkOver)) << p.log();
    }
    stopProgram(p);
}
