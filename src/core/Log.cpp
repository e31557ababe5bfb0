#include "core/Log.h"
#include "core/Lock.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>

#include <unistd.h>

#include <stb/stb_sprintf.h>

#include "core/FileDoor.h"
#include "core/Util.h"

namespace {
Mutex<LockRank::Log>& logMutex() {
    static Mutex<LockRank::Log> m;
    return m;
}
FILE* logFile = nullptr;  // null: standard error
size_t logFileBytes = 0;  // written to logFile since it was opened or turned over

// A line that would take the file past this starts it again, empty, with a
// line that says so.
constexpr size_t kLogFileLimit = size_t(16) << 20;
constexpr char kTurnedOver[] = "INFO: Log: The log reached 16 MiB and starts again\n";

constexpr size_t kLineMax = 4096;

// One log line under construction (used under the log mutex). The format's
// own text goes in as it is; the text of %s and %c arguments comes from
// anywhere, so everything a reader could take for a line break or a
// terminal command is escaped and it can never start a line of its own.
// One byte is always kept free for the line's newline.
struct Line {
    char text[kLineMax];
    size_t used = 0;
    bool cut = false;
    // Text shown for the last argument; the line end may use its newline.
    size_t argStart = 0, argEnd = 0;

    static constexpr size_t kRoom = kLineMax - 2;  // newline and terminator

    void raw(const char* s, size_t n) {
        if (cut) return;
        const size_t room = kRoom - used;
        if (n > room) {
            n = room;
            cut = true;
        }
        std::memcpy(text + used, s, n);
        used += n;
    }
    // Appends a unit that must not be split: a character or an escape.
    void whole(const char* s, size_t n) {
        if (n > kRoom - used) {
            cut = true;
            return;
        }
        std::memcpy(text + used, s, n);
        used += n;
    }
    void escaped(const char* s, size_t n) {
        const auto* u = reinterpret_cast<const unsigned char*>(s);
        for (size_t i = 0; i < n && !cut;) {
            const unsigned char c = u[i];
            if (c >= 0x20 && c < 0x7F) {
                whole(s + i, 1);
                ++i;
                continue;
            }
            char e[8] = {'\\', 0};
            size_t len = 2;
            const size_t seq = c >= 0x80 ? Util::utf8SequenceLength(u + i, n - i) : 0;
            if (seq) {
                // C1 controls (U+0080..U+009F) and the line and paragraph
                // separators end a line for some readers.
                const bool c1 = c == 0xC2 && u[i + 1] <= 0x9F;
                const bool separator = c == 0xE2 && u[i + 1] == 0x80 && (u[i + 2] == 0xA8 || u[i + 2] == 0xA9);
                if (!c1 && !separator) {
                    whole(s + i, seq);
                    i += seq;
                    continue;
                }
                const unsigned cp = c1 ? u[i + 1] : 0x2000u | (u[i + 2] - 0x80u);
                len = static_cast<size_t>(stbsp_snprintf(e + 1, 7, "u%04X", cp)) + 1;
                i += seq;
            } else {
                switch (c) {
                case '\n': e[1] = 'n'; break;
                case '\r': e[1] = 'r'; break;
                case '\t': e[1] = 't'; break;
                default:  // other controls, DEL and bytes of no whole character
                    stbsp_snprintf(e + 1, 4, "x%02X", c);
                    len = 4;
                    break;
                }
                ++i;
            }
            whole(e, len);
        }
    }
};

Line line;
char argText[kLineMax];

// What stayed of a formatted argument: the formatter reports the full length.
size_t shown(int length) {
    return length < 0 ? 0 : static_cast<size_t>(length) < kLineMax ? static_cast<size_t>(length) : kLineMax - 1;
}

// Formats `fmt` into `line`, one conversion at a time.
void formatLine(const char* fmt, va_list* ap) {
    line.used = 0;
    line.cut = false;
    line.argStart = line.argEnd = 0;
    const char* p = fmt;
    while (*p && !line.cut) {
        const char* percent = std::strchr(p, '%');
        if (!percent) {
            line.raw(p, std::strlen(p));
            break;
        }
        line.raw(p, static_cast<size_t>(percent - p));
        p = percent + 1;
        if (*p == '%') {
            line.raw("%", 1);
            ++p;
            continue;
        }
        // The conversion rebuilt with '*' replaced by the numbers taken.
        char oneConv[48];
        size_t n = 0;
        oneConv[n++] = '%';
        auto take = [&](char c) {
            if (n < sizeof oneConv - 2) oneConv[n++] = c;
        };
        while (*p && std::strchr("-+ #0'", *p)) take(*p++);
        for (int part = 0; part < 2; ++part) {
            if (part == 1) {
                if (*p != '.') break;
                take(*p++);
            }
            if (*p == '*') {
                ++p;
                char number[16];
                const int len = stbsp_snprintf(number, sizeof number, "%d", va_arg(*ap, int));
                for (int i = 0; i < len; ++i) take(number[i]);
            }
            while (*p >= '0' && *p <= '9') take(*p++);
        }
        int longs = 0;
        char size = 0;
        for (;; ++p) {
            if (*p == 'l') ++longs;
            else if (*p == 'h') {
            } else if (*p == 'z' || *p == 'j' || *p == 't' || *p == 'L') size = *p;
            else break;
            take(*p);
        }
        const char conv = *p;
        if (!conv) break;
        ++p;
        take(conv);
        oneConv[n] = 0;
        int len = 0;
        switch (conv) {
        case 'd':
        case 'i':
            if (size == 'z' || size == 't') len = stbsp_snprintf(argText, kLineMax, oneConv, va_arg(*ap, ptrdiff_t));
            else if (size == 'j') len = stbsp_snprintf(argText, kLineMax, oneConv, va_arg(*ap, intmax_t));
            else if (longs >= 2) len = stbsp_snprintf(argText, kLineMax, oneConv, va_arg(*ap, long long));
            else if (longs == 1) len = stbsp_snprintf(argText, kLineMax, oneConv, va_arg(*ap, long));
            else len = stbsp_snprintf(argText, kLineMax, oneConv, va_arg(*ap, int));
            break;
        case 'u':
        case 'x':
        case 'X':
        case 'o':
        case 'b':
        case 'B':
            if (size == 'z' || size == 't') len = stbsp_snprintf(argText, kLineMax, oneConv, va_arg(*ap, size_t));
            else if (size == 'j') len = stbsp_snprintf(argText, kLineMax, oneConv, va_arg(*ap, uintmax_t));
            else if (longs >= 2) len = stbsp_snprintf(argText, kLineMax, oneConv, va_arg(*ap, unsigned long long));
            else if (longs == 1) len = stbsp_snprintf(argText, kLineMax, oneConv, va_arg(*ap, unsigned long));
            else len = stbsp_snprintf(argText, kLineMax, oneConv, va_arg(*ap, unsigned));
            break;
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            if (size == 'L') len = stbsp_snprintf(argText, kLineMax, oneConv, static_cast<double>(va_arg(*ap, long double)));
            else len = stbsp_snprintf(argText, kLineMax, oneConv, va_arg(*ap, double));
            break;
        case 'p':
            len = stbsp_snprintf(argText, kLineMax, oneConv, va_arg(*ap, void*));
            break;
        case 'c':
        case 's': {
            if (conv == 'c') len = stbsp_snprintf(argText, kLineMax, oneConv, va_arg(*ap, int));
            else len = stbsp_snprintf(argText, kLineMax, oneConv, va_arg(*ap, const char*));
            line.argStart = line.used;
            line.escaped(argText, shown(len));
            line.argEnd = line.used;
            continue;
        }
        default:  // not a conversion this log writes: shown as written
            line.raw(oneConv, n);
            continue;
        }
        line.raw(argText, shown(len));
    }
}

// Every line ends with its newline: a cut one on a whole UTF-8 character,
// and an argument that ended the line may end it with its own newline.
void finishLine() {
    size_t& used = line.used;
    if (!line.cut && line.argEnd == used && used >= 2 && used - 2 >= line.argStart &&
        std::memcmp(line.text + used - 2, "\\n", 2) == 0) {
        line.text[used - 2] = '\n';
        used -= 1;
    }
    if (line.cut) {
        // Only the format's own text can be cut inside a character.
        size_t lead = used;
        while (lead > 0 && used - lead < 4 && (static_cast<unsigned char>(line.text[lead - 1]) & 0xC0) == 0x80) --lead;
        if (lead > 0) {
            const unsigned char c = static_cast<unsigned char>(line.text[lead - 1]);
            const size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            if (c >= 0xC0 && used - (lead - 1) < need) used = lead - 1;
        }
    }
    if (used == 0 || line.text[used - 1] != '\n') line.text[used++] = '\n';
    line.text[used] = 0;
}
}  // namespace

void logPrintf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    logVPrintf(fmt, ap);
    va_end(ap);
}

void logVPrintf(const char* fmt, va_list ap) {
    std::lock_guard lock(logMutex());
    va_list copy;
    va_copy(copy, ap);
    formatLine(fmt, &copy);
    va_end(copy);
    finishLine();
    FILE* out = logFile ? logFile : stderr;
    if (logFile) {
        if (logFileBytes + line.used > kLogFileLimit) {
            std::fflush(logFile);
            if (ftruncate(fileno(logFile), 0) == 0) {
                std::rewind(logFile);
                std::fwrite(kTurnedOver, 1, sizeof kTurnedOver - 1, logFile);
                logFileBytes = sizeof kTurnedOver - 1;
            }
        }
        logFileBytes += line.used;
    }
    std::fwrite(line.text, 1, line.used, out);
    std::fflush(out);
}

bool logOpenFile(const char* path) {
    FILE* f = FileDoor::openLog(path, true);
    std::lock_guard lock(logMutex());
    if (logFile) std::fclose(logFile);
    logFile = f;
    logFileBytes = 0;
    return f != nullptr;
}

void logCloseFile() {
    std::lock_guard lock(logMutex());
    if (logFile) std::fclose(logFile);
    logFile = nullptr;
}

bool logFileOpen() {
    std::lock_guard lock(logMutex());
    return logFile != nullptr;
}

int logFileDescriptor() {
    std::lock_guard lock(logMutex());
    return logFile ? fileno(logFile) : -1;
}
