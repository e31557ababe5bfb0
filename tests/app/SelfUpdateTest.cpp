/*
 * Exercises the steps of a self-update: reading a version tag, checking a detached signature,
 * comparing the version inside an archive with the announced one, and putting the archive's files
 * over the program's. The archive tests share a fixture that points the global exeDir at a
 * throwaway program folder, so results can be read back from disk. They write their own archives,
 * which lets them include escaping paths, wrong versions or no program at all. The last test
 * covers which release page addresses are refused.
 */
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "TestSupport.h"
#include "ZipWriter.h"
#include "app/SelfUpdate.h"
#include "telemetry/Telemetry.h"
#include "core/AppState.h"

namespace fs = std::filesystem;

namespace {

using Entry = testsupport::ZipEntry;

// The ASSERT leaves only this helper, not the calling test, which carries on with the failure
// already recorded.
void writeArchive(const std::string& path, const std::vector<Entry>& entries) {
    ASSERT_TRUE(testsupport::writeZip(path, entries)) << path;
}

// A file that cannot be opened gives an empty string, so a missing file shows up as a mismatch
// with the expected text. Binary mode keeps the bytes as they are on disk.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// An ofstream does not create folders, so the parents are made first. The temporary stream closes
// at the end of its statement, so the file is complete on return.
void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Gives each test a temporary tree with an old program and one old data file, plus paths for the
// cache and the archive, neither of which exists yet. exeDir is global and is the folder the
// installer writes to, so it must be put back afterwards; otherwise later tests would work on a
// folder that has been removed.
class Install : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = testsupport::makeTempDir("selfupdate");
        savedExe_ = exeDir;
        exeDir = root_ + "/program";
        cache_ = root_ + "/base/.cache";
        writeText(exeDir + "/vorka", "old program");
        writeText(exeDir + "/data/a.txt", "old a");
        archive_ = root_ + "/release.zip";
    }
    void TearDown() override {
        exeDir = savedExe_;
        fs::remove_all(root_);
    }
    std::string root_, savedExe_, cache_, archive_;
};

}  // namespace

// Parts left out at the end count as zero, so v2.4 reads as 2, 4, 0, 0. A missing v, an empty
// part, a fifth part or a suffix is refused. A part may reach 999999999, while 1000000000 is
// refused.
TEST(SelfUpdateVersion, ParsedStrictlyAndComparedPartByPart) {
    struct Case {
        const char* tag;
        bool ok;
        ReleaseVersion version;
    };
    const Case cases[] = {
        {"v2.3.4.0", true, {2, 3, 4, 0}},     {"v2.4", true, {2, 4, 0, 0}},
        {"v1.0.0.100", true, {1, 0, 0, 100}}, {"v999999999.0.0.1", true, {999999999, 0, 0, 1}},
        {"2.4.0.0", false, {}},               {"vx", false, {}},
        {"v", false, {}},                     {"v2..4", false, {}},
        {"v2.4.", false, {}},                 {"v2.3.4.0.1", false, {}},
        {"v2.4-beta", false, {}},             {"v1000000000.0", false, {}},
    };
    for (const Case& c : cases) {
        ReleaseVersion v{};
        EXPECT_EQ(parseReleaseVersion(c.tag, v), c.ok) << c.tag;
        if (c.ok) {
            EXPECT_EQ(v, c.version) << c.tag;
        }
    }

    // Joined into one number these compared wrongly.
    const std::pair<const char*, const char*> olderNewer[] = {
        {"v1.0.0.100", "v2.3.4.0"}, {"v1.100.0.0", "v11.0.0.0"}, {"v2.3.9.0", "v2.3.10.0"}, {"v2.3", "v2.3.0.1"}};
    for (const auto& [older, newer] : olderNewer) {
        ReleaseVersion a{}, b{};
        ASSERT_TRUE(parseReleaseVersion(older, a) && parseReleaseVersion(newer, b));
        EXPECT_LT(a, b) << older << " " << newer;
    }
    // The archive cases further down are written around this running version, so raising
    // kProgramVersion means updating them along with this line.
    EXPECT_EQ(versionText(kProgramVersion), "2.3.4.0");
}

TEST(SelfUpdateSignature, OnlyTheReleaseKeyOverTheExactBytesVerifies) {
    // sodium_init returns 1 when the library was already initialised, so only a negative result is
    // a failure.
    ASSERT_GE(sodium_init(), 0);
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    unsigned char otherPk[crypto_sign_PUBLICKEYBYTES], otherSk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    crypto_sign_keypair(otherPk, otherSk);
    auto hex = [](const unsigned char* key) {
        // Two hex digits for each key byte, plus the terminating zero that sodium_bin2hex writes.
        char text[crypto_sign_PUBLICKEYBYTES * 2 + 1];
        sodium_bin2hex(text, sizeof text, key, crypto_sign_PUBLICKEYBYTES);
        return std::string(text);
    };
    const std::string data = "PK release bytes";
    std::string sig(crypto_sign_BYTES, '\0');
    // The length output may be null because a detached signature has the fixed size
    // crypto_sign_BYTES, which sig already has.
    crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(data.data()), data.size(), sk);

    EXPECT_TRUE(verifyReleaseSignature(data, sig, hex(pk)));
    std::string tampered = data;
    // Flipping the lowest bit turns the r of "release" (0x72) into an s (0x73). The length stays
    // the same, so only the signature itself can reveal the change.
    tampered[3] ^= 1;
    EXPECT_FALSE(verifyReleaseSignature(tampered, sig, hex(pk)));
    EXPECT_FALSE(verifyReleaseSignature(data, sig, hex(otherPk)));
    // Malformed input has to come back as a plain false: here a signature of 63 bytes instead of
    // 64, then a key that is not hex, then a key of 31 bytes instead of 32.
    EXPECT_FALSE(verifyReleaseSignature(data, sig.substr(1), hex(pk)));
    EXPECT_FALSE(verifyReleaseSignature(data, sig, "not hex"));
    EXPECT_FALSE(verifyReleaseSignature(data, sig, hex(pk).substr(2)));
}

// The version named inside the (signed) archive decides, not the feed's tag.
TEST_F(Install, OnlyAnArchiveNamingTheAnnouncedNewerVersionPasses) {
    const ReleaseVersion current = kProgramVersion;
    struct Case {
        const char* what;
        const char* tag;
        const char* version;  // null: no version file
        const char* refusal;  // null: accepted
    };
    const Case cases[] = {
        {"newer, as announced", "v2.3.5.0", "v2.3.5.0\n", nullptr},
        {"short tag, same version", "v2.3.5", "v2.3.5.0", "holds v2.3.5.0, not the announced v2.3.5"},
        {"same numbers, other zeros", "v2.3.5.0", "v2.3.05.0", "not the announced v2.3.5.0"},
        {"part of 100 below the running major", "v1.0.0.100", "v1.0.0.100", "not newer than v2.3.4"},
        {"older, announced as newer", "v99.0.0.0", "v2.3.3.0\n", "holds v2.3.3.0, not the announced v99.0.0.0"},
        {"equal to the running build", "v2.3.4.0", "v2.3.4.0", "holds v2.3.4.0, not newer than v2.3.4"},
        {"older on both sides", "v2.3.3.0", "v2.3.3.0", "not newer than"},
        {"newer than announced", "v2.3.5.0", "v2.3.6.0", "not the announced v2.3.5.0"},
        {"no version file", "v2.3.5.0", nullptr, "names no version of its own"},
        {"empty version file", "v2.3.5.0", "", "names an unreadable version"},
        {"trailing text", "v2.3.5.0", "v2.3.5.0 beta", "names an unreadable version"},
        {"no leading v", "v2.3.5.0", "2.3.5.0", "names an unreadable version"},
        {"five numbers", "v2.3.5.0", "v2.3.5.0.1", "names an unreadable version"},
        {"over-long file", "v2.3.5.0", "v2.3.5.0                                                              ",
         "names no version of its own"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Entry> entries = {{"vorka", "new"}};
        // A null version leaves the file out, while an empty string stores a file of zero length;
        // the two lead to different refusals.
        if (c.version) entries.push_back({kReleaseVersionFile, c.version});
        writeArchive(archive_, entries);
        const std::string refusal = releaseVersionRefusal(archive_, c.tag, current);
        if (!c.refusal) {
            EXPECT_EQ(refusal, "");
        } else {
            EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
            EXPECT_NE(refusal.find("the update was refused"), std::string::npos) << refusal;
        }
    }
    // A version file in a folder is not the archive's own.
    writeArchive(archive_, {{"vorka", "new"}, {std::string("data/") + kReleaseVersionFile, "v2.3.5.0"}});
    EXPECT_NE(releaseVersionRefusal(archive_, "v2.3.5.0", current).find("names no version"), std::string::npos);
    writeText(archive_, "not a zip at all");
    // An archive that cannot be read is refused with the same words as one lacking the version
    // file.
    EXPECT_NE(releaseVersionRefusal(archive_, "v2.3.5.0", current).find("names no version"), std::string::npos);
}

TEST_F(Install, ReplacesFilesKeepsTheOldOnesAndSetsTheExecuteBit) {
    // The program is stored with mode 0644, so the execute bit checked at the end can only come
    // from the installer.
    writeArchive(archive_, {{"vorka", "new program", 0644}, {"data/a.txt", "new a"}, {"data/new/b.txt", "b"}});
    ASSERT_TRUE(installUpdateArchive(archive_, cache_));
    EXPECT_EQ(readText(exeDir + "/vorka"), "new program");
    EXPECT_EQ(readText(exeDir + "/data/a.txt"), "new a");
    EXPECT_EQ(readText(exeDir + "/data/new/b.txt"), "b");
    // Replaced files are kept under old in the cache at their relative paths, and the zip folder
    // is gone once the install is done.
    EXPECT_EQ(readText(cache_ + "/old/vorka"), "old program");
    EXPECT_EQ(readText(cache_ + "/old/data/a.txt"), "old a");
    EXPECT_FALSE(fs::exists(cache_ + "/zip"));
    struct stat st {};
    ASSERT_EQ(stat((exeDir + "/vorka").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
}

TEST_F(Install, RefusedArchivesLeaveTheProgramUntouched) {
    // In the first two archives a valid program comes before the escaping entry, so the refusal
    // must come before anything is replaced. The third has harmless paths but no vorka, which is
    // reason enough to refuse it.
    const std::vector<std::vector<Entry>> archives = {
        {{"vorka", "new"}, {"../evil", "x"}},
        {{"vorka", "new"}, {"/tmp/evil-abs", "x"}},
        {{"data/a.txt", "no program inside"}},
    };
    for (size_t i = 0; i < archives.size(); ++i) {
        writeArchive(archive_, archives[i]);
        EXPECT_FALSE(installUpdateArchive(archive_, cache_)) << i;
        EXPECT_EQ(readText(exeDir + "/vorka"), "old program") << i;
        EXPECT_EQ(readText(exeDir + "/data/a.txt"), "old a") << i;
        EXPECT_FALSE(fs::exists(root_ + "/base/evil")) << i;
        EXPECT_FALSE(fs::exists(cache_ + "/zip")) << i;
        fs::remove(archive_);
    }
    EXPECT_FALSE(fs::exists("/tmp/evil-abs"));
    writeText(archive_, "not a zip at all");
    EXPECT_FALSE(installUpdateArchive(archive_, cache_));
    EXPECT_EQ(readText(exeDir + "/vorka"), "old program");
}

TEST_F(Install, AFailedMoveRollsBackWhatWasReplaced) {
    // "b" is a folder in the program's folder, so placing the file fails
    // after "a.txt" and "data/a.txt" were already replaced.
    fs::create_directories(exeDir + "/b/inner");
    writeText(exeDir + "/a.txt", "old top a");
    // The archive must contain vorka, or it would be refused for lacking a program and the
    // rollback would never be reached.
    writeArchive(archive_, {{"a.txt", "new top a"}, {"b", "file"}, {"data/a.txt", "new a"}, {"vorka", "new"}});
    EXPECT_FALSE(installUpdateArchive(archive_, cache_));
    EXPECT_EQ(readText(exeDir + "/a.txt"), "old top a");
    EXPECT_EQ(readText(exeDir + "/data/a.txt"), "old a");
    EXPECT_EQ(readText(exeDir + "/vorka"), "old program");
    EXPECT_TRUE(fs::is_directory(exeDir + "/b/inner"));
    EXPECT_FALSE(fs::exists(cache_ + "/zip"));
}

// The feed's release page reaches the opener only as an https address.
TEST(SelfUpdateReleasePage, OnlyHttpsAddressesAreOpened) {
    for (const char* url : {"file:///etc/passwd", "http://example.org/release", "javascript:alert(1)",
                            "/etc/passwd", "ftp://example.org/x", "https://", ""}) {
        SCOPED_TRACE(url);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(openReleasePage(url));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: Update: Release page refused, not an https address\n");
    }
    // The accepted address is tested through the predicate alone, since openReleasePage would go
    // on to open it.
    EXPECT_TRUE(isHttpsUrl("https://example.org/vorka/releases/tag/v2.3.5.0"));
}
