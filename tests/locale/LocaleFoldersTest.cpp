// Locale folders, Description files, loading by name and the "-cl"/"-ul" flows.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../common/TestSupport.h"
#include "core/AppState.h"
#include "locale/Locale.h"
#include "settings/Settings.h"
#include "SettingsWrite.h"
#include "settings/SettingsDoor.h"

using namespace Locale;
namespace fs = std::filesystem;

namespace {

// The sample file is compared byte for byte with this text, including the two font keys left
// empty.
const char kSampleDescription[] =
    "[Info]\nlanguage=Sample\nversion=2.3.4\ncreator=Name\ncreator_email=name@example.com\n"
    "osd_font_name=\nosd_font_url=\n";

std::string description(const std::string& language) { return "[Info]\nlanguage=" + language + "\n"; }

// Each entry pairs an English text with its translation; the text is matched to its id within the
// section. "Add" is id 1 of the main window, so loading this puts "Hinzu" there.
const char kGermanTranslation[] = "[Main Window]\nsrc \"Add\"\ndst \"Hinzu\"\n";

class LocaleFolders : public ::testing::Test {
protected:
    void SetUp() override {
        // baseDir is global. It is pointed at a temporary folder so that no test touches the real
        // Localization folder.
        savedBase_ = baseDir;
        baseDir = testsupport::makeTempDir("locale-folders");
        for (const Section& s : sections) s.live.clear();
        locales.clear();
        testsettings::write()->language = -1;
        testsettings::write()->language_name.clear();
    }
    void TearDown() override {
        // The temporary folder has to go before baseDir is restored; the other way round, the real
        // base folder would be deleted.
        fs::remove_all(baseDir);
        baseDir = savedBase_;
        for (const Section& s : sections) s.live.clear();
        locales.clear();
    }

    std::string loc(const std::string& rel = "") const {
        return baseDir + "/Localization" + (rel.empty() ? "" : "/" + rel);
    }
    void addLocale(const std::string& folder, const std::string& desc, const char* translation = kGermanTranslation) {
        testsupport::writeText(loc(folder + "/Description"), desc);
        // A null translation leaves the file out, which gives a folder with a Description only.
        if (translation) testsupport::writeText(loc(folder + "/Translation"), translation);
    }
    std::vector<std::string> localeNames() const {
        std::vector<std::string> names;
        for (const auto& e : locales) names.push_back(e.first);
        return names;
    }
    // The sample Translation as written from the English texts.
    std::string englishSample() const {
        // This refills the live tables with English as a side effect, so call it only after
        // checking texts that a test has loaded.
        applyBuiltinEnglish();
        const std::string p = baseDir + "/expected";
        EXPECT_TRUE(writeTranslation(p));
        return testsupport::readText(p);
    }

    std::string savedBase_;
};

}  // namespace

TEST_F(LocaleFolders, FirstStartWritesTheSample) {
    init();
    EXPECT_TRUE(locales.empty());
    EXPECT_EQ(testsupport::readText(loc("Sample/Description")), kSampleDescription);
    const std::string translation = testsupport::readText(loc("Sample/Translation"));
    EXPECT_EQ(translation, englishSample());
    EXPECT_EQ(text(SecMainWindow).at(1), "Add");

    // A second start neither collects the sample nor rewrites it.
    testsupport::writeText(loc("Sample/Translation"), "edited");
    // Start-up writes the sample only when it is missing, so a translator's edits to it survive
    // the next start.
    init();
    EXPECT_TRUE(locales.empty());
    EXPECT_EQ(testsupport::readText(loc("Sample/Translation")), "edited");
}

TEST_F(LocaleFolders, ScanOffersValidLocalesByName) {
    // Of the folders below, only three languages may be offered. Names of built-in languages, a
    // missing or blank language, a wrong or absent section, a missing file, the sample folder and
    // a stray file must all be passed over.
    fs::create_directories(loc());
    addLocale("de", description("Deutsch") + "creator=Hans\ncreator_email=h@x.de\nversion=1\n");
    addLocale("dup1", description("Dup"));
    addLocale("dup2", description("Dup"));
    addLocale("en", description("English"));
    addLocale("ru", description("Русский"));
    addLocale("sv", description("Svenska") + "osd_font_name=Noto\nosd_font_url=https://fonts.example/noto.ttf\n");
    addLocale("nolang", "[Info]\nversion=1\n");
    addLocale("blank", "[Info]\nlanguage=   \n");
    addLocale("other-section", "[Meta]\nlanguage=Meta\n");
    addLocale("notrans", description("Notrans"), nullptr);
    addLocale("nosection", "language=Loose\n");
    // The 21 bytes of header come on top of 65536 filler bytes, so this file has 65557 and is over
    // the limit.
    addLocale("huge", description("Huge") + std::string(0x10000, '#'));
    testsupport::writeText(loc("nodesc/Translation"), kGermanTranslation);
    testsupport::writeText(loc("Sample/Description"), description("SampleLang"));
    testsupport::writeText(loc("Sample/Translation"), kGermanTranslation);
    testsupport::writeText(loc("stray-file"), "x");

    testing::internal::CaptureStderr();
    init();
    const std::string log = testing::internal::GetCapturedStderr();

    EXPECT_EQ(localeNames(), (std::vector<std::string>{"Deutsch", "Dup", "Svenska"}));
    const Entry& de = locales.at("Deutsch");
    EXPECT_EQ(de.translationPath, loc("de/Translation"));
    EXPECT_EQ(de.creator, "Hans");
    EXPECT_EQ(de.creator_email, "h@x.de");
    EXPECT_EQ(de.version, "1");
    const std::string dup = locales.at("Dup").translationPath;
    // Two folders claim the same language and only one entry may result. The order in which a
    // directory is listed is not fixed, so either path is accepted.
    EXPECT_TRUE(dup == loc("dup1/Translation") || dup == loc("dup2/Translation")) << dup;
    EXPECT_EQ(locales.at("Svenska").osd_font_name, "Noto");
    EXPECT_EQ(locales.at("Svenska").osd_font_url, "https://fonts.example/noto.ttf");

    EXPECT_NE(log.find("ERROR: Locale: Invalid file: " + loc("huge/Description") + "\n"), std::string::npos) << log;
    // The file's text in one line, its newline escaped.
    EXPECT_NE(log.find("ERROR: Locale: Failed to read Locale data: language=Loose\\n\n"), std::string::npos) << log;
    // Scanning never rewrites the existing sample.
    EXPECT_EQ(testsupport::readText(loc("Sample/Translation")), kGermanTranslation);
}

TEST_F(LocaleFolders, DescriptionLimitsAndFontAddress) {
    fs::create_directories(loc());
    Entry e;
    // The header takes 22 bytes and 65514 newlines fill the rest, so the file has exactly 65536
    // bytes, the largest size still accepted.
    const std::string exact = description("Exact") + std::string(0x10000 - description("Exact").size(), '\n');
    testsupport::writeText(loc("exact"), exact);
    EXPECT_TRUE(loadDescription(e, loc("exact")));
    EXPECT_EQ(e.language, "Exact");
    // An absent file and a folder in place of a file are both reported as failure.
    EXPECT_FALSE(loadDescription(e, loc("absent")));
    EXPECT_FALSE(loadDescription(e, loc()));

    struct Case {
        const char* url;
        const char* kept;
    };
    const Case cases[] = {
        {"https://fonts.example/a.ttf", "https://fonts.example/a.ttf"},
        {"http://fonts.example/a.ttf", ""},
        {"file:///etc/passwd", ""},
        {"HTTPS://upper.example/a.ttf", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        Entry entry;
        const std::string text = description("X") + "osd_font_url=" + c.url + "\n";
        testing::internal::CaptureStderr();
        EXPECT_TRUE(parseDescription(entry, text.c_str(), text.size()));
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(entry.osd_font_url, c.kept);
        // A message is due exactly when an address was dropped. An empty address stays empty and
        // must not be logged.
        EXPECT_EQ(log.empty(), std::string(c.url) == c.kept) << log;
    }
}

TEST_F(LocaleFolders, LoadByName) {
    fs::create_directories(loc());
    addLocale("de", description("Deutsch"));
    addLocale("broken", description("Broken"), "[Tray Icon]\nsrc \"Show\"\ndst \"Zeigen\"\n");
    init();

    testsettings::write()->language_name = "Deutsch";
    testing::internal::CaptureStderr();
    // Because the argument is the setting, a load that cleared or changed the setting before it
    // had finished with the name would lose what it was asked for.
    EXPECT_TRUE(load(settings().language_name));  // the setting itself is the argument
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("INFO: Locale: Loaded: Deutsch\n"), std::string::npos);
    // -1 together with a name means that a named locale is in use. After a failed load the pair is
    // 0 and an empty name, which is built-in English.
    EXPECT_EQ(settings().language, -1);
    EXPECT_EQ(settings().language_name, "Deutsch");
    EXPECT_EQ(text(SecMainWindow).at(1), "Hinzu");
    // The German file has no entry for "Delete", so the English text fills the gap.
    EXPECT_EQ(text(SecMainWindow).at(2), "Delete");

    for (const char* name : {"Missing", "Broken", "English"}) {
        SCOPED_TRACE(name);
        // The state is spoiled before each try: language 1, a name and a German text. The checks
        // below therefore show that a failed load itself goes back to English.
        testsettings::write()->language = 1;
        testsettings::write()->language_name = name;
        text(SecMainWindow)[1] = "Hinzu";
        testing::internal::CaptureStderr();
        EXPECT_FALSE(load(settings().language_name));
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(settings().language, 0);
        EXPECT_TRUE(settings().language_name.empty());
        EXPECT_EQ(text(SecMainWindow).at(1), "Add");
    }
}

TEST_F(LocaleFolders, CreateSampleRewritesTranslationOnly) {
    testsupport::writeText(loc("Sample/Translation"), "old");
    testsupport::writeText(loc("Sample/Description"), description("Mine"));
    // Unlike start-up, an explicit request overwrites an existing Translation, while a Description
    // that is already there is kept.
    EXPECT_TRUE(createSampleLocale());
    EXPECT_EQ(testsupport::readText(loc("Sample/Translation")), englishSample());
    EXPECT_EQ(testsupport::readText(loc("Sample/Description")), description("Mine"));

    // "Sample" taken by a file: nothing can be written.
    fs::remove_all(loc());
    // With a plain file under the folder's name, the sample's files have nowhere to go, and the
    // call has to report that.
    testsupport::writeText(loc("Sample"), "file");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(createSampleLocale());
    testing::internal::GetCapturedStderr();
}

TEST_F(LocaleFolders, UpdateRewritesInCurrentLayout) {
    const std::string file = baseDir + "/de.txt";
    // The input mixes a known text, a text the program does not have and a second section, and
    // leaves out nearly everything else.
    testsupport::writeText(file,
                           "[Main Window]\nsrc \"Add\"\ndst \"Hinzu\"\n\nsrc \"Removed long ago\"\ndst \"Alt\"\n\n"
                           "[Indicators]\nsrc \"Altitude, m\"\ndst \"Höhe, m\"\n");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(updateLocaleFile(file));
    testing::internal::GetCapturedStderr();
    const std::string out = testsupport::readText(file);
    // "Delete" was not in the input, so it is written with its English text as the translation,
    // ready to be edited. The unknown entry is dropped.
    EXPECT_NE(out.find("[Main Window]\nsrc \"Add\"\ndst \"Hinzu\"\n\nsrc \"Delete\"\ndst \"Delete\"\n"),
              std::string::npos);
    EXPECT_NE(out.find("src \"Altitude, m\"\ndst \"Höhe, m\"\n"), std::string::npos);
    EXPECT_EQ(out.find("Removed long ago"), std::string::npos);
    // Sections the input never mentioned are written too, so the result is a complete file.
    EXPECT_NE(out.find("[VR Settings Window Hints]"), std::string::npos);

    // Unreadable or unacceptable input: the file is neither created nor changed.
    const std::string missing = baseDir + "/missing.txt";
    const std::string foreign = baseDir + "/foreign.txt";
    // The file is readable, but loading refuses this same content in the "Broken" locale above,
    // and updating must refuse it as well.
    testsupport::writeText(foreign, "[Tray Icon]\nsrc \"Show\"\ndst \"Zeigen\"\n");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(updateLocaleFile(missing));
    EXPECT_FALSE(updateLocaleFile(foreign));
    EXPECT_FALSE(updateLocaleFile(""));
    testing::internal::GetCapturedStderr();
    // A failed update must leave no trace: no new file at the missing path, and the refused file
    // kept byte for byte.
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_EQ(testsupport::readText(foreign), "[Tray Icon]\nsrc \"Show\"\ndst \"Zeigen\"\n");
}

TEST_F(LocaleFolders, LocalizationTakenByAFile) {
    testsupport::writeText(loc(), "not a folder");
    testing::internal::CaptureStderr();
    // The folder can be neither scanned nor created here, yet start-up must still end with the
    // English texts in place and leave the file alone.
    init();
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(locales.empty());
    EXPECT_EQ(text(SecMainWindow).at(1), "Add");
    EXPECT_EQ(testsupport::readText(loc()), "not a folder");
}

TEST_F(LocaleFolders, PipesAreNotOpened) {
    // Opening a pipe for reading would wait for a writer and stall start-up.
    fs::create_directories(loc("pipe-desc"));
    fs::create_directories(loc("pipe-trans"));
    ASSERT_EQ(::mkfifo(loc("pipe-desc/Description").c_str(), 0600), 0);
    testsupport::writeText(loc("pipe-desc/Translation"), kGermanTranslation);
    testsupport::writeText(loc("pipe-trans/Description"), description("Piped"));
    ASSERT_EQ(::mkfifo(loc("pipe-trans/Translation").c_str(), 0600), 0);

    testing::internal::CaptureStderr();
    // If a pipe were opened for reading, the test would hang here instead of failing, as nothing
    // ever writes to it.
    init();
    // The scan leaves this locale out, so loading by name could not reach its file. Calling the
    // loader directly checks that it refuses a pipe by itself.
    EXPECT_FALSE(loadTranslation(loc("pipe-trans/Translation")));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(locales.empty());
    EXPECT_NE(log.find("ERROR: Locale: Invalid file: " + loc("pipe-desc/Description") + "\n"), std::string::npos);
    EXPECT_NE(log.find("ERROR: Locale: Invalid file: " + loc("pipe-trans/Translation") + "\n"), std::string::npos);
}
