/*
 * Follows custom indicators from their Description files through loading, saving, renaming and
 * deleting. An indicator exists in several places at once: its folder on disk, the stored
 * definition, the live indicator, the maps between hash and id, the category mask and the Locale
 * texts. The tests compare these after each step, and after a refused step they check that the old
 * state is still there. The hash is the lasting identity, while the id is given at run time and is
 * looked up by hash after a load or a save.
 */
#include <filesystem>

#include "StderrCapture.h"
#include "CustomIndicatorFixture.h"
#include "TestSupport.h"
#include "indicators/Catalogue.h"
#include "indicators/IndicatorSetOwner.h"
#include "indicators/CustomIndicators.h"
#include "indicators/IndicatorOptions.h"
#include "locale/Locale.h"
#include "indicators/Option.h"
#include "indicators/IndicatorSet.h"

namespace fs = std::filesystem;

namespace {

class Custom : public CustomIndicatorTest {
protected:
    // ASSERT_TRUE returns only from this helper; the test itself goes on, though it is marked as
    // failed.
    void writeDescription(const std::string& name, const std::string& text) {
        ASSERT_TRUE(testsupport::writeText(folder(name) + "/Description", text));
    }
    // The smallest text that is accepted, with both required keys; extra is appended as further
    // lines of the same section.
    static std::string description(const char* name, const char* hash, const char* extra = "") {
        return std::string("[Info]\nname=") + name + "\nhash=" + hash + "\n" + extra;
    }
    // Reads a Description text through a file; false when refused.
    bool readText(const std::string& text, IndicatorInfo& out) {
        const std::string path = root + "/desc";
        testsupport::writeText(path, text);
        return readIndicatorDescription(out, path);
    }
};

// The exact file text is compared as well as the values read back, because either direction alone
// could change without the other noticing. The unit is stored by its name, so code 2 is written as
// "m/s" and must be found again as 2.
TEST_F(Custom, DescriptionRoundTrip) {
    IndicatorInfo in;
    in.name = "Boost";
    in.hash = "Indc-0123456789ABCDEF";
    in.wt_name = "manifold pressure %d, atm";
    in.osd_name = "MP";
    in.value_units_str = "inHg";
    in.value_units = 2;
    in.value_prec = -1;
    in.custom_update_proc = true;
    const std::string path = root + "/Description";
    ASSERT_TRUE(writeIndicatorDescription(in, path));
    EXPECT_EQ(testsupport::readText(path),
              "[Info]\nname=Boost\nhash=Indc-0123456789ABCDEF\nwt_name=manifold pressure %d, atm\n"
              "osd_name=MP\nvalue_units_str=inHg\nvalue_units=m/s\nvalue_prec=-1\ncustom_update_proc=1\n");
    IndicatorInfo out;
    ASSERT_TRUE(readIndicatorDescription(out, path));
    EXPECT_EQ(out.name, in.name);
    EXPECT_EQ(out.hash, in.hash);
    EXPECT_EQ(out.wt_name, in.wt_name);
    EXPECT_EQ(out.osd_name, in.osd_name);
    EXPECT_EQ(out.value_units_str, in.value_units_str);
    EXPECT_EQ(out.value_units, 2u);
    EXPECT_EQ(out.value_prec, -1);
    EXPECT_TRUE(out.custom_update_proc);
}

// A unit may be given by name or by code. A code that is too high ends at 32, while a negative
// one, an unknown name or another letter case gives 0. The precision is held between -1 and 5, so
// 9 becomes 5 and -3 becomes -1. The script flag needs a number other than 0, so "yes" leaves it
// off.
TEST_F(Custom, DescriptionValueRules) {
    struct Case {
        const char* line;
        uint32_t units;
        int32_t prec;
        bool script;
    } cases[] = {
        {"value_units=m/s", 2, 0, false},  {"value_units=2", 2, 0, false},
        {"value_units=99", 32, 0, false},  {"value_units=-1", 0, 0, false},
        {"value_units=knots", 0, 0, false}, {"value_units=", 0, 0, false},
        {"value_units=M/S", 0, 0, false},  {"value_prec=9", 0, 5, false},
        {"value_prec=-3", 0, -1, false},   {"value_prec=abc", 0, 0, false},
        {"value_prec= +2", 0, 2, false},   {"custom_update_proc=yes", 0, 0, false},
        {"custom_update_proc=2", 0, 0, true},
    };
    for (const Case& c : cases) {
        IndicatorInfo out;
        ASSERT_TRUE(readText(description("n", "h", c.line), out)) << c.line;
        EXPECT_EQ(out.value_units, c.units) << c.line;
        EXPECT_EQ(out.value_prec, c.prec) << c.line;
        EXPECT_EQ(out.custom_update_proc, c.script) << c.line;
    }
    IndicatorInfo cut;
    // Lengths are cut and not refused: 40 characters of name become 32 and eight of units text
    // become five. The carriage returns and the blanks around the hash must not end up in the
    // values.
    ASSERT_TRUE(readText("[Info]\r\nname=" + std::string(40, 'x') + "\r\nhash= H1 \r\nvalue_units_str=abcdefgh\r\n", cut));
    EXPECT_EQ(cut.name, std::string(32, 'x'));
    EXPECT_EQ(cut.hash, "H1");
    EXPECT_EQ(cut.value_units_str, "abcde");
}

// A missing or blank required key is refused silently, whereas a missing section or unreadable
// text logs its own line.
TEST_F(Custom, BadDescriptionsAreRefused) {
    struct Case {
        std::string text;
        const char* logged;  // null: refused without a line of its own
    } cases[] = {
        {"[Info]\nname=n\n", nullptr},
        {"[Info]\nname=   \nhash=h\n", nullptr},
        {"[Other]\nname=n\nhash=h\n", "Info is Empty"},
        {"no sections here", "Failed to read Custom Indicator Description"},
        {"", "Failed to read Custom Indicator Description"},
    };
    for (const Case& c : cases) {
        IndicatorInfo out;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(readText(c.text, out)) << c.text;
        const std::string log = testing::internal::GetCapturedStderr();
        if (c.logged)
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        else
            EXPECT_EQ(log, "") << c.text;
    }
    IndicatorInfo out;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(readIndicatorDescription(out, root));  // a folder
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Invalid Description Path"), std::string::npos);

    // 4096 bytes are read, 4097 are not.
    std::string text = description("n", "h");
    // The header takes 21 bytes, so 4074 "#" characters and a newline fill the file to exactly
    // 4096. The filler is one line that the reader has to tolerate, which leaves the size as the
    // only reason for the refusal below.
    text += std::string(4096 - text.size() - 1, '#') + "\n";
    ASSERT_EQ(text.size(), 4096u);
    EXPECT_TRUE(readText(text, out));
    EXPECT_FALSE(readText(text + "\n", out));
}

TEST_F(Custom, FolderNamesAndHashes) {
    EXPECT_EQ(makeIndicatorFolderName("A/B:C?"), "A_B_C_");
    EXPECT_EQ(makeIndicatorFolderName("|"), "_");
    EXPECT_EQ(makeIndicatorFolderName("a\\b*\"<>"), "a_b____");
    EXPECT_EQ(makeIndicatorFolderName(" x "), " x ");
    const std::string a = newIndicatorHash();
    const std::string b = newIndicatorHash();
    // "Indc-" has 5 characters and 16 upper-case hex digits follow, which makes 21.
    ASSERT_EQ(a.size(), 21u) << a;
    EXPECT_EQ(a.rfind("Indc-", 0), 0u);
    EXPECT_EQ(a.find_first_not_of("0123456789ABCDEF", 5), std::string::npos) << a;
    EXPECT_NE(a, b);
    // Pins the length of the script template; an edit of the template has to change this number
    // too.
    EXPECT_EQ(std::string(customScriptTemplate).size(), 621u);
}

// The folders sort as C, a, b, broken, copy of a, empty. The folder "a" therefore comes before its
// copy and keeps the hash Indc-A, and the copy only causes the warning.
TEST_F(Custom, LoadAtStartupInSortedOrderSkippingBadAndDuplicateFolders) {
    writeDescription("b", description("Bee", "Indc-B", "osd_name=BB\nvalue_units_str=kts\n"));
    writeDescription("C", description("Sea", "Indc-C", "value_units=m\n"));
    writeDescription("a", description("Ay", "Indc-A"));
    writeDescription("copy of a", description("Ay", "Indc-A"));
    writeDescription("broken", "[Info]\nname=x\n");
    fs::create_directories(folder("empty"));
    testsupport::writeText(root + "/Indicators/stray-file", "x");

    testing::internal::CaptureStderr();
    loadCustomIndicators();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("WARNING: Indicator: the Hash already exist: Indc-A"), std::string::npos) << log;
    resetIndicatorsAtStartup();

    const uint32_t c = findIndicatorIdByHash("Indc-C");
    const uint32_t a = findIndicatorIdByHash("Indc-A");
    const uint32_t b = findIndicatorIdByHash("Indc-B");
    ASSERT_GE(c, kFirstCustomIndicatorId);
    // Ids are consecutive over the accepted folders, so the skipped ones leave no gap: C, a and b
    // get c, c + 1 and c + 2.
    EXPECT_EQ(a, c + 1);  // upper case sorts first
    EXPECT_EQ(b, c + 2);
    EXPECT_EQ(indicatorSet().customIndicatorDefs.size(), 3u);
    EXPECT_EQ(indicatorAt(a).folder, folder("a"));
    EXPECT_TRUE(indicatorAt(a).custom);
    EXPECT_EQ(indicatorCategoryMask.at(b), kCategoryUser);
    EXPECT_EQ(indicatorAt(c).units, 1u);
    EXPECT_EQ(indicatorAt(b).units, 0u);  // the units text replaces the code
    EXPECT_EQ(Locale::text(Locale::SecIndicators).at(b), "[U] Bee");
    EXPECT_EQ(Locale::text(Locale::SecOsdIndicators).at(b), "BB");
    EXPECT_EQ(Locale::text(Locale::SecOsdUnits).at(b), "kts");
    // Without a units text there is no entry at all, not an empty one.
    EXPECT_FALSE(Locale::text(Locale::SecOsdUnits).count(a));
}

// One indicator goes through its whole life here, so each part depends on the state left by the
// one before.
TEST_F(Custom, CreateRenameAndDelete) {
    IndicatorInfo rec = info("a/b");
    testsupport::StderrCapture stderrCapture;
    // Id 0 asks for a new indicator. The save writes the generated hash into the record, and the
    // hash is then the way to the new id.
    ASSERT_TRUE(saveCustomIndicator(0, rec, nullptr));
    stderrCapture.text();
    const uint32_t id = findIndicatorIdByHash(rec.hash);
    ASSERT_GE(id, kFirstCustomIndicatorId);
    EXPECT_TRUE(fs::is_regular_file(folder("a_b") + "/Description"));
    EXPECT_EQ(indicatorAt(id).key, "custom key");
    EXPECT_EQ(Locale::text(Locale::SecIndicators).at(id), "[U] a/b");

    // A new name moves the folder and keeps the hash.
    const std::string hash = rec.hash;
    IndicatorInfo renamed = info("Speed 2");
    renamed.value_units_str = "kts";
    ASSERT_TRUE(saveCustomIndicator(id, renamed, nullptr));
    // The caller's record came in without a hash; the save fills in the one that belongs to the
    // id.
    EXPECT_EQ(renamed.hash, hash);
    EXPECT_FALSE(fs::exists(folder("a_b")));
    IndicatorInfo onDisk;
    ASSERT_TRUE(readIndicatorDescription(onDisk, folder("Speed 2") + "/Description"));
    EXPECT_EQ(onDisk.hash, hash);
    EXPECT_EQ(indicatorSet().customIndicatorDefs.at(id).folder, folder("Speed 2"));
    EXPECT_EQ(Locale::text(Locale::SecOsdUnits).at(id), "kts");
    renamed.value_units_str.clear();
    ASSERT_TRUE(saveCustomIndicator(id, renamed, nullptr));
    // Clearing the text has to remove the old entry, or "kts" would go on being shown.
    EXPECT_FALSE(Locale::text(Locale::SecOsdUnits).count(id));

    // A new indicator's folder may not exist already.
    IndicatorInfo clash = info("Speed 2");
    EXPECT_FALSE(saveCustomIndicator(0, clash, nullptr));

    testing::internal::CaptureStderr();
    EXPECT_TRUE(removeCustomIndicator(id));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("INFO: Indicator: Removed folder: " + folder("Speed 2")), std::string::npos);
    EXPECT_FALSE(fs::exists(folder("Speed 2")));
    EXPECT_TRUE(fs::exists(root + "/Indicators"));
    // Deletion has to reach the live indicator, the hash lookup and the category mask alike; a
    // lookup of an unknown hash gives 0.
    EXPECT_FALSE(indicatorSet().liveIndicators.count(id));
    EXPECT_EQ(findIndicatorIdByHash(hash), 0u);
    EXPECT_FALSE(indicatorCategoryMask.count(id));
    // The second removal finds nothing under the id, and 5 is a built-in, which cannot be removed.
    EXPECT_FALSE(removeCustomIndicator(id));
    EXPECT_FALSE(removeCustomIndicator(5));

    // Ids are not reused.
    IndicatorInfo next = info("Next");
    ASSERT_TRUE(saveCustomIndicator(0, next, nullptr));
    EXPECT_GT(findIndicatorIdByHash(next.hash), id);
}

// Names that would be empty, mean the folder itself or its parent, end in a dot or a blank, or
// hold a control character are refused with an error text. Names with separators are accepted,
// since the folder name replaces them.
TEST_F(Custom, HostileNamesCannotLeaveTheFolder) {
    for (const char* name : {"", ".", "..", "dot.", "blank ", "tab\tname", "bell\a", "del\x7f"}) {
        IndicatorInfo rec = info(name);
        std::string error;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(saveCustomIndicator(0, rec, &error)) << name;
        testing::internal::GetCapturedStderr();
        EXPECT_NE(error.find("Invalid indicator name"), std::string::npos) << name;
    }
    IndicatorInfo nul = info("");
    // The length is given explicitly because a plain C string would end at the NUL and leave only
    // "a".
    nul.name = std::string("a\0b", 3);
    EXPECT_FALSE(saveCustomIndicator(0, nul, nullptr));

    // Both slashes become underscores, which leaves ".._.._evil", a single ordinary folder name.
    IndicatorInfo climb = info("../../evil");
    ASSERT_TRUE(saveCustomIndicator(0, climb, nullptr));
    EXPECT_TRUE(fs::exists(folder(".._.._evil") + "/Description"));
    EXPECT_FALSE(fs::exists(root + "/evil"));
    std::vector<std::string> entries;
    // Beside the indicators only the folder where saves are made.
    for (const auto& e : fs::directory_iterator(root))
        if (e.path().filename() != ".cache") entries.push_back(e.path().filename().string());
    EXPECT_EQ(entries, (std::vector<std::string>{"Indicators"}));
}

// Links planted at an indicator's Description or script lead nowhere: the
// save is refused, the file outside stays as it was (or absent) and the link
// is left alone.
TEST_F(Custom, PlantedLinksAreNotWrittenThrough) {
    // This folder lies beside the fixture's root and not in it, so the test removes it itself at
    // the end.
    const std::string outside = testsupport::makeTempDir("custom-outside");
    IndicatorInfo rec = info("Linked");
    testsupport::StderrCapture stderrCapture;
    ASSERT_TRUE(saveCustomIndicator(0, rec, nullptr));
    stderrCapture.text();
    const uint32_t id = findIndicatorIdByHash(rec.hash);
    const struct {
        const char* file;
        const char* target;  // in the outside folder
        bool existing;       // the target is there
        bool script;
    } cases[] = {
        {"Description", "victim", true, false},
        {"update.lua", "new.lua", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string target = outside + "/" + c.target;
        if (c.existing) {
            ASSERT_TRUE(testsupport::writeText(target, "outside bytes"));
        }
        const std::string link = folder("Linked") + "/" + c.file;
        // The path has to be free, because create_symlink fails on an existing one. For update.lua
        // there is nothing to remove yet, which fs::remove accepts.
        fs::remove(link);
        fs::create_symlink(target, link);
        IndicatorInfo again = info("Linked", c.script);
        again.hash = rec.hash;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(saveCustomIndicator(id, again, nullptr));
        const std::string log = testing::internal::GetCapturedStderr();
        // The planted Description link of the first case is still there during the second, so the
        // full path in the log shows that the script's own link was noticed.
        EXPECT_NE(log.find(link + " : it is a link, not followed"), std::string::npos) << log;
        EXPECT_TRUE(fs::is_symlink(link));
        if (c.existing) {
            EXPECT_EQ(testsupport::readText(target), "outside bytes");
        } else {
            EXPECT_FALSE(fs::exists(target));
        }
    }
    fs::remove_all(outside);
}

TEST_F(Custom, DeleteRemovesOnlyItsOwnFolder) {
    // A linked folder: the link's target outside "Indicators" must survive.
    const std::string outside = root + "/outside";
    ASSERT_TRUE(testsupport::writeText(outside + "/Description", description("Linked", "Indc-L")));
    // Deleting this indicator may take away the link itself but nothing behind it.
    fs::create_directory_symlink(outside, folder("linked"));
    writeDescription("plain", description("Plain", "Indc-P"));
    loadCustomIndicators();
    const uint32_t linked = findIndicatorIdByHash("Indc-L");
    const uint32_t plain = findIndicatorIdByHash("Indc-P");
    ASSERT_NE(linked, 0u);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(removeCustomIndicator(linked));
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(fs::exists(outside + "/Description"));

    // A definition whose folder points elsewhere neither moves nor removes
    // anything there.
    indicatorSet().customIndicatorDefs.at(plain).folder = outside;
    IndicatorInfo moved = info("Moved");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(saveCustomIndicator(plain, moved, nullptr));
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(fs::exists(folder("Moved")));
    // The registry entry may go even though its folder is not one to delete, so the call succeeds
    // and both folders stay.
    EXPECT_TRUE(removeCustomIndicator(plain));
    EXPECT_TRUE(fs::exists(outside + "/Description"));
    EXPECT_TRUE(fs::exists(folder("plain") + "/Description"));

    // A folder removed by hand: only the registry entry goes.
    IndicatorInfo rec = info("Gone");
    ASSERT_TRUE(saveCustomIndicator(0, rec, nullptr));
    const uint32_t gone = findIndicatorIdByHash(rec.hash);
    fs::remove_all(folder("Gone"));
    testing::internal::CaptureStderr();
    // A missing folder is no failure: the call returns true and logs the deletion, but not a
    // removed folder.
    EXPECT_TRUE(removeCustomIndicator(gone));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("Removed folder"), std::string::npos);
    EXPECT_NE(log.find("INFO: Indicator: Deleted: " + rec.hash), std::string::npos);
}

// Compares the disk and the registry after the refusal: the first folder must still carry the
// first hash, and the second indicator must keep its folder and name.
TEST_F(Custom, RenameOntoAnotherIndicatorsFolderIsRefused) {
    IndicatorInfo first = info("First");
    IndicatorInfo second = info("Second");
    ASSERT_TRUE(saveCustomIndicator(0, first, nullptr));
    ASSERT_TRUE(saveCustomIndicator(0, second, nullptr));
    const uint32_t id = findIndicatorIdByHash(second.hash);
    IndicatorInfo takeOver = info("First");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(saveCustomIndicator(id, takeOver, nullptr));
    testing::internal::GetCapturedStderr();
    IndicatorInfo onDisk;
    ASSERT_TRUE(readIndicatorDescription(onDisk, folder("First") + "/Description"));
    EXPECT_EQ(onDisk.hash, first.hash);
    EXPECT_TRUE(fs::exists(folder("Second")));
    EXPECT_EQ(indicatorSet().customIndicatorDefs.at(id).name, "Second");
}

TEST_F(Custom, FailedDescriptionWriteLeavesRegistryUnchanged) {
    IndicatorInfo rec = info("Keep");
    ASSERT_TRUE(saveCustomIndicator(0, rec, nullptr));
    const uint32_t id = findIndicatorIdByHash(rec.hash);
    // A non-empty folder in the Description's place cannot be replaced.
    fs::remove(folder("Keep") + "/Description");
    // Having a child is what matters, as an empty folder could be replaced more easily than a
    // filled one.
    fs::create_directories(folder("Keep") + "/Description/blocker");

    IndicatorInfo changed = info("Keep");
    changed.wt_name = "other key";
    changed.osd_name = "changed";
    std::string error;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(saveCustomIndicator(id, changed, &error));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("ERROR: Indicator: Cannot write the Description"), std::string::npos) << log;
    EXPECT_NE(error.find("Cannot write the Description"), std::string::npos);
    // The stored definition, the live indicator and the shown text must all keep the old values,
    // so none of them may be changed before the file is written.
    EXPECT_EQ(indicatorSet().customIndicatorDefs.at(id).key, "custom key");
    EXPECT_EQ(indicatorAt(id).key, "custom key");
    EXPECT_EQ(Locale::text(Locale::SecOsdIndicators).at(id), "");

    // The same for a renamed indicator: its folder comes back.
    IndicatorInfo moved = info("Moved");
    // The blocking folder travels with the renamed one, so the write fails at the new place as
    // well and the move has to be undone.
    EXPECT_FALSE(saveCustomIndicator(id, moved, nullptr));
    EXPECT_TRUE(fs::exists(folder("Keep")));
    EXPECT_FALSE(fs::exists(folder("Moved")));
    EXPECT_EQ(indicatorSet().customIndicatorDefs.at(id).folder, folder("Keep"));
}

// A loaded indicator reads its key before any cycle ran; one whose key is
// edited and saved (the dialog's apply) reads the new key at the next cycle.
TEST_F(Custom, LoadedAndEditedIndicatorsHoldTheHandlesOfTheirKeys) {
    writeDescription("a", description("Ay", "Indc-A", "wt_name=custom loaded key\n"));
    loadCustomIndicators();
    resetIndicatorsAtStartup();
    const uint32_t id = findIndicatorIdByHash("Indc-A");
    ASSERT_GE(id, kFirstCustomIndicatorId);
    // Looks up the handle under which a key is bound at this moment, for comparison with the one
    // the indicator holds.
    const auto handle = [](const char* key) { return liveKeyBindings().find(key, StateMap::hashKey(key)); };
    // Checked first, because two missing handles would be equal and the next line would then prove
    // nothing.
    EXPECT_NE(indicatorAt(id).sources.binding[0][0], StateMap::kNoBinding);
    EXPECT_EQ(indicatorAt(id).sources.binding[0][0], handle("custom loaded key"));

    setState({{"custom loaded key", "12"}, {"custom edited key", "34"}});
    indicatorAt(id).shown = 1;
    testrt::restart(id).update(indicatorAt(id), stateMap);
    EXPECT_TRUE(testrt::of(id).available);
    EXPECT_FLOAT_EQ(testrt::of(id).values[0], 12.0f);

    IndicatorInfo edited = info("Ay");
    edited.wt_name = "custom edited key";
    testsupport::StderrCapture stderrCapture;
    ASSERT_TRUE(saveCustomIndicator(id, edited, nullptr));
    stderrCapture.text();
    // The stored definition and the live indicator each hold their own handle, and both have to
    // follow the new key.
    EXPECT_EQ(indicatorSet().customIndicatorDefs.at(id).sources.binding[0][0], handle("custom edited key"));
    EXPECT_EQ(indicatorAt(id).sources.binding[0][0], handle("custom edited key"));
    // No restart this time: the running indicator has to go from 12 to 34 at its next update,
    // although the old key is still in the state.
    testrt::of(id).update(indicatorAt(id), stateMap);
    EXPECT_TRUE(testrt::of(id).available);
    EXPECT_FLOAT_EQ(testrt::of(id).values[0], 34.0f);
}

}  // namespace
