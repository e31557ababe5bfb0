/*
 * Turns key patterns with "%d" into the key text of one value counter, and passes on alert sound
 * events. The style derived from a key must be given to the builder, as it decides the numbering.
 * Entered alerts meet in one atomic flag.
 */
#include "indicators/IndicatorDetail.h"

#include <atomic>
#include <cstdio>

#include "indicators/Indicator.h"
#include "indicators/IndicatorPorts.h"
#include "indicators/IndicatorRegistry.h"

int keyIndexStyleOf(const std::string& key) {
    const size_t pos = key.find("%d");
    if (pos == std::string::npos) return 0;
    const bool blankBefore = pos > 0 && key[pos - 1] == ' ';
    const char after = pos + 2 < key.size() ? key[pos + 2] : '\0';
    // "gear %d" gives 1 (counted from one); "eng%d" gives -1, where counter 0 has no number.
    return (blankBefore || after == '_' || after == ',') ? 1 : -1;
}

// `out` must hold kKeyTextSize bytes; longer text is cut.
size_t buildIndexedKey(char* out, const std::string& key, int style, unsigned c) {
    constexpr size_t cap = kKeyTextSize - 1;
    size_t n = 0;
    char number[16];
    int numberLen = 0;
    if (style == 1)
        numberLen = std::snprintf(number, sizeof number, "%u", c + 1);
    else if (c > 0)
        numberLen = std::snprintf(number, sizeof number, "%u", c);
    bool numberPlaced = false;
    for (size_t i = 0; i < key.size() && n < cap; ++i) {
        const char ch = key[i];
        if (ch == '%' && i + 1 < key.size()) {
            const char next = key[i + 1];
            // Only the first "%d" is replaced: "eng%d" becomes "eng", then "eng1".
            if (next == 'd' && !numberPlaced && style != 0) {
                for (int j = 0; j < numberLen && n < cap; ++j) out[n++] = number[j];
                numberPlaced = true;
                ++i;
                continue;
            }
            if (next == '%') {
                out[n++] = '%';
                ++i;
                continue;
            }
        }
        out[n++] = ch;
    }
    out[n] = '\0';
    return n;
}

void endAlertSoundLoop(uint32_t soundId) {
    indicatorPorts.finishSoundLoop(soundId);
}

namespace {
std::atomic<bool> alertEntered{false};
}  // namespace

void alertSoundEntered(uint32_t soundId) {
    if (soundId != kNoSound) alertEntered.store(true);
}

// Reading and clearing in one step loses no alert entered meanwhile; several entries count once.
bool takeAlertEntered() { return alertEntered.exchange(false); }
