// Configuration reader on arbitrary text, checked against properties every
// table must have.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/Cfg.h"

// Parses each input once into a fresh table and aborts when the result breaks a rule: success must
// leave at least one section and failure none, while empty sections and empty values pass.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    CfgSections table;
    bool ok = CfgText::parseText(table, text.c_str());
    if (ok != !table.empty()) std::abort();
    for (const auto& [name, section] : table) {
        if (name.empty() || name.size() > 255) std::abort();
        for (const auto& [key, value] : section) {
            if (key.empty() || key.size() > 255 || value.size() > 1048575) std::abort();
        }
    }
    return 0;
}
