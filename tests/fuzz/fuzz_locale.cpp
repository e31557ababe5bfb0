// Locale folder files on arbitrary text: the Translation reader (which fills
// the live text tables) and the Description file.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "locale/Locale.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        fuzzsupport::quietLog();
        Locale::applyBuiltinEnglish();
        return true;
    }();
    (void)ready;
    const std::string text(reinterpret_cast<const char*>(data), size);

    if (Locale::parseTranslation(text.c_str())) {
        // Every label the overlay draws is still there.
        if (Locale::text(Locale::SecOsdIndicators).size() < Locale::osdLabelsEnglish.size()) std::abort();
    }
    for (size_t pos = text.find('"'); pos != std::string::npos && pos < 64; pos = text.find('"', pos + 1)) {
        size_t at = pos + 1;
        Locale::parseQuotedString(text, at);
        if (at > text.size()) std::abort();
    }

    Locale::Entry entry;
    if (Locale::parseDescription(entry, text.data(), text.size())) {
        if (entry.language.empty()) std::abort();
        if (!entry.osd_font_url.empty() && entry.osd_font_url.compare(0, 8, "https://") != 0) std::abort();
    }
    return 0;
}
