/*
 * Answers two font questions by listing all fonts fontconfig knows and filtering the list by hand.
 * Each call loads its own configuration, copies the strings it wants out of the font set and then
 * frees everything, so no state is shared between calls and the results outlive fontconfig's data.
 */
#include "platform/Fonts.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <vector>

namespace Win32 {

namespace {

// Compares byte by byte; an empty prefix matches every text. The casts matter because std::tolower
// is undefined for negative char values, which bytes above 127 can be.
bool startsWithNoCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

}  // namespace

std::string findFontFile(const std::string& name) {
    // A configuration of our own, released at the end, so that nothing of
    // fontconfig stays allocated between the rare calls.
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return {};
    FcPattern* pattern = FcPatternCreate();
    // Names the properties each listed font carries; the empty pattern itself restricts nothing.
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FULLNAME, FC_FILE, nullptr);
    FcFontSet* fonts = pattern && objects ? FcFontList(config, pattern, objects) : nullptr;
    struct Match {
        std::string label;
        std::string file;
    };
    std::vector<Match> matches;
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
        FcChar8* file = nullptr;
        if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch || !file) continue;
        // The full name is tried first and the family only if that does not match, so a font adds
        // at most one entry.
        for (const char* key : {FC_FULLNAME, FC_FAMILY}) {
            FcChar8* label = nullptr;
            if (FcPatternGetString(fonts->fonts[i], key, 0, &label) != FcResultMatch || !label) continue;
            const std::string text = reinterpret_cast<const char*>(label);
            if (startsWithNoCase(text, name)) {
                matches.push_back({text, reinterpret_cast<const char*>(file)});
                break;
            }
        }
    }
    // The file and label pointers belong to the font set, which is why the matches hold copies.
    if (fonts) FcFontSetDestroy(fonts);
    if (objects) FcObjectSetDestroy(objects);
    if (pattern) FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    if (matches.empty()) return {};
    // Shortest label first, then byte order of the label, then of the path, so the choice does not
    // depend on listing order. For "Arial", the label "Arial" with 5 characters beats "Arial Bold"
    // with 10.
    const auto best = std::min_element(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
        return a.label.size() != b.label.size() ? a.label.size() < b.label.size()
                                                : (a.label != b.label ? a.label < b.label : a.file < b.file);
    });
    return best->file;
}

std::vector<std::string> listTrueTypeFonts() {
    std::vector<std::string> names;
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return names;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FULLNAME, FC_FILE, FC_WEIGHT, FC_SLANT, nullptr);
    FcFontSet* fonts = pattern && objects ? FcFontList(config, pattern, objects) : nullptr;
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
        FcPattern* font = fonts->fonts[i];
        FcChar8* file = nullptr;
        FcChar8* full = nullptr;
        int weight = 0, slant = 0;
        if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !file) continue;
        if (FcPatternGetString(font, FC_FULLNAME, 0, &full) != FcResultMatch || !full || !*full) continue;
        // A font whose weight cannot be read is dropped, while the next test lets one without a
        // slant pass as upright.
        if (FcPatternGetInteger(font, FC_WEIGHT, 0, &weight) != FcResultMatch || weight != FC_WEIGHT_REGULAR) continue;
        if (FcPatternGetInteger(font, FC_SLANT, 0, &slant) == FcResultMatch && slant != FC_SLANT_ROMAN) continue;
        const std::string path = reinterpret_cast<const char*>(file);
        // The search respects case, so a path ending in ".TTF" is left out.
        if (path.find(".ttf") == std::string::npos) continue;
        names.emplace_back(reinterpret_cast<const char*>(full));
    }
    if (fonts) FcFontSetDestroy(fonts);
    if (objects) FcObjectSetDestroy(objects);
    if (pattern) FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    // std::unique removes only neighbouring duplicates, so the names have to be sorted first.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

}  // namespace Win32
