// Flight-model tables on arbitrary text: the names and data files, their list
// cells and the version file. A table is replaced whole or not at all.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "vehicle/FMDatabase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = fuzzsupport::quietLog();
    (void)quiet;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // Small texts would always fail the row minimum: repeat the rows so that
    // whole tables get built too.
    std::string table(text);
    const size_t header = table.find('\n');
    if (header != std::string::npos && size < 4096) {
        const std::string rows = table.substr(header + 1);
        for (int i = 0; i < 130 && !rows.empty(); ++i) table += rows;
    }

    const size_t namesBefore = FM::names().size(), rowsBefore = FM::data().size();
    if (!FM::parseNames(table.data(), table.size()) && FM::names().size() != namesBefore) std::abort();
    if (!FM::parseData(table.data(), table.size()) && FM::data().size() != rowsBefore) std::abort();
    int derived = 0;
    for (const auto& [name, entry] : FM::names()) {
        FM::VehicleInfo info;
        FM::loadVehicleData(&info, name);
        if (++derived == 8) break;
    }
    for (const auto& [name, row] : FM::data()) {
        if (row.critFlapsSpeed.size() % 2 != 0) std::abort();
    }

    FM::parseFloatList(text);
    FM::Version db, game;
    FM::parseVersionText(text, db, game);
    return 0;
}
