/*
 * Loads vehicle name and flight-model tables from CSV, publishes them as snapshots and derives a
 * vehicle's limits from them. Parsing fills a local table, and only a complete success is
 * published, so a failed load of one table leaves the one in use alone. Loading a whole database
 * tries the folder first when asked, falls back to the program's own resources, and then stores
 * the versions in the settings. Lookups go from a vehicle id through the names table to an fmName,
 * and from there to a data row. A caller that needs both tables to match, or keeps references into
 * them, holds one Tables value for the whole time.
 */
#include "vehicle/FMDatabase.h"
#include "core/Lock.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>

#include "core/AppState.h"
#include "core/Files.h"
#include "core/Log.h"
#include "core/LogLimit.h"
#include "core/Published.h"
#include "core/Resources.h"
#include "core/Status.h"
#include "core/Util.h"
#include "settings/Settings.h"
#include "settings/SettingsDoor.h"
#include "vehicle/FMCsv.h"
#include "vehicle/Vehicle.h"

namespace FM {

namespace {

// The tables in use. Each replacement puts new tables in place; a published
// table is never changed, so a reader needs no lock while it looks into it.
// Never destroyed: a thread still running at exit may read it.
Published<Tables>& inUse() {
    // Built on first use, and C++ makes that initialization safe across threads. It starts with
    // empty tables instead of null pointers, so lookups work before anything is loaded.
    static Published<Tables>* const made = [] {
        auto* p = new Published<Tables>;
        p->publish(std::make_shared<const Tables>(
            Tables{std::make_shared<const NameTable>(), std::make_shared<const DataTable>(), 0}));
        return p;
    }();
    return *made;
}
Mutex<LockRank::FmReplace> replaceMutex;  // one replacement at a time; taken before inUse's lock
// The parsed built-in tables, kept after the first successful load so that later fallbacks need no
// parsing. Its data pointer is null until then, which serves as the "not loaded" mark.
Tables builtin;

// Puts a new names table, data table, or both in place; null keeps the one
// in use.
void publish(std::shared_ptr<const NameTable> names, std::shared_ptr<const DataTable> data) {
    // The lock covers the whole read, change and publish. Without it, two replacements could start
    // from the same pair, and the later one would undo the other's table.
    std::lock_guard lock(replaceMutex);
    Tables next = *inUse().get();
    if (names) next.names = std::move(names);
    if (data) next.data = std::move(data);
    inUse().publish(std::make_shared<const Tables>(std::move(next)));
}

// Header names of the names file, in the order the parser reads them.
enum NameColumn : size_t { NName, NFmName, NType, NEnglish };
// An entry's position must equal its NameColumn value, because Reader::cell takes an index into
// this list and not a file column.
const std::vector<std::string_view> nameColumns = {"Name", "FmName", "Type", "English"};

// The values index dataColumns, so a new column has to be inserted at the same place in both.
enum DataColumn : size_t {
    DName,
    DLength,
    DWingSpan,
    DWingArea,
    DEmptyMass,
    DMaxFuelMass,
    DCritAirSpd,
    DCritAirSpdMach,
    DCritGearSpd,
    DCombatFlaps,
    DTakeoffFlaps,
    DCritFlapsSpd,
    DCritWingOverload,
    DNumEngines,
    DRPM,
    DMaxNitro,
    DNitroConsum,
    DCritAoA,
};
const std::vector<std::string_view> dataColumns = {
    "Name",        "Length",        "WingSpan",         "WingArea",   "EmptyMass", "MaxFuelMass",
    "CritAirSpd",  "CritAirSpdMach", "CritGearSpd",     "CombatFlaps", "TakeoffFlaps", "CritFlapsSpd",
    "CritWingOverload", "NumEngines", "RPM",            "MaxNitro",   "NitroConsum", "CritAoA"};

// A variable-sweep column fills two scalars: one number (or up to three) is
// the fixed-wing value; four or more are (sweep, value) pairs whose first and
// last values are the two ends of the sweep.
void splitSweep(const std::vector<float>& list, float& first, float& swept) {
    // The pairs {20, 30, 60, 25} give first 30 and swept 25; {30} gives 30 and 0. A swept value of
    // 0 thus marks a fixed wing, which loadVehicleData tests on the wing span.
    first = 0.0f;
    swept = 0.0f;
    if (list.empty()) return;
    if (list.size() <= 3) {
        first = list[0];
    } else {
        first = list[1];
        swept = list.back();
    }
}

// The list columns must have the shapes their readers walk: whole pairs,
// groups of three or five. Returns the name of the first column that does not.
const char* malformedColumn(const std::vector<float>& wingSpan, const std::vector<float>& wingArea,
                            const std::vector<float>& speed, const std::vector<float>& mach, const VehicleData& d) {
    // Up to three numbers pass because splitSweep then reads only the first; from four on an odd
    // count would break the pairing.
    auto sweepPairs = [](const std::vector<float>& v) { return v.size() <= 3 || v.size() % 2 == 0; };
    if (!sweepPairs(wingSpan)) return "WingSpan";
    if (!sweepPairs(wingArea)) return "WingArea";
    if (!sweepPairs(speed)) return "CritAirSpd";
    if (!sweepPairs(mach)) return "CritAirSpdMach";
    if (d.critFlapsSpeed.size() % 2 != 0) return "CritFlapsSpd";
    const size_t g = d.critWingOverload.size();
    // Two numbers are one plain pair of limits. Otherwise at least two groups of three are needed,
    // one for each end of the sweep, since loadVehicleData reads the first and the last group.
    if (!(g == 0 || g == 2 || (g >= 6 && g % 3 == 0))) return "CritWingOverload";
    const size_t a = d.critAoa.size();
    // Two or four numbers belong to a fixed wing. Longer lists are at least two groups of five, of
    // which loadVehicleData takes the last four numbers of the first and last group.
    if (!(a == 0 || a == 2 || a == 4 || (a >= 10 && a % 5 == 0))) return "CritAoA";
    return nullptr;
}

// Rounds half away from zero.
float roundOneDecimal(float x) { return static_cast<float>(std::round(static_cast<double>(x) * 10.0)) * 0.1f; }

}  // namespace

Tables tables() {
    // Tables and version come from one call, so the generation stamped on the copy belongs to
    // these very tables.
    auto [copy, version] = inUse().getVersioned();
    Tables t = *copy;
    t.generation = version;
    return t;
}

uint64_t tablesGeneration() { return inUse().version(); }

const NameTable& names() { return *tables().names; }
const DataTable& data() { return *tables().data; }

// An unknown id gives a shared empty entry instead of an error, so the result can go straight into
// row(). A found entry is a reference into the table and lasts as long as something holds that
// table.
const NameEntry& Tables::name(const std::string& vehicleId) const {
    static const NameEntry empty;
    auto it = names->find(vehicleId);
    return it == names->end() ? empty : it->second;
}

const VehicleData& Tables::row(const std::string& fmName) const {
    static const VehicleData empty;
    auto it = data->find(fmName);
    return it == data->end() ? empty : it->second;
}

// Reads a comma-separated list, keeping each number at its position: "1,,2" gives {1, 0, 2}, since
// an unreadable item counts as 0. A comma at the very end adds nothing, so "1,2," gives two
// numbers. Reading stops at the first item not followed by a comma, so "1 2" gives only {1}. A
// cell of blanks gives {0}, an empty one an empty list.
std::vector<float> parseFloatList(std::string_view cell) {
    std::vector<float> out;
    const char* p = cell.data();
    const char* end = p + cell.size();
    if (!p) return out;
    auto isBlank = [](char c) { return static_cast<unsigned char>(c) >= 1 && static_cast<unsigned char>(c) <= 32; };
    for (;;) {
        if (p == end) break;
        while (p != end && isBlank(*p)) ++p;
        // Decimal or exponent form only; a number that is not finite reads as 0.
        const char* start = p;
        // from_chars accepts no leading plus, so it is skipped here.
        if (p != end && *p == '+') ++p;
        float v = 0.0f;
        auto res = std::from_chars(p, end, v, std::chars_format::general);
        if (res.ec == std::errc() || res.ec == std::errc::result_out_of_range) {
            out.push_back(res.ec == std::errc() && std::isfinite(v) ? v : 0.0f);
            p = res.ptr;
        } else {
            out.push_back(0.0f);
            // Goes back before a skipped plus, so the comma test below sees the unread character
            // and ends the list there.
            p = start;
        }
        while (p != end && isBlank(*p)) ++p;
        if (p != end && *p == ',') {
            ++p;
            continue;
        }
        break;
    }
    return out;
}

std::vector<float> parseFloatList(const char* cell) {
    if (!cell) return {};
    return parseFloatList(std::string_view(cell));
}

bool parseNames(const char* text, size_t length, NameTable& table) {
    // Rows from an earlier use would otherwise count towards the minimum size. After a false
    // result the table may be partly filled and must not be used.
    table.clear();
    try {
        FMCsv::Reader reader("fm_name", text, length);
        reader.readHeader(nameColumns);
        while (reader.readRow()) {
            // A repeated Name reuses the entry, and all its fields are assigned again, so the last
            // row wins.
            NameEntry& e = table[std::string(reader.cell(NName))];
            e.fmName.assign(reader.cell(NFmName));
            e.type.assign(reader.cell(NType));
            e.classCode = Vehicle::typeFromName(e.type);
            std::string_view english = reader.cell(NEnglish);
            e.displayName.assign(english.empty() ? reader.cell(NFmName) : english);
        }
    } catch (const std::exception& ex) {
        logPrintf("ERROR: CSV: %s\n", ex.what());
        return false;
    }
    // A text that parses without error but holds too few rows is still refused, which keeps a
    // cut-off file from replacing a full table.
    if (table.size() < minTableRows) {
        logPrintf("ERROR: FM_NAME file size: %u\n", static_cast<unsigned>(table.size()));
        return false;
    }
    return true;
}

bool parseNames(const char* text, size_t length) {
    NameTable table;
    if (!parseNames(text, length, table)) return false;
    publish(std::make_shared<const NameTable>(std::move(table)), nullptr);
    logPrintf("INFO: FM: FM Names Updated\n");
    return true;
}

bool parseData(const char* text, size_t length) {
    DataTable table;
    if (!parseData(text, length, table)) return false;
    publish(nullptr, std::make_shared<const DataTable>(std::move(table)));
    logPrintf("INFO: FM: FM Data Updated\n");
    return true;
}

// Both tables go in with one publish, so a reader cannot get the new names together with the old
// data.
void installTables(NameTable&& namesTable, DataTable&& dataTable) {
    publish(std::make_shared<const NameTable>(std::move(namesTable)),
            std::make_shared<const DataTable>(std::move(dataTable)));
    logPrintf("INFO: FM: FM Names Updated\n");
    logPrintf("INFO: FM: FM Data Updated\n");
}

bool parseData(const char* text, size_t length, DataTable& table) {
    table.clear();
    // One table may hold thousands of bad rows: the first of each kind is
    // written, the rest counted when the table is done.
    LogLimit skippedRows;
    // Flushes on each way out, the error return included. It is declared after skippedRows and so
    // destroyed before it, while the limit still exists.
    struct FlushAtEnd {
        LogLimit& limit;
        ~FlushAtEnd() { limit.flush(); }
    } flushAtEnd{skippedRows};
    try {
        FMCsv::Reader reader("fm_data", text, length);
        reader.readHeader(dataColumns);
        while (reader.readRow()) {
            VehicleData d;
            // A bad scalar cell throws and ends the whole parse, whereas a list of the wrong shape
            // further down costs only its own row.
            d.length = reader.floatCell(DLength);
            d.emptyMass = reader.floatCell(DEmptyMass);
            d.maxFuelMass = reader.floatCell(DMaxFuelMass);
            d.critGearSpeed = reader.floatCell(DCritGearSpd);
            d.maxNitro = reader.floatCell(DMaxNitro);
            d.nitroConsumption = reader.floatCell(DNitroConsum);
            d.combatFlaps = reader.intCell(DCombatFlaps);
            d.takeoffFlaps = reader.intCell(DTakeoffFlaps);
            d.numEngines = reader.intCell(DNumEngines);

            const std::vector<float> span = parseFloatList(reader.cell(DWingSpan));
            const std::vector<float> area = parseFloatList(reader.cell(DWingArea));
            std::vector<float> speed = parseFloatList(reader.cell(DCritAirSpd));
            std::vector<float> mach = parseFloatList(reader.cell(DCritAirSpdMach));
            d.critAoa = parseFloatList(reader.cell(DCritAoA));
            d.critFlapsSpeed = parseFloatList(reader.cell(DCritFlapsSpd));
            d.critWingOverload = parseFloatList(reader.cell(DCritWingOverload));
            d.rpm = parseFloatList(reader.cell(DRPM));
            // Has to come before the lists are split and stored, because later readers index into
            // them by these shapes without checking again.
            if (const char* column = malformedColumn(span, area, speed, mach, d)) {
                char reason[96];
                std::snprintf(reason, sizeof reason, "WARNING: FM: Row skipped, malformed %s", column);
                skippedRows.print(reason, "%s: %.*s\n", reason,
                                  static_cast<int>(std::min<size_t>(reader.cell(DName).size(), 64)),
                                  reader.cell(DName).data());
                continue;
            }
            splitSweep(span, d.wingSpan, d.wingSpanSwept);
            splitSweep(area, d.wingArea, d.wingAreaSwept);
            splitSweep(speed, d.critSpeed, d.critSpeedSwept);
            splitSweep(mach, d.critMach, d.critMachSwept);
            // The full curve is kept only when there are at least two pairs. The move empties the
            // list, so splitSweep must have read it before.
            if (speed.size() >= 4) d.critSpeedCurve = std::move(speed);
            if (mach.size() >= 4) d.critMachCurve = std::move(mach);
            // A repeated Name replaces the earlier row.
            table[std::string(reader.cell(DName))] = std::move(d);
        }
    } catch (const std::exception& ex) {
        logPrintf("ERROR: CSV: %s\n", ex.what());
        return false;
    }
    return table.size() >= minTableRows;
}

bool readNames(const std::string& path, NameTable& table) {
    std::string text;
    if (!Util::readFile(text, path, maxCsvBytes)) {
        logPrintf("ERROR: FM: Invalid File: %s\n", path.c_str());
        return false;
    }
    return parseNames(text.data(), text.size(), table);
}

bool readData(const std::string& path, DataTable& table) {
    std::string text;
    if (!Util::readFile(text, path, maxCsvBytes)) {
        logPrintf("ERROR: FM: Invalid File: %s\n", path.c_str());
        return false;
    }
    return parseData(text.data(), text.size(), table);
}

// Publishes the names alone; if reading fails, the names in use stay.
bool loadNames(const std::string& path) {
    NameTable table;
    if (!readNames(path, table)) return false;
    publish(std::make_shared<const NameTable>(std::move(table)), nullptr);
    logPrintf("INFO: FM: FM Names Updated\n");
    return true;
}

bool loadData(const std::string& path) {
    DataTable table;
    if (!readData(path, table)) return false;
    publish(nullptr, std::make_shared<const DataTable>(std::move(table)));
    logPrintf("INFO: FM: FM Data Updated\n");
    return true;
}

bool parseVersionText(std::string_view text, Version& db, Version& game) {
    db = {0, 0, 0, 0};
    game = {0, 0, 0, 0};
    if (text.size() > maxVersionBytes) return false;
    // sscanf needs a terminating NUL, which a string_view does not promise.
    std::string copy(text);
    int n = std::sscanf(copy.c_str(), "%u.%u.%u.%u\n%u.%u.%u.%u", &db[0], &db[1], &db[2], &db[3], &game[0], &game[1],
                        &game[2], &game[3]);
    if (n < 4) {
        db = {0, 0, 0, 0};
        game = {0, 0, 0, 0};
        return false;
    }
    return true;
}

bool readVersion(const std::string& path, Version& db, Version& game) {
    std::string text;
    if (!Util::readFile(text, path, maxVersionBytes)) {
        logPrintf("ERROR: FM: Invalid File: %s\n", path.c_str());
        return false;
    }
    // Parsed into locals so that the caller's versions stay as they were when the text is bad.
    Version d, g;
    if (!parseVersionText(text, d, g)) return false;
    db = d;
    game = g;
    logPrintf("INFO: FM: DB Version: %u.%u.%u.%u\nINFO: FM: Game version: %u.%u.%u.%u\n", db[0], db[1], db[2], db[3],
              game[0], game[1], game[2], game[3]);
    return true;
}

int compareVersions(const Version& a, const Version& b) {
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

std::string folderPath() { return baseDir + "/FM"; }

namespace {

// The tables loaded from the program's own copy; the versions they carry.
void loadBuiltinTables(Version& db, Version& game) {
    if (!builtin.data) {
        std::string_view n = resourceText(findResource("fm/fm_names_db.csv"));
        std::string_view d = resourceText(findResource("fm/fm_data_db.csv"));
        // The parse functions publish what they read, so tables() then returns the pair just
        // loaded. It is kept only if both succeed; otherwise builtin stays empty and the next call
        // tries again.
        if (parseNames(n.data(), n.size()) && parseData(d.data(), d.size())) builtin = tables();
    }
    if (builtin.data)
        publish(builtin.names, builtin.data);
    else
        publish(std::make_shared<const NameTable>(), std::make_shared<const DataTable>());
    db = builtinDbVersion;
    game = builtinGameVersion;
    logPrintf("INFO: FM: FM_DATA loaded from memory\n");
}

// The tables loaded from the folder when `useFolder` and it holds a newer
// set, else the program's own; whether the folder's were loaded.
bool loadTables(bool useFolder, Version& db, Version& game) {
    // On any failure db and game may already hold the folder's versions; loadBuiltinTables
    // overwrites them, so they describe the tables finally in use.
    if (!useFolder) {
        loadBuiltinTables(db, game);
        return false;
    }
    const std::string folder = folderPath() + "/";
    bool ok = isDirectory(folder) && readVersion(folder + "fm_version", db, game);
    // An equal version is turned down as well: the folder has to be strictly newer than the
    // built-in set.
    if (ok && compareVersions(builtinDbVersion, db) >= 0) {
        logPrintf("WARNING: FM: FM Version from FM Dir is OLD!\n");
        ok = false;
    }
    // The names are published before the data is read. If the data then fails, the fallback below
    // replaces both tables, so the folder's names do not stay paired with other data.
    if (ok) ok = loadNames(folder + "fm_names_db.csv") && loadData(folder + "fm_data_db.csv");
    if (!ok) {
        logPrintf("ERROR: FM: Couldn't load FM Data from FM Dir!\n");
        loadBuiltinTables(db, game);
        return false;
    }
    return true;
}

// Stores the versions of the tables in use, after they are loaded: the
// door's lock is held only to copy and commit the section as one.
void commitVersions(const Version& db, const Version& game) {
    const settingsdoor::Hold door;
    // Takes the whole section so that its other fields are committed back unchanged.
    Settings::VehicleInfo vi = settings().vehicle_info;
    std::copy(db.begin(), db.end(), vi.fm_db_version);
    std::copy(game.begin(), game.end(), vi.fm_game_version);
    settingsdoor::commit(door, &Settings::vehicle_info, std::move(vi), settingsdoor::Mark::Quiet);
}

}  // namespace

void loadBuiltin() {
    Version db, game;
    loadBuiltinTables(db, game);
    commitVersions(db, game);
}

bool loadDatabase(bool useFolder) {
    Version db, game;
    const bool fromFolder = loadTables(useFolder, db, game);
    commitVersions(db, game);
    return fromFolder;
}

bool toggleSource() {
    // The setting stores what was really loaded, not what was asked for: if the folder cannot be
    // used, it stays false and the next toggle tries the folder again.
    const bool result = loadDatabase(!settings().use_builded_fm_db);
    settingsdoor::commit(&Settings::use_builded_fm_db, result, settingsdoor::Mark::Quiet);
    return result;
}

// Fills info afresh from the tables in use. It is reset first, so nothing of a previous vehicle
// remains, and fields without usable data keep their defaults. An unknown id therefore leaves
// little more than the name.
void loadVehicleData(VehicleInfo* info, const std::string& vehicleId) {
    if (!info) return;
    *info = VehicleInfo{};
    info->name = vehicleId;
    // One snapshot serves both lookups and keeps row valid to the end, even if the tables are
    // replaced meanwhile.
    const Tables t = tables();
    const VehicleData& row = t.row(t.name(vehicleId).fmName);

    info->length = row.length;
    info->wingSpan = row.wingSpan;
    info->wingSpanSwept = row.wingSpanSwept;
    info->wingArea = row.wingArea;
    info->wingAreaSwept = row.wingAreaSwept;

    // Without an empty mass there is no weight to divide by, so masses and load factors are left
    // at their defaults.
    if (row.emptyMass > 0.0f) {
        info->emptyMass = row.emptyMass;
        info->totalMass = row.emptyMass + row.maxFuelMass;
        info->maxFuelMass = row.maxFuelMass;
        const std::vector<float>& g = row.critWingOverload;
        const size_t n = g.size();
        // Half the weight with full fuel. Masses of 4000 and 1000 give 24525, so an overload value
        // of 245250 becomes a load factor of 10.
        const float w = (row.emptyMass + row.maxFuelMass) * 9.81f * 0.5f;
        if (w > 0.0f) {
            if (n == 2) {
                info->maxLoadFactor = roundOneDecimal(g[1] / w);
                info->minLoadFactor = roundOneDecimal(g[0] / w);
            } else if (n >= 6) {
                // The first number of each group of three is skipped. With six numbers the unswept
                // limits are g[1] and g[2], the swept ones g[4] and g[5].
                info->maxLoadFactor = roundOneDecimal(g[2] / w);
                info->minLoadFactor = roundOneDecimal(g[1] / w);
                info->maxLoadFactorSwept = roundOneDecimal(g[n - 1] / w);
                info->minLoadFactorSwept = roundOneDecimal(g[n - 2] / w);
            }
        }
    }

    info->critSpeed = row.critSpeed;
    info->critSpeedSwept = row.critSpeedSwept;
    info->critMach = row.critMach;
    info->critMachSwept = row.critMachSwept;
    info->critGearSpeed = row.critGearSpeed;

    if (row.critFlapsSpeed.size() >= 2) {
        // Whole pairs only: a trailing single number is ignored.
        std::vector<float> curve(row.critFlapsSpeed.begin(),
                                 row.critFlapsSpeed.begin() + static_cast<long>(row.critFlapsSpeed.size() & ~size_t(1)));
        const float lastX = curve[curve.size() - 2];
        // Scales the curve's last x to a percentage: 1.0 gives 100.
        const float full = 100.0f * lastX;
        // Converting a float outside the range of uint32_t is undefined, so such values become 0;
        // a NaN fails the comparisons and ends there too.
        const uint32_t fullPercent = full > 0.0f && full < 4.0e9f ? static_cast<uint32_t>(full) : 0u;
        // A flap setting of 0 means there is none, and the speed keeps its default.
        if (row.combatFlaps != 0)
            info->critCombatFlapsSpeed = static_cast<float>(interpolateCurve(curve, static_cast<uint32_t>(row.combatFlaps)));
        if (row.takeoffFlaps != 0)
            info->critTakeoffFlapsSpeed =
                static_cast<float>(interpolateCurve(curve, static_cast<uint32_t>(row.takeoffFlaps)));
        info->critLandingFlapsSpeed = static_cast<float>(interpolateCurve(curve, fullPercent));
    }

    const std::vector<float>& a = row.critAoa;
    const size_t n = a.size();
    // A swept span above 0 marks variable sweep. Ten numbers give a[1] to a[4] for the first end
    // and a[6] to a[9] for the last; a shorter list fills nothing in this case.
    if (row.wingSpanSwept > 0.0f) {
        if (n >= 10) {
            for (int i = 0; i < 4; ++i) {
                info->critAoa[i] = a[1 + i];
                info->critAoaSwept[i] = a[n - 4 + i];
            }
        }
    } else if (n == 4) {
        for (int i = 0; i < 4; ++i) info->critAoa[i] = a[i];
    } else if (n == 2) {
        // With two numbers only the first two limits are known; the other two keep their defaults.
        info->critAoa[0] = a[0];
        info->critAoa[1] = a[1];
    }
}

// Brings the current vehicle in line with the tables in use. The loading functions above do not
// call it, so it has to be called after a replacement for fmData and fmInfo to follow the new
// tables.
void refreshCurrentVehicle() {
    if (currentVehicle.typeName.empty()) return;
    const Tables t = tables();
    currentVehicle.fmData = t.row(t.name(currentVehicle.typeName).fmName);
    loadVehicleData(&currentVehicle.fmInfo, currentVehicle.typeName);
}

}  // namespace FM
