/*
 * Checks the flight-model tables from the parsing of single cells up to the figures worked out for
 * one vehicle. A names text maps an identifier to a flight model and a data text holds the rows of
 * the flight models, so a vehicle's figures need both. The tables, the settings, the base
 * directory and the current vehicle are global state, which the FMTables fixture sets up and puts
 * back so that a test may overwrite it. Generated texts mostly carry 130 filler rows because
 * either table is refused below 128, and the log is captured where the reason for a refusal
 * matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "FMTestSupport.h"
#include "core/AppState.h"
#include "core/Resources.h"
#include "settings/Settings.h"
#include "SettingsWrite.h"
#include "settings/SettingsDoor.h"
#include "vehicle/FMCsv.h"
#include "vehicle/FMDatabase.h"
#include "vehicle/Vehicle.h"

using fmtest::dataText;
using fmtest::LogCapture;
using fmtest::namesText;

namespace {

std::vector<float> list(const char* cell) { return FM::parseFloatList(cell); }

// List cells are read leniently: an item that is no usable number becomes 0 and keeps its place,
// so the later items do not shift. A comma at the very end adds nothing, but a comma followed by a
// blank does: "1,2," gives two numbers and "1, 2, " gives three.
TEST(FMParseFloatList, SplitsCellsAsTheFilesWriteThem) {
    struct Case {
        const char* cell;
        std::vector<float> want;
    } cases[] = {
        {"1, 2,3", {1, 2, 3}},
        {"1,,2", {1, 0, 2}},
        {"1,2,", {1, 2}},
        {"1, 2, ", {1, 2, 0}},
        {"abc", {0}},
        {"", {}},
        {"0,-800000,1.73e+06", {0, -800000, 1.73e6f}},
        {"+5", {5}},
        {"nan,inf,7", {0, 0, 7}},  // non-finite numbers never reach the curves
        {"1e99", {0}},
    };
    for (const Case& c : cases) EXPECT_EQ(list(c.cell), c.want) << "cell '" << c.cell << "'";
    // A null cell gives an empty list, as an empty string does. The cast gives the null a
    // character pointer type for the call.
    EXPECT_TRUE(FM::parseFloatList(static_cast<const char*>(nullptr)).empty());
}

// Unlike list items, a scalar cell has to be a number from its first to its last character, so a
// blank on either side fails it. An empty cell is accepted as 0. A comma counts as the decimal
// point here, so "17,5" is 17.5 and not two numbers.
TEST(FMCsvCells, ScalarAndIntegerCellsAreStrict) {
    struct FloatCase {
        const char* cell;
        bool ok;
        float value;
    } floats[] = {
        {"12", true, 12}, {"17,5", true, 17.5f}, {"-1.5e3", true, -1500}, {"", true, 0},  {"+2", true, 2},
        {" 12", false, 0}, {"12 ", false, 0},    {"1.2.3", false, 0},      {"e5", false, 0}, {"1e", false, 0},
        {"abc", false, 0}, {"-", false, 0},
    };
    for (const FloatCase& c : floats) {
        // Starting at -1 shows that an accepted empty cell really writes its 0. After a refusal
        // the value is not looked at.
        float v = -1;
        EXPECT_EQ(FMCsv::parseFloatCell(c.cell, v), c.ok) << c.cell;
        if (c.ok) {
            EXPECT_FLOAT_EQ(v, c.value) << c.cell;
        }
    }
    // The two limits of int32_t are accepted and 2147483648, one above the upper limit, is refused
    // instead of wrapping round. Fractions and exponents fail even where the value would be whole,
    // as in "1e2".
    struct IntCase {
        const char* cell;
        bool ok;
        int32_t value;
    } ints[] = {
        {"12", true, 12},          {"-7", true, -7},         {"", true, 0},
        {"2147483647", true, INT32_MAX}, {"-2147483648", true, INT32_MIN}, {"2147483648", false, 0},
        {"12.5", false, 0},        {" 12", false, 0},        {"1e2", false, 0},
    };
    for (const IntCase& c : ints) {
        int32_t v = -1;
        EXPECT_EQ(FMCsv::parseIntCell(c.cell, v), c.ok) << c.cell;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.cell;
        }
    }
}

// Gives each test the built-in tables and an empty base directory of its own. Tests that replace
// tables, write an FM folder or switch the source belong on this fixture, since those changes
// would otherwise reach the tests that run after them.
class FMTables : public ::testing::Test {
protected:
    // The old values are saved before anything is changed. baseDir has to point at the temporary
    // directory before a test loads from the folder, because that is where the FM folder is looked
    // for.
    void SetUp() override {
        savedBase_ = baseDir;
        dir_ = testsupport::makeTempDir("fmdb");
        baseDir = dir_;
        savedSettings_ = settings().vehicle_info;
        savedUse_ = settings().use_builded_fm_db;
        FM::loadBuiltin();
    }
    // The built-in tables are loaded again because a test may leave generated ones behind. The
    // current vehicle is reset too, since it holds figures taken from the tables.
    void TearDown() override {
        baseDir = savedBase_;
        testsettings::write()->vehicle_info = savedSettings_;
        testsettings::write()->use_builded_fm_db = savedUse_;
        currentVehicle = CurrentVehicle{};
        FM::loadBuiltin();
        std::filesystem::remove_all(dir_);
    }
    // Returns whether the text was accepted. An accepted text replaces the names table in use; a
    // refused one leaves it as it was.
    static bool parseNames(const std::string& t) { return FM::parseNames(t.data(), t.size()); }
    static bool parseData(const std::string& t) { return FM::parseData(t.data(), t.size()); }
    // Lays out the three files of a folder copy below dir_. A second call in the same test
    // replaces the contents, so one test can go through several folder states.
    void writeFolder(const std::string& version, const std::string& names, const std::string& data) {
        testsupport::writeText(dir_ + "/FM/fm_version", version);
        testsupport::writeText(dir_ + "/FM/fm_names_db.csv", names);
        testsupport::writeText(dir_ + "/FM/fm_data_db.csv", data);
    }
    // Reads the version from the settings, not from the tables, so comparing it shows that a load
    // updated both together.
    FM::Version dbVersion() const {
        const auto& v = settings().vehicle_info.fm_db_version;
        return {v[0], v[1], v[2], v[3]};
    }

    std::string dir_;
    std::string savedBase_;
    Settings::VehicleInfo savedSettings_;
    bool savedUse_ = false;
};

// The fixed counts and version have to be changed together with the shipped tables. A mismatch
// here means that the resource, the constants in FM or the default settings were updated without
// the others.
TEST_F(FMTables, BuiltinTablesHoldTheShippedVehicles) {
    EXPECT_EQ(FM::names().size(), 1418u);
    EXPECT_EQ(FM::data().size(), 1117u);
    // Every shipped row passes the shape checks.
    const std::string_view text = resourceText(findResource("fm/fm_data_db.csv"));
    // Counts line breaks and takes one off for the header, so 1118 breaks stand for 1117 rows. The
    // sum works only while the last row ends with a line break, and a skipped or duplicated row
    // would make the table smaller than the text.
    size_t lines = 0;
    for (char c : text) lines += c == '\n';
    EXPECT_EQ(FM::data().size(), lines - 1);
    {
        // The text is parsed a second time because the load in SetUp ran before this capture
        // began, so its log lines are not in the captured file.
        LogCapture log;
        ASSERT_TRUE(FM::parseData(text.data(), text.size()));
        EXPECT_FALSE(log.contains("Row skipped")) << log.text();
    }
    // The versions in use are those shipped with the tables.
    FM::Version db, game;
    ASSERT_TRUE(FM::parseVersionText(resourceText(findResource("fm/fm_version")), db, game));
    EXPECT_EQ(db, (FM::Version{1, 5, 15, 0}));
    EXPECT_EQ(db, FM::builtinDbVersion);
    EXPECT_EQ(game, FM::builtinGameVersion);
    // A default-constructed Settings has to carry the same table version as the built-in copy.
    Settings fresh;
    EXPECT_TRUE(std::equal(db.begin(), db.end(), fresh.vehicle_info.fm_db_version));
    const FM::NameEntry& p51 = FM::names().at("p-51d-5");
    EXPECT_EQ(p51.fmName, "p-51d-5");
    EXPECT_EQ(p51.classCode, 1u);
    const FM::VehicleData& row = FM::data().at("p-51d-5");
    EXPECT_FLOAT_EQ(row.emptyMass, 3714);
    EXPECT_EQ(row.rpm.size(), 3u);
    EXPECT_EQ(dbVersion(), FM::builtinDbVersion);
}

TEST_F(FMTables, BuiltinFiguresOfAddedAircraft) {
    // The swept fields hold the figures at the far end of the sweep range and are 0 for a wing
    // without sweep. A flap limit of 0 means that the vehicle has no such limit. Each set of
    // angles has four values.
    struct Case {
        const char* id;
        float span, spanSwept, critSpeedSwept;
        float maxG, minG, maxGSwept, minGSwept;
        float combatFlaps, takeoffFlaps, landingFlaps;
        float aoa[4], aoaSwept[4];
    } cases[] = {
        // Variable sweep, four sweep groups: W = 21780 kg * 9.81 / 2.
        {"tornado_gr4", 13.91f, 8.56f, 1555, 7.7f, -2.8f, 8.7f, -3.3f, 1166, 551, 440,
         {20.5f, -16.5f, 26.5f, -14}, {27.5f, -23, 27.5f, -23}},
        // Two propeller engines, flaps between curve points.
        {"tu-2", 18.86f, 0, 0, 8.4f, -4.2f, 0, 0, 436, 380, 310, {17.5f, -12, 17, -12}, {0, 0, 0, 0}},
        // No flap control: no flap limits, everything else filled.
        {"saab_j35a", 9.42f, 0, 0, 11.6f, -5.8f, 0, 0, 0, 0, 0, {36.1f, -36, 32.8f, -30}, {0, 0, 0, 0}},
        // Four-engine bomber: W = (17876 + 7050) kg * 9.81 / 2; flap limits are whole km/h.
        {"lancaster_mk1", 31.0896f, 0, 0, 5.2f, -3.4f, 0, 0, 414, 381, 282, {16, -15.5f, 14.5f, -13}, {0, 0, 0, 0}},
        // Lift jets count as engines; no combat flaps.
        {"yak-38", 7.02f, 0, 0, 12.3f, -4.8f, 0, 0, 0, 647, 500, {23, -22, 24, -25}, {0, 0, 0, 0}},
        // A nation copy reads the row of the flight model it links to; a helicopter has no flap curve.
        {"ah_64e_britain", 4.9f, 0, 0, 4.0f, -2.2f, 0, 0, 0, 0, 0, {28.6f, -28, 29.6f, -28}, {0, 0, 0, 0}},
        {"ah_64e_indonesia", 4.9f, 0, 0, 4.0f, -2.2f, 0, 0, 0, 0, 0, {28.6f, -28, 29.6f, -28}, {0, 0, 0, 0}},
        // A jet whose file has no flap control: W = (9045 + 5945) kg * 9.81 / 2.
        {"j_10c", 9.2f, 0, 0, 8.6f, -3.1f, 0, 0, 0, 0, 0, {35, -32, 35, -31}, {0, 0, 0, 0}},
        // A helicopter: W = (8690 + 1790) kg * 9.81 / 2.
        {"mi_35p", 6.4f, 0, 0, 9.7f, -5.8f, 0, 0, 0, 0, 0, {25.6f, -28, 22.6f, -21}, {0, 0, 0, 0}},
        // Variable sweep, three sweep groups: W = (14500 + 7430) kg * 9.81 / 2.
        {"tornado_ids_de_mfg", 13.91f, 8.56f, 1555, 7.6f, -2.7f, 8.6f, -3.3f, 1166, 551, 440,
         {21.5f, -16.5f, 21.5f, -16}, {26.5f, -23, 26.5f, -11}},
        // A jet with no combat flaps and two flap curve points: W = (18850 + 19200) kg * 9.81 / 2.
        {"mig_25pd", 14, 0, 0, 5.9f, -2.1f, 0, 0, 0, 652, 600, {20, -18, 22, -15}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // Checked first because an unknown identifier does not fail the load: it gives zeros, and
        // the comparisons below would then report wrong figures instead of a missing name.
        ASSERT_TRUE(FM::names().count(c.id)) << c.id;
        FM::VehicleInfo info;
        FM::loadVehicleData(&info, c.id);
        EXPECT_FLOAT_EQ(info.wingSpan, c.span) << c.id;
        EXPECT_FLOAT_EQ(info.wingSpanSwept, c.spanSwept) << c.id;
        EXPECT_FLOAT_EQ(info.critSpeedSwept, c.critSpeedSwept) << c.id;
        EXPECT_FLOAT_EQ(info.maxLoadFactor, c.maxG) << c.id;
        EXPECT_FLOAT_EQ(info.minLoadFactor, c.minG) << c.id;
        EXPECT_FLOAT_EQ(info.maxLoadFactorSwept, c.maxGSwept) << c.id;
        EXPECT_FLOAT_EQ(info.minLoadFactorSwept, c.minGSwept) << c.id;
        EXPECT_FLOAT_EQ(info.critCombatFlapsSpeed, c.combatFlaps) << c.id;
        EXPECT_FLOAT_EQ(info.critTakeoffFlapsSpeed, c.takeoffFlaps) << c.id;
        EXPECT_FLOAT_EQ(info.critLandingFlapsSpeed, c.landingFlaps) << c.id;
        // The angles are plain arrays, which == would compare by address. Copying the four values
        // into vectors compares the contents and prints both sides on a mismatch.
        EXPECT_EQ(std::vector<float>(info.critAoa, info.critAoa + 4), std::vector<float>(c.aoa, c.aoa + 4)) << c.id;
        EXPECT_EQ(std::vector<float>(info.critAoaSwept, info.critAoaSwept + 4),
                  std::vector<float>(c.aoaSwept, c.aoaSwept + 4))
            << c.id;
    }
    EXPECT_EQ(FM::data().at("tu-2").numEngines, 2);
    EXPECT_EQ(FM::data().at("lancaster_mk1").numEngines, 4);
    EXPECT_EQ(FM::data().at("yak-38").numEngines, 3);
    EXPECT_EQ(FM::names().at("ah_64e_britain").fmName, "ah_64e");
    EXPECT_EQ(FM::names().at("ah_64e_britain").type, "helicopter");
    EXPECT_EQ(FM::names().at("ah_64e_indonesia").fmName, "ah_64e");
    EXPECT_EQ(FM::names().at("tiger_had_spain").fmName, "tiger_had_block2_france");
    EXPECT_EQ(FM::names().at("mi_35p").type, "helicopter");
    // With no curve in the row there is nothing to read a limit from, which is why the three flap
    // limits of j_10c are 0 above.
    EXPECT_TRUE(FM::data().at("j_10c").critFlapsSpeed.empty());
    // Identifiers of this table version: one shares a flight model already present.
    struct Name {
        const char* id;
        const char* fmName;
        unsigned classCode;
    } names[] = {
        {"mig_25pd", "mig_25pd", 1}, {"tornado_ids_de_mfg", "tornado_ids_de_mfg", 2},
        {"ta-152c", "ta-152c", 1},   {"b_52h", "nt_b_52h", 4},
    };
    // The row is looked up by fmName and not by the identifier: b_52h has its data under nt_b_52h.
    // A name whose flight model has no row would load as zeros, so the presence of the row is
    // checked too.
    for (const Name& n : names) {
        ASSERT_TRUE(FM::names().count(n.id)) << n.id;
        EXPECT_EQ(FM::names().at(n.id).fmName, n.fmName) << n.id;
        EXPECT_EQ(FM::names().at(n.id).classCode, n.classCode) << n.id;
        EXPECT_TRUE(FM::data().count(n.fmName)) << n.id;
    }
    EXPECT_EQ(FM::data().at("nt_b_52h").numEngines, 8);
}

// Tests both sides of the limit: 127 entries are refused and 128 are accepted. The number in the
// log line is the count of entries, although the message calls it a file size.
TEST_F(FMTables, NamesTableNeedsAtLeast128Entries) {
    LogCapture log;
    EXPECT_FALSE(parseNames(namesText(127)));
    EXPECT_TRUE(log.contains("ERROR: FM_NAME file size: 127\n"));
    EXPECT_TRUE(FM::names().count("p-51d-5")) << "a rejected text leaves the table in place";

    EXPECT_TRUE(parseNames(namesText(128)));
    EXPECT_EQ(FM::names().size(), 128u);
    EXPECT_TRUE(log.contains("INFO: FM: FM Names Updated\n"));
}

TEST_F(FMTables, NamesRowsFollowTheFileRules) {
    // Other column order, an unknown column, a later duplicate, empty English,
    // an unknown class word and a last line without a line break.
    std::string t = "Type;Extra;English;FmName;Name\n";
    // The filler rows lift the table over the 128 entries it needs. They follow the changed column
    // order, so row 3 reads "bomber;x;B3;fm3;v3" and finds its cells only if columns are matched
    // by header name.
    for (int i = 0; i < 130; ++i) t += "bomber;x;B" + std::to_string(i) + ";fm" + std::to_string(i) + ";v" + std::to_string(i) + "\n";
    t += "fighter;x;First;fmA;dup\r\n";
    t += "strike;x;;fmB;dup\r\n";
    t += "Fighter;x;\"Quoted\";fmC;caps";
    ASSERT_TRUE(parseNames(t));
    EXPECT_EQ(FM::names().at("v3").displayName, "B3");
    EXPECT_EQ(FM::names().at("v3").classCode, 4u);
    // The later of the two rows wins as a whole. Its empty English cell makes the display name
    // fall back to the flight model name fmB, and its class is strike, code 2, not the fighter of
    // the first row.
    const FM::NameEntry& dup = FM::names().at("dup");
    EXPECT_EQ(dup.fmName, "fmB");
    EXPECT_EQ(dup.displayName, "fmB");
    EXPECT_EQ(dup.classCode, 2u);
    // Class words are case-sensitive: "Fighter" is not recognised and gets code 1 as the fallback,
    // which happens to be the code of "fighter". Quotes have no special meaning to the reader and
    // stay in the display name.
    EXPECT_EQ(FM::names().at("caps").classCode, 1u);
    EXPECT_EQ(FM::names().at("caps").displayName, "\"Quoted\"");
}

// One malformed line makes the whole text fail, in contrast to a list of the wrong length, which
// only costs its own row.
TEST_F(FMTables, BrokenTextsFailWhole) {
    // Exactly 1 MiB of characters before the line break, which is already too long for the reader.
    const std::string longLine(1048576, 'x');
    // The substr(25) calls cut off the generated header "Name;FmName;Type;English" with its line
    // break, 25 bytes, so that rows can follow another header or other rows. Data rows need 18
    // cells; the ones that end in a semicolon have an empty 18th cell and fail only for the cell
    // they are named after.
    struct Case {
        const char* what;
        std::string text;
        bool names;
    } cases[] = {
        {"empty text", "", true},
        {"duplicated column", "Name;FmName;Name;Type;English\n" + namesText(130).substr(25), true},
        {"row with too few cells", namesText(130, "a;b;fighter\n"), true},
        {"row with too many cells", namesText(130, "a;b;fighter;c;d\n"), true},
        {"empty line", namesText(60, "\n") + namesText(70).substr(25), true},
        {"line over 1 MiB", namesText(130, longLine + "\n"), true},
        {"data row with 17 cells", dataText(130, "x;1;1;1;1;1;1;1;1;1;1;;;1;;0;0\n"), false},
        {"fractional integer cell", dataText(130, "x;1;1;1;1;1;1;1;1;12.5;1;;;1;;0;0;\n"), false},
        {"blank before an integer", dataText(130, "x;1;1;1;1;1;1;1;1; 12;1;;;1;;0;0;\n"), false},
        {"letters in a scalar", dataText(130, "x;1m;1;1;1;1;1;1;1;1;1;;;1;;0;0;\n"), false},
    };
    for (const Case& c : cases) {
        LogCapture log;
        // The sizes are those of the built-in tables, 1418 and 1117, which differ from anything
        // the generated texts could give. A partly applied text would therefore show up in them.
        const size_t namesBefore = FM::names().size();
        const size_t dataBefore = FM::data().size();
        EXPECT_FALSE(c.names ? parseNames(c.text) : parseData(c.text)) << c.what;
        EXPECT_TRUE(log.contains("ERROR: CSV: ")) << c.what << ": " << log.text();
        EXPECT_EQ(FM::names().size(), namesBefore) << c.what;
        EXPECT_EQ(FM::data().size(), dataBefore) << c.what;
    }
    // The reader names the text it reads.
    LogCapture log;
    // The result is left unused because only the log matters here: the row has 2 cells instead of
    // 18, and the error has to say which table's text it came from.
    parseData(dataText(130, "x;1\n"));
    EXPECT_TRUE(log.contains("\"fm_data\"")) << log.text();
}

// With the mark in front, the first header cell is no longer "Name", so the rows have no
// identifier of their own and 200 of them end up as a single entry. The text then fails on the 128
// limit and not with a CSV error.
TEST_F(FMTables, ByteOrderMarkHidesTheNameColumn) {
    LogCapture log;
    EXPECT_FALSE(parseNames("\xEF\xBB\xBF" + namesText(200)));
    EXPECT_TRUE(log.contains("ERROR: FM_NAME file size: 1\n"));
}

// Covers the forms a row can take: plain numbers for a fixed wing, and lists for a variable one.
// The last row has no line break at its end and must still be read.
TEST_F(FMTables, DataRowsFillScalarsAndCurves) {
    const std::string rows =
        "fixed;17,5;17.5;46.8;11520;4853;874;0.8;370.4;12;24;0.33,740,1,370.4;-220000,750000;2;11400,17900,18500;1;2;"
        "21.5,-16,23.5,-15\r\n"
        "two;1;10,12;1;1;1;1;1;1;0;0;;;0;;0;0;\r\n"
        "f_111a;22.2;0,19.2,0.5,15.9,1,9.7;0,52,0.5,50,1,48;20900;18528;0,808,0.5,1347,1,1617;0,0.9,0.5,2,1,2.45;611;"
        "20;60;0.2,800,0.33,611,1,555;0,-800000,1.73e+06,0.5,-820000,1.75e+06,1,-820000,1.75e+06;2;6500,14200,15500;0;"
        "0;0,21.5,-15,20.5,-20,0.5,21.5,-18,20.5,-16,1,22,-20,23,-20";
    ASSERT_TRUE(parseData(dataText(130, rows)));
    const FM::VehicleData& f = FM::data().at("fixed");
    // The cell is written "17,5". In a scalar column the comma is a decimal point, while in a list
    // column such as WingSpan it separates items.
    EXPECT_FLOAT_EQ(f.length, 17.5f);
    EXPECT_FLOAT_EQ(f.wingSpan, 17.5f);
    EXPECT_FLOAT_EQ(f.wingSpanSwept, 0);
    EXPECT_EQ(f.combatFlaps, 12);
    EXPECT_EQ(f.takeoffFlaps, 24);
    EXPECT_EQ(f.numEngines, 2);
    EXPECT_FLOAT_EQ(f.maxNitro, 1);
    EXPECT_FLOAT_EQ(f.nitroConsumption, 2);
    // A single number fills critSpeed only; the curve stays empty, which tells a fixed wing from a
    // swept one.
    EXPECT_TRUE(f.critSpeedCurve.empty());
    EXPECT_EQ(f.critFlapsSpeed, (std::vector<float>{0.33f, 740, 1, 370.4f}));

    const FM::VehicleData& two = FM::data().at("two");
    // The cell "10,12" holds two numbers and is not taken as a sweep curve: the first one is the
    // span and the second is dropped.
    EXPECT_FLOAT_EQ(two.wingSpan, 10);
    EXPECT_FLOAT_EQ(two.wingSpanSwept, 0);

    const FM::VehicleData& s = FM::data().at("f_111a");
    // Sweep lists hold pairs of position and value. From "0,19.2,0.5,15.9,1,9.7" the first pair
    // gives the normal span, 19.2, and the last pair the swept one, 9.7; the middle pair is in
    // neither.
    EXPECT_FLOAT_EQ(s.wingSpan, 19.2f);
    EXPECT_FLOAT_EQ(s.wingSpanSwept, 9.7f);
    EXPECT_FLOAT_EQ(s.critSpeed, 808);
    EXPECT_FLOAT_EQ(s.critSpeedSwept, 1617);
    // The sizes follow from three sweep groups: 3 x 2 for speed and Mach, 3 x 5 for the angles (a
    // position and four angles) and 3 x 3 for the overload (a position and two limits).
    EXPECT_EQ(s.critSpeedCurve.size(), 6u);
    EXPECT_EQ(s.critMachCurve.size(), 6u);
    EXPECT_EQ(s.critAoa.size(), 15u);
    EXPECT_EQ(s.critWingOverload.size(), 9u);
}

TEST_F(FMTables, MalformedListRowsAreSkippedWithALogLine) {
    // Builds a full row in which only the five list cells vary, so a skipped row can be put down
    // to the one list that a case changes.
    auto row = [](const char* span, const char* speed, const char* flaps, const char* overload, const char* aoa) {
        return std::string("bad;10.8;") + span + ";46.8;11520;4853;" + speed + ";0.8;370.4;0;24;" + flaps + ";" +
               overload + ";2;11400,17900,18500;0;0;" + aoa + "\n";
    };
    // Accepted lengths differ by column. Pair lists need an even count, so five numbers in
    // WingSpan fail. The overload takes two numbers or groups of three, and three or seven numbers
    // are refused. The angles take four numbers or groups of five, so three or eleven are refused.
    struct Case {
        std::string row;
        const char* column;  // null: the row is kept
    } cases[] = {
        {row("17.5", "874", "0.33,740,1,370.4", "-220000,750000", "21.5,-16,23.5,-15"), nullptr},
        {row("0,19.2,0.5,15.9,1,9.7", "0,808,1,1617", "", "0,-8,17,1,-8,17", "0,1,2,3,4,1,1,2,3,4"), nullptr},
        {row("0,19.2,0.5,15.9,1", "874", "", "", ""), "WingSpan"},
        {row("17.5", "0,808,0.5,1347,1", "", "", ""), "CritAirSpd"},
        {row("17.5", "874", "0.33,740,1", "", ""), "CritFlapsSpd"},
        {row("17.5", "874", "", "-220000,750000,1", ""), "CritWingOverload"},
        {row("17.5", "874", "", "0,-8,17,1,-8,17,2", ""), "CritWingOverload"},
        {row("17.5", "874", "", "", "21.5,-16,23.5"), "CritAoA"},
        {row("17.5", "874", "", "", "0,1,2,3,4,1,1,2,3,4,5"), "CritAoA"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        // The parse still succeeds, because the cells themselves are well formed and 130 good rows
        // remain. Only the row with the odd list is missing afterwards.
        ASSERT_TRUE(parseData(dataText(130, c.row))) << c.row;
        EXPECT_EQ(FM::data().count("bad"), c.column ? 0u : 1u) << c.row;
        if (c.column) {
            EXPECT_TRUE(log.contains(std::string("WARNING: FM: Row skipped, malformed ") + c.column + ": bad\n"))
                << log.text();
        }
    }
}

// Thousands of bad rows in one table: the first of each kind is logged,
// the rest counted in one line when the table is done.
TEST_F(FMTables, ManyMalformedRowsAreOneLinePerKindAndACount) {
    // Even rows have eleven angles and odd rows three. Both are the same kind of fault, a
    // malformed CritAoA, so they share one log line and one count.
    std::string bad;
    for (int i = 0; i < 2000; ++i)
        bad += "bad" + std::to_string(i) + ";10.8;17.5;46.8;11520;4853;874;0.8;370.4;0;24;;;2;11400,17900,18500;0;0;" +
               (i % 2 ? "21.5,-16,23.5" : "0,1,2,3,4,1,1,2,3,4,5") + "\n";
    LogCapture log;
    ASSERT_TRUE(parseData(dataText(130, bad)));
    const std::string text = log.text();
    // The line break in the searched text ends the name, so only the very first row matches. That
    // line plus the 1999 counted ones make up the 2000 bad rows, and the total of two lines shows
    // that nothing else was logged. Messages are cut to 400 characters to keep a failure readable.
    EXPECT_EQ(log.count("WARNING: FM: Row skipped, malformed CritAoA: bad0\n"), 1u) << text.substr(0, 400);
    EXPECT_EQ(log.count("WARNING: FM: Row skipped, malformed CritAoA: 1999 more in "), 1u) << text.substr(0, 400);
    EXPECT_EQ(log.count("WARNING: FM: Row skipped"), 2u) << text.substr(0, 400);
}

// The limit is the same as for names, but a data text that is too short is refused without an
// error line. A caller has to go by the return value.
TEST_F(FMTables, DataTableNeedsAtLeast128RowsWithoutLogLine) {
    LogCapture log;
    EXPECT_FALSE(parseData(dataText(127)));
    EXPECT_FALSE(log.contains("ERROR"));
    EXPECT_TRUE(parseData(dataText(128)));
}

// The first line is the version of the tables and the second that of the game. The second may be
// missing, but a line with only three numbers is refused.
TEST(FMVersion, ReadsFourNumbersPerLine) {
    struct Case {
        const char* text;
        bool ok;
        FM::Version db, game;
    } cases[] = {
        {"1.5.11.0\n2.41.0.19", true, {1, 5, 11, 0}, {2, 41, 0, 19}},
        {"1.5.11.0\r\n2.41.0.19\r\n", true, {1, 5, 11, 0}, {2, 41, 0, 19}},
        {"1.5.12.0", true, {1, 5, 12, 0}, {0, 0, 0, 0}},
        {"1.5.12", false, {}, {}},
        {"version", false, {}, {}},
    };
    for (const Case& c : cases) {
        FM::Version db{9, 9, 9, 9}, game{9, 9, 9, 9};
        EXPECT_EQ(FM::parseVersionText(c.text, db, game), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(db, c.db) << c.text;
        EXPECT_EQ(game, c.game) << c.text;
    }
}

TEST(FMVersion, ComparesNumberByNumber) {
    // Digits run together would put 1.5.100.0 above 2.0.0.0.
    EXPECT_LT(FM::compareVersions({1, 5, 100, 0}, {2, 0, 0, 0}), 0);
    EXPECT_LT(FM::compareVersions({1, 5, 11, 0}, {1, 5, 12, 0}), 0);
    // The second number decides, 10 against 9, and the larger numbers after it no longer count.
    // Compared as text, "10" would come before "9".
    EXPECT_GT(FM::compareVersions({1, 10, 0, 0}, {1, 9, 99, 99}), 0);
    EXPECT_EQ(FM::compareVersions({1, 5, 11, 0}, {1, 5, 11, 0}), 0);
}

TEST_F(FMTables, FolderCopyIsUsedOnlyWhenValidAndNewer) {
    {
        LogCapture log;
        writeFolder("1.5.16.0\n2.43.0.1\n", namesText(130), dataText(130));
        EXPECT_TRUE(FM::loadDatabase(true));
        EXPECT_EQ(FM::names().size(), 130u);
        EXPECT_EQ(dbVersion(), (FM::Version{1, 5, 16, 0}));
        EXPECT_EQ(settings().vehicle_info.fm_game_version[1], 43u);
    }
    // One byte over the size limit, so the file is refused for its size and its contents do not
    // matter.
    const std::string big(FM::maxCsvBytes + 1, 'x');
    struct Case {
        const char* what;
        std::string version, names, data;
        // A piece of the log line that gives the reason. An equal version counts as old, so the
        // folder has to be strictly newer. The truncated data has 100 rows, below the 128 limit,
        // and since the parser says nothing about that, the loader's own error line is expected.
        const char* line;
    } cases[] = {
        {"same version", "1.5.15.0\n2.41.0.19", namesText(130), dataText(130), "WARNING: FM: FM Version from FM Dir is OLD!\n"},
        {"unreadable version", "new", namesText(130), dataText(130), "ERROR: FM: Couldn't load FM Data from FM Dir!\n"},
        {"truncated data", "1.5.16.0", namesText(130), dataText(100), "ERROR: FM: Couldn't load FM Data from FM Dir!\n"},
        {"corrupt names", "1.5.16.0", namesText(130, "a;b\n"), dataText(130), "ERROR: CSV: "},
        {"oversized data", "1.5.16.0", namesText(130), big, "ERROR: FM: Invalid File: "},
    };
    // The first case begins with the folder tables from the block above still loaded. Finding
    // p-51d-5, which the generated tables lack, therefore proves that the built-in copy was put
    // back.
    for (const Case& c : cases) {
        LogCapture log;
        writeFolder(c.version, c.names, c.data);
        EXPECT_FALSE(FM::loadDatabase(true)) << c.what;
        EXPECT_TRUE(log.contains(c.line)) << c.what << ": " << log.text();
        EXPECT_TRUE(log.contains("INFO: FM: FM_DATA loaded from memory\n")) << c.what;
        // Both tables come from the built-in copy, also after the names loaded.
        EXPECT_TRUE(FM::names().count("p-51d-5")) << c.what;
        EXPECT_TRUE(FM::data().count("p-51d-5")) << c.what;
        EXPECT_EQ(dbVersion(), FM::builtinDbVersion) << c.what;
    }
    // A missing folder is handled like an unreadable one: an error line and the built-in tables.
    std::filesystem::remove_all(dir_ + "/FM");
    LogCapture log;
    EXPECT_FALSE(FM::loadDatabase(true));
    EXPECT_TRUE(log.contains("ERROR: FM: Couldn't load FM Data from FM Dir!\n"));
}

// Despite its name, use_builded_fm_db is true while the folder copy is in use. toggleSource
// returns the state it ends in, so the first call gives true with the folder's 130 names and the
// second gives false with the built-in ones.
TEST_F(FMTables, ToggleSwitchesBetweenCopies) {
    writeFolder("1.5.16.0\n2.43.0.1\n", namesText(130), dataText(130));
    testsettings::write()->use_builded_fm_db = false;
    EXPECT_TRUE(FM::toggleSource());
    EXPECT_TRUE(settings().use_builded_fm_db);
    EXPECT_EQ(FM::names().size(), 130u);
    EXPECT_FALSE(FM::toggleSource());
    EXPECT_TRUE(FM::names().count("p-51d-5"));

    // The setting is false at this point, so the toggle tries the folder, which is gone. It must
    // stay false, or the setting would claim a copy that is not loaded.
    std::filesystem::remove_all(dir_ + "/FM");
    EXPECT_FALSE(FM::toggleSource());
    EXPECT_FALSE(settings().use_builded_fm_db);
}

// Follows a vehicle from its identifier through the names table to its row and on to the derived
// figures. The identifiers differ from the flight model names, so the figures are found only if
// the lookup goes through both tables.
TEST_F(FMTables, VehicleFiguresFromTheRow) {
    const std::string rows =
        "a10;10.8;17.5;46.8;11520;4853;874;0.8;370.4;20;0;0.33,740,1,370.4;-220000,750000;2;11400,17900,18500;0;0;"
        "21.5,-16,23.5,-15\n"
        "short;1;1;1;0;500;1;1;1;0;33;0.1,450,0.3,340;-1,1;1;1,2,3;0;0;15,-10\n"
        "f_111a;22.2;0,19.2,0.5,15.9,1,9.7;0,52,0.5,50,1,48;20900;18528;0,808,0.5,1347,1,1617;0,0.9,0.5,2,1,2.45;611;"
        "20;60;0.2,800,0.33,611,1,555;0,-800000,1.73e+06,0.5,-820000,1.75e+06,1,-820000,1.75e+06;2;6500,14200,15500;0;"
        "0;0,21.5,-15,20.5,-20,0.5,21.5,-18,20.5,-16,1,22,-20,23,-20\n";
    ASSERT_TRUE(parseData(dataText(130, rows)));
    ASSERT_TRUE(parseNames(namesText(130, "id_a10;a10;strike;A-10\nid_short;short;fighter;S\nid_f111;f_111a;strike;F\n")));

    // The same object is used for every load below without being cleared, so a zero expected later
    // also shows that the figures of the previous vehicle were wiped.
    FM::VehicleInfo info;
    FM::loadVehicleData(&info, "id_a10");
    EXPECT_EQ(info.name, "id_a10");
    // Empty mass plus full fuel: 11520 + 4853 = 16373 kg. The load factors divide the overload
    // limits by 16373 * 9.81 / 2 = 80309.57 and keep one decimal, so -220000 gives -2.7.
    EXPECT_FLOAT_EQ(info.totalMass, 16373);
    EXPECT_FLOAT_EQ(info.maxLoadFactor, 9.3f);   // 750000 / 80309.57
    EXPECT_FLOAT_EQ(info.minLoadFactor, -2.7f);
    // Combat flaps of 20 percent are 0.2 on the curve, before its first point at 0.33, so that
    // point's 740 holds. Landing flaps are read at 1, where 370.4 becomes a whole 370.
    EXPECT_FLOAT_EQ(info.critCombatFlapsSpeed, 740);
    EXPECT_FLOAT_EQ(info.critLandingFlapsSpeed, 370);
    EXPECT_FLOAT_EQ(info.critAoa[1], -16);
    EXPECT_FLOAT_EQ(info.critAoa[3], -15);

    // No empty mass: no masses or load factors, but flap speeds and angles.
    FM::loadVehicleData(&info, "id_short");
    EXPECT_FLOAT_EQ(info.totalMass, 0);
    // The row does give 500 kg of fuel, but without an empty mass the fuel is reported as 0 as
    // well.
    EXPECT_FLOAT_EQ(info.maxFuelMass, 0);
    EXPECT_FLOAT_EQ(info.maxLoadFactor, 0);
    EXPECT_FLOAT_EQ(info.critTakeoffFlapsSpeed, 340);  // beyond the curve the last limit holds
    EXPECT_FLOAT_EQ(info.critLandingFlapsSpeed, 340);
    EXPECT_FLOAT_EQ(info.critAoa[0], 15);
    EXPECT_FLOAT_EQ(info.critAoa[1], -10);
    // The row lists only two angles. They fill the first two places and the others are 0, not the
    // 23.5 left from the vehicle before.
    EXPECT_FLOAT_EQ(info.critAoa[2], 0);

    FM::loadVehicleData(&info, "id_f111");
    EXPECT_FLOAT_EQ(info.wingSpan, 19.2f);
    EXPECT_FLOAT_EQ(info.wingSpanSwept, 9.7f);
    // The first sweep group gives the normal angles and the last one the swept angles; the group
    // at 0.5 is used for neither.
    EXPECT_EQ(std::vector<float>(info.critAoa, info.critAoa + 4), (std::vector<float>{21.5f, -15, 20.5f, -20}));
    EXPECT_EQ(std::vector<float>(info.critAoaSwept, info.critAoaSwept + 4), (std::vector<float>{22, -20, 23, -20}));
    // Takeoff flaps of 60 percent lie between the points 0.33 with 611 and 1 with 555: 611 - 56 *
    // 0.27 / 0.67 = 588.4, given as 588.
    EXPECT_FLOAT_EQ(info.critTakeoffFlapsSpeed, 588);

    // Taken before the unknown name is looked up, because a lookup with operator[] on a map would
    // insert an empty entry and the tables would grow with every unknown vehicle.
    const size_t nameCount = FM::names().size(), rowCount = FM::data().size();
    FM::loadVehicleData(&info, "nobody");
    EXPECT_EQ(info.name, "nobody");
    EXPECT_FLOAT_EQ(info.length, 0);
    EXPECT_EQ(FM::tables().name("nobody").classCode, 0u);
    EXPECT_EQ(FM::names().size(), nameCount) << "an unknown name never grows the tables";
    EXPECT_EQ(FM::data().size(), rowCount);

    // A null target has to be tolerated. There is nothing to compare, so the check is simply that
    // the call returns.
    FM::loadVehicleData(nullptr, "id_a10");
}

// The current vehicle keeps its own fmData and fmInfo, which are brought in line with the tables
// by refreshCurrentVehicle. After a change of tables it has to be called again, as the second half
// does.
TEST_F(FMTables, RefreshFollowsTheTablesInUse) {
    currentVehicle.typeName = "p-51d-5";
    FM::refreshCurrentVehicle();
    EXPECT_FLOAT_EQ(currentVehicle.fmData.emptyMass, 3714);
    EXPECT_EQ(currentVehicle.fmInfo.name, "p-51d-5");

    // The generated tables hold only v0 to v129 and fm0 to fm129, so p-51d-5 is gone from both.
    // The refresh must replace the old 3714 kg with an empty row instead of keeping it.
    ASSERT_TRUE(parseData(dataText(130)));
    ASSERT_TRUE(parseNames(namesText(130)));
    FM::refreshCurrentVehicle();
    EXPECT_FLOAT_EQ(currentVehicle.fmData.emptyMass, 0) << "a vehicle missing from the new tables has an empty row";
}

// Each class code is a single bit. A code with no bit, two bits (3) or an unknown bit (64) is
// named "fighter", and unknown words map back to 1 in the same way. The words are case-sensitive,
// so "Bomber" gives 1 and not 4.
TEST(VehicleClasses, NamesAndCodes) {
    EXPECT_STREQ(Vehicle::getTypeName(2), "strike");
    EXPECT_STREQ(Vehicle::getTypeName(8), "helicopter");
    EXPECT_STREQ(Vehicle::getTypeName(16), "ground");
    EXPECT_STREQ(Vehicle::getTypeName(32), "ship");
    for (uint32_t code : {0u, 3u, 64u}) EXPECT_STREQ(Vehicle::getTypeName(code), "fighter");
    EXPECT_EQ(Vehicle::typeFromName("bomber"), 4u);
    EXPECT_EQ(Vehicle::typeFromName("Bomber"), 1u);
    EXPECT_EQ(Vehicle::typeFromName(""), 1u);
}

}  // namespace
