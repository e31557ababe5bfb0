/*
 * Creates the live settings record on first use and judges overlay font names by their text alone.
 */
#include "settings/Settings.h"
#include "settings/LiveRecord.h"

namespace settingsdoor::live {

Settings& record() {
    static Settings* const made = new Settings{};
    return *made;
}

}  // namespace settingsdoor::live

namespace {

bool plainFontName(std::string_view name) {
    if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\') return false;
    return true;
}

}  // namespace

bool fontChoiceNameAllowed(std::string_view name) {
    constexpr std::string_view kFolder = "Fonts/";
    // One prefix goes: "Fonts/" leaves an empty name and "Fonts/a/b" leaves "a/b", both refused.
    if (name.substr(0, kFolder.size()) == kFolder) name.remove_prefix(kFolder.size());
    return plainFontName(name);
}
