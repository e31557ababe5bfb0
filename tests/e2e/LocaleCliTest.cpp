// The locale command-line options and the configured language, run on the
// real program in a scratch base folder.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>

#include "CoreHarness.h"

using namespace coretest;
using namespace std::chrono_literals;

namespace {

// Drives the real binary as a child process and judges it by its exit code, its output and the
// files it leaves behind. Options that end the program by themselves go through runToExit, while
// sessions that keep running go through runHeadlessWithConfig, which stops them with SIGTERM. Each
// test owns one Scratch folder and reuses it for its runs, so loops must clear what the previous
// case left. Files are compared only after the process has exited.
constexpr auto kTimeout = 120s;

// One entry per outcome of an update: "Add" and "Altitude, m" keep their translations, "Gone since
// long" is dropped. [Main Window] stands first here, whereas the updated file must start with
// [Indicators], so the new order shows too.
const char kOldTranslation[] =
    "[Main Window]\nsrc \"Add\"\ndst \"Hinzu\"\n\nsrc \"Gone since long\"\ndst \"Weg\"\n\n"
    "[Indicators]\nsrc \"Altitude, m\"\ndst \"Höhe, m\"\n";

// Returns the exit code, or -3 when no process was started, in which case out and err keep their
// old contents. Both streams are read after the wait, so they hold the whole output.
int runToExit(const Scratch& s, const std::vector<std::string>& args, std::string* out = nullptr,
              std::string* err = nullptr) {
    Process p = start(s, args);
    if (p.pid <= 0) return -3;
    const int rc = waitExit(p, kTimeout);
    if (out) *out = testsupport::readText(p.out);
    if (err) *err = testsupport::readText(p.err);
    return rc;
}

// A key's value in the [Settings] section of a configuration text.
std::string settingsValue(const std::string& cfg, const std::string& key) {
    bool inSettings = false;
    for (const std::string& line : lines(cfg)) {
        // Every section header switches the flag, so a key of the same name in another section is
        // not taken.
        if (!line.empty() && line[0] == '[') inSettings = line == "[Settings]";
        else if (inSettings && line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    }
    // Tells a missing key from one saved with an empty value.
    return "<absent>";
}

// One headless session with the given configuration, stopped once running;
// returns its log.
std::string runHeadlessWithConfig(const Scratch& s, const std::string& cfg) {
    testsupport::writeText(s.bin + "/Profiles/VORKA.cfg", cfg);
    fs::remove_all(s.bin + "/Logs");  // so the wait below sees this run's log only
    Process p = start(s, {"--no-gui"});
    const bool up = waitFor(
        [&] {
            return testsupport::readText(s.bin + "/Logs/VORKA.log").find("INFO: No-GUI Mode Enabled\n") !=
                   std::string::npos;
        },
        kTimeout);
    // Not an ASSERT, which needs a void function and would also leave before the process is
    // signalled and waited for.
    EXPECT_TRUE(up) << testsupport::readText(p.err);
    kill(p.pid, SIGTERM);
    // The exit must come first: callers read the saved configuration right after this returns.
    EXPECT_EQ(waitExit(p, 120s), 0);
    return s.log();
}

}  // namespace

TEST(LocaleCli, CreateLocaleWritesOnlyTheSample) {
    Scratch s("locale-cl");
    for (const char* option : {"-cl", "--create-locale"}) {
        SCOPED_TRACE(option);
        std::string out;
        ASSERT_EQ(runToExit(s, {option, "--no-gui"}, &out), 0);
        EXPECT_EQ(out, "");
        auto files = filesBelow(s.bin);
        std::sort(files.begin(), files.end());
        // The full list is compared, so a stray log or configuration file fails as well; "vorka"
        // is the program itself. Sorting makes the listing order irrelevant.
        EXPECT_EQ(files, (std::vector<std::string>{"Localization/Sample/Description",
                                                   "Localization/Sample/Translation", "vorka"}));
        EXPECT_TRUE(fs::is_empty(s.run)) << "lock file created";
        const std::string translation = testsupport::readText(s.bin + "/Localization/Sample/Translation");
        EXPECT_EQ(translation.rfind("[Indicators]\nsrc \"Altitude, m\"\ndst \"Altitude, m\"\n\n", 0), 0u);
        // The same source text may have a different translation in each section: "Altitude, m"
        // stays as it is under [Indicators] but becomes "ALT" here.
        EXPECT_NE(translation.find("[OSD Indicators]\nsrc \"Altitude, m\"\ndst \"ALT\"\n"), std::string::npos);
        EXPECT_EQ(testsupport::readText(s.bin + "/Localization/Sample/Description").rfind("[Info]\nlanguage=Sample\n", 0),
                  0u);

        // A later run rewrites the Translation but keeps an edited Description.
        testsupport::writeText(s.bin + "/Localization/Sample/Translation", "edited");
        testsupport::writeText(s.bin + "/Localization/Sample/Description", "[Info]\nlanguage=Mine\n");
        ASSERT_EQ(runToExit(s, {option}), 0);
        EXPECT_EQ(testsupport::readText(s.bin + "/Localization/Sample/Translation"), translation);
        EXPECT_EQ(testsupport::readText(s.bin + "/Localization/Sample/Description"), "[Info]\nlanguage=Mine\n");
        // The second option must start without the edited Description, which would be kept and
        // fail the language=Sample check.
        fs::remove_all(s.bin + "/Localization");
    }
}

TEST(LocaleCli, UpdateLocaleRewritesAValidFile) {
    Scratch s("locale-ul");
    const std::string file = s.root + "/de-Translation";
    testsupport::writeText(file, kOldTranslation);
    std::string out;
    ASSERT_EQ(runToExit(s, {"-ul", file}, &out), 0);
    EXPECT_EQ(out, "Locale updated\n");
    const std::string now = testsupport::readText(file);
    // The old "Höhe, m" survives, and "Altitude, ft", which the old file lacks, is added with its
    // source text as the translation.
    EXPECT_EQ(now.rfind("[Indicators]\nsrc \"Altitude, m\"\ndst \"Höhe, m\"\n\nsrc \"Altitude, ft\"\ndst \"Altitude, ft\"\n", 0),
              0u);
    EXPECT_NE(now.find("[Main Window]\nsrc \"Add\"\ndst \"Hinzu\"\n"), std::string::npos);
    EXPECT_EQ(now.find("Gone since long"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(s.run)) << "lock file created";
    EXPECT_FALSE(fs::exists(s.bin + "/Logs"));
}

TEST(LocaleCli, UpdateLocaleWithBadInputPrintsAndWritesNothing) {
    Scratch s("locale-ul-bad");
    const std::string missing = s.root + "/missing";
    const std::string foreign = s.root + "/foreign";
    // The entry is well formed, but its only section is [Tray Icon]; the update must refuse it and
    // leave the text unchanged.
    testsupport::writeText(foreign, "[Tray Icon]\nsrc \"Show\"\ndst \"Zeigen\"\n");

    std::string out, err;
    ASSERT_EQ(runToExit(s, {"--update-locale", missing}, &out, &err), 1) << "nothing written";
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find("ERROR: Locale: Invalid file: " + missing), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(missing));

    ASSERT_EQ(runToExit(s, {"-ul", foreign}, &out), 1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(testsupport::readText(foreign), "[Tray Icon]\nsrc \"Show\"\ndst \"Zeigen\"\n");

    // A file that cannot be replaced: no success is claimed.
    const std::string locked = s.root + "/locked";
    fs::create_directories(locked);
    testsupport::writeText(locked + "/Translation", kOldTranslation);
    // The folder can be read but takes no new or renamed entries. The mode of the file itself is
    // not touched, so the run must fail even where writing in place might work.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
    if (::access(locked.c_str(), W_OK) != 0) {  // root ignores the mode
        ASSERT_EQ(runToExit(s, {"-ul", locked + "/Translation"}, &out), 1);
        EXPECT_EQ(out, "");
        EXPECT_EQ(testsupport::readText(locked + "/Translation"), kOldTranslation);
    }
    // Entries can't be deleted from a folder without write permission, so it is given back for
    // later cleanup.
    fs::permissions(locked, fs::perms::owner_all, fs::perm_options::replace);
}

TEST(LocaleCli, ConfiguredLanguageIsAppliedAndKept) {
    Scratch s("locale-config");
    fs::create_directories(s.bin + "/Localization/de");
    testsupport::writeText(s.bin + "/Localization/de/Description", "[Info]\nlanguage=Deutsch\n");
    testsupport::writeText(s.bin + "/Localization/de/Translation", kOldTranslation);

    struct Case {
        const char* cfg;
        bool loaded;
        const char* language;
        const char* name;
    };
    // A known name decides, with or without an index, and the saved file then holds the name
    // alone. An index without a name loads nothing and is kept as 1; an unknown name loads
    // nothing, resets the index to 0 and is dropped.
    const Case cases[] = {
        {"[Settings]\nlanguage_name=Deutsch\n", true, "<absent>", "Deutsch"},
        {"[Settings]\nlanguage=1\nlanguage_name=Deutsch\n", true, "<absent>", "Deutsch"},
        {"[Settings]\nlanguage=1\n", false, "1", "<absent>"},
        {"[Settings]\nlanguage=1\nlanguage_name=Removed\n", false, "0", "<absent>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cfg);
        const std::string log = runHeadlessWithConfig(s, c.cfg);
        EXPECT_EQ(log.find("INFO: Locale: Loaded: Deutsch\n") != std::string::npos, c.loaded) << log;
        const std::string saved = testsupport::readText(s.bin + "/Profiles/VORKA.cfg");
        EXPECT_EQ(settingsValue(saved, "language"), c.language);
        EXPECT_EQ(settingsValue(saved, "language_name"), c.name);
    }
}

// Links planted in the base folder lead nowhere: the sample and an updated
// locale are never written through one, the outside files stay byte for byte,
// the log names the link and the exit code says nothing was written.
TEST(LocaleCli, PlantedLinksAreNotWrittenThrough) {
    Scratch s("locale-links");
    const std::string outside = s.root + "/outside";
    fs::create_directories(outside);
    const std::string victim = outside + "/victim";
    const std::string sample = s.bin + "/Localization/Sample";
    // The link stands in turn for the file written, its folder, the folder above that, and the
    // file given to -ul.
    const struct {
        const char* name;
        std::string link;    // planted
        std::string target;  // what it leads to
        std::vector<std::string> args;
    } cases[] = {
        {"sample file", sample + "/Translation", victim, {"-cl"}},
        {"sample folder", sample, outside, {"-cl"}},
        {"localization folder", s.bin + "/Localization", outside, {"-cl"}},
        {"updated locale", s.bin + "/Translation", victim, {"-ul", s.bin + "/Translation"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(s.bin + "/Localization");
        fs::remove_all(s.bin + "/Logs");
        fs::create_directories(sample);
        // A valid translation, so that -ul can't fail merely because of the contents.
        testsupport::writeText(victim, kOldTranslation);
        // Makes room for the link: in the folder cases a real folder is in the way, in the file
        // cases there is nothing to remove, which is no error.
        fs::remove_all(c.link);
        fs::create_symlink(c.target, c.link);
        std::string err;
        ASSERT_EQ(runToExit(s, c.args, nullptr, &err), 1);
        EXPECT_EQ(testsupport::readText(victim), kOldTranslation);
        std::vector<std::string> there;
        for (const auto& e : fs::directory_iterator(outside)) there.push_back(e.path().filename().string());
        // Catches new files beside the victim, such as a Translation or Description created
        // through a linked folder.
        EXPECT_EQ(there, std::vector<std::string>{"victim"});
        EXPECT_TRUE(fs::is_symlink(c.link)) << "left alone";
        EXPECT_NE(err.find(" is a link, not followed"), std::string::npos) << err;
        // Removes the link itself, not its target. The one at Translation lies outside
        // Localization, so the clearing at the top of the loop would miss it.
        fs::remove(c.link);
    }
}
