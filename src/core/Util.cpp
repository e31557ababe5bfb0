/*
 * Carries user messages, whole-file reads and writes, UTF-8 and UTF-16 conversion, timing and
 * small text operations. Each message function logs its text and then goes through one dispatcher,
 * which picks a handler by calling thread and kind. File contents are read through a common opener
 * that accepts only regular files, and the write functions all end in FileDoor::replace. The
 * installed alert handlers are the state shared between threads, guarded by their own mutex; until
 * they are set, messages only reach the log.
 */
#include "core/Util.h"
#include "core/Lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string_view>
#include <thread>

#include "core/FileDoor.h"
#include "core/Log.h"

namespace Util {

// ---------------------------------------------------------------------------
// Messages

namespace {

struct AlertHandlers {
    Mutex<LockRank::AlertHandlers> mutex;
    AlertFn show = nullptr;
    AlertFn post = nullptr;
    std::thread::id guiThread;
};

AlertHandlers& alertHandlers() {
    // A function-local static is built on first use, so a message raised during static
    // initialization still finds a constructed mutex.
    static AlertHandlers h;
    return h;
}

// Shows the box on the GUI thread, hands it over from any other thread, and
// does nothing more than the caller's log line without a GUI.
void dispatchAlert(AlertKind kind, const char* text, const char* title) {
    AlertFn fn = nullptr;
    {
        AlertHandlers& h = alertHandlers();
        std::lock_guard lock(h.mutex);
        if (!h.show) return;
        // The handler is only chosen under the lock and is called after the lock is released. A
        // modal box can stay open for long, and holding the mutex meanwhile would block messages
        // from other threads and changes to the handlers.
        fn = std::this_thread::get_id() == h.guiThread && kind != AlertKind::Notice ? h.show : h.post;
    }
    if (fn) fn(kind, text, title);
}

}  // namespace

void setAlertHandlers(AlertFn show, AlertFn post) {
    // The calling thread is recorded as the one on which the show handler may run, so install
    // handlers from the GUI thread. All three fields change under one lock, so a dispatcher never
    // pairs a new handler with an old thread id.
    AlertHandlers& h = alertHandlers();
    std::lock_guard lock(h.mutex);
    h.show = show;
    h.post = post;
    h.guiThread = std::this_thread::get_id();
}

void clearAlertHandlers() { setAlertHandlers(nullptr, nullptr); }

namespace {

// A box's text as a log line with the box's severity, unless it names one.
void logBoxText(const char* severity, const char* text) {
    const std::string_view t(text);
    // rfind with position 0 matches only at the start of the text, so a severity word further in
    // does not count. An error box with the text "WARNING: low" is logged without an added "ERROR:
    // ".
    const bool named = t.rfind("ERROR:", 0) == 0 || t.rfind("WARNING:", 0) == 0 || t.rfind("INFO:", 0) == 0;
    // One trailing newline is left out because the format adds its own; without this the log would
    // get a blank line.
    const size_t length = !t.empty() && t.back() == '\n' ? t.size() - 1 : t.size();
    logPrintf("%s%.*s\n", named ? "" : severity, static_cast<int>(length), text);
}

}  // namespace

void messageBox(const char* text, const char* caption) {
    if (!text) text = "";
    logBoxText("WARNING: ", text);
    dispatchAlert(AlertKind::Warning, text, caption ? caption : "Error");
}

void errorMessage(const char* text, const char* title) {
    if (!text) text = "";
    logBoxText("ERROR: ", text);
    dispatchAlert(AlertKind::Error, text, title);
}

void noticeMessage(const char* text, const char* title) {
    if (!text) text = "";
    logBoxText("ERROR: ", text);
    dispatchAlert(AlertKind::Notice, text, title);
}

void fatalError(const char* text, const char* title) {
    if (!text) text = "";
    logBoxText("ERROR: ", text);
    dispatchAlert(AlertKind::Fatal, text, title);
    // std::exit runs atexit handlers and static destructors but does not unwind the stack, so
    // destructors of the callers' local objects do not run.
    std::exit(1);
}

// ---------------------------------------------------------------------------
// Files

namespace {

// Opens a regular file for reading and reports its size; -1 when it cannot.
// O_NONBLOCK keeps a FIFO or a device from holding the caller in open().
int openForRead(const std::string& path, size_t& size) {
    if (path.empty()) return -1;
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    // The check is made on the open descriptor rather than the path, so it describes the very file
    // that will be read even if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // A folder is left to the caller's own message.
        if (!S_ISDIR(st.st_mode)) logPrintf("ERROR: Util: Not a regular file, not read: %s\n", path.c_str());
        ::close(fd);
        return -1;
    }
    size = static_cast<size_t>(st.st_size);
    return fd;
}

// Reads exactly `size` bytes unless the file ends or fails first.
size_t readFully(int fd, char* data, size_t size) {
    size_t done = 0;
    // read may deliver fewer bytes than asked, so the loop continues from where it stopped and
    // retries after a signal. End of file or an error gives a short count, which callers detect by
    // comparing it with the size they asked for.
    while (done < size) {
        ssize_t n = ::read(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}


}  // namespace

bool readFile(std::string& out, const std::string& path, size_t limit) {
    size_t size = 0;
    int fd = openForRead(path, size);
    if (fd < 0) return false;
    bool ok = false;
    // A file of exactly the limit is accepted. The size was taken at opening, so bytes appended
    // later are not read, and a file that shrinks in between makes the read fail.
    if (limit == 0 || limit >= size) {
        out.resize(size);
        ok = size > 0 && readFully(fd, out.data(), size) == size;
    }
    ::close(fd);
    return ok;
}

bool logFileOverLimit(const char* component, const std::string& path, size_t limit) {
    struct stat st {};
    // A failed read gives no reason, so the file is looked up again by path. The comparison
    // mirrors the readers: a size equal to the limit is not over it.
    if (limit == 0 || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<uint64_t>(st.st_size) <= limit)
        return false;
    logPrintf("ERROR: %s: File larger than %zu bytes: %s\n", component, limit, path.c_str());
    return true;
}

std::string readFile(const std::string& path, size_t limit) {
    std::string out;
    // The other overload resizes the string before reading, so a short read can leave partial data
    // in it; clearing makes every failure return an empty string.
    if (!readFile(out, path, limit)) out.clear();
    return out;
}

size_t readBinaryFile(std::vector<uint8_t>& out, const std::string& path, size_t limit) {
    size_t size = 0;
    int fd = openForRead(path, size);
    if (fd < 0) return 0;
    size_t result = 0;
    if (limit == 0 || limit >= size) {
        out.resize(size);
        if (size > 0 && readFully(fd, reinterpret_cast<char*>(out.data()), size) == size) {
            result = size;
        } else {
            out.clear();
        }
    }
    ::close(fd);
    return result;
}

bool writeFileAtomic(const std::string& path, const void* data, size_t length) {
    return FileDoor::replace(path, data, length);
}

bool writeFileAtomic(const std::string& path, std::string_view data) {
    return writeFileAtomic(path, data.data(), data.size());
}

bool writeFile(const std::string& path, const void* data, size_t length) {
    // A null pointer is refused even with length 0, so writing an empty file through this function
    // needs a non-null pointer.
    if (!data || path.empty()) return false;
    return writeFileAtomic(path, data, length);
}

// ---------------------------------------------------------------------------
// UTF-8 <-> UTF-16

std::u16string utf8ToWide(std::string_view text) {
    std::u16string out;
    // The byte count is enough room: one to three bytes give one unit, four bytes give two, and a
    // broken sequence of at least one byte gives one.
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        unsigned char c = s[i];
        if (c < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        }
        int need = 0;
        char32_t cp = 0;
        unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        // 0xC0 and 0xC1 could only begin overlong forms, so they fall to the last branch with
        // stray continuation bytes and anything above 0xF4.
        if (c >= 0xC2 && c <= 0xDF) {
            need = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            cp = c & 0x0F;
            if (c == 0xE0) lo = 0xA0;  // overlong
            if (c == 0xED) hi = 0x9F;  // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            cp = c & 0x07;
            if (c == 0xF0) lo = 0x90;  // overlong
            if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
        } else {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // A broken sequence is replaced by one U+FFFD for its valid prefix.
        size_t j = i + 1;
        bool valid = true;
        for (int k = 0; k < need; ++k, ++j) {
            unsigned char b = j < n ? s[j] : 0;
            unsigned char bl = k == 0 ? lo : 0x80, bh = k == 0 ? hi : 0xBF;
            if (j >= n || b < bl || b > bh) {
                valid = false;
                break;
            }
            cp = (cp << 6) | (b & 0x3F);
        }
        if (!valid) {
            out.push_back(0xFFFD);
            // Decoding resumes at the byte that broke the sequence, not after it, so that byte is
            // not lost: E2 82 41 gives U+FFFD and then "A".
            i = j;
            continue;
        }
        if (cp >= 0x10000) {
            // Code points beyond 16 bits are split into a surrogate pair of ten bits each. F0 9F
            // 98 80 decodes to 0x1F600; less 0x10000 that is 0xF600, giving D83D and DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i = j;
    }
    return out;
}

std::string wideToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        char32_t cp = text[i];
        // A high surrogate counts only with a low one right behind it, and both units are then
        // consumed. A surrogate without its partner falls to the next branch, since UTF-8 may not
        // encode it.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;  // unpaired surrogate
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            // Three bytes carry 4, 6 and 6 bits: 0x20AC becomes E2 82 AC.
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// Time

void sleepMs(unsigned milliseconds) {
    struct timespec ts;
    ts.tv_sec = milliseconds / 1000;
    ts.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    // clock_nanosleep returns the error number itself instead of setting errno. When a signal
    // interrupts it, the remaining time is written back to ts, so the next round sleeps only the
    // rest rather than starting over.
    while (::clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) == EINTR) {
    }
}

double getTimeSeconds() {
    struct timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// ---------------------------------------------------------------------------
// Text and system

void urlEncode(std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    // The unsigned type matters: a byte from 0x80 up held in a signed char would give a negative
    // index into hex. The byte C3 becomes "%C3", and a space becomes "%20".
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    text.swap(out);
}

const char* signalName(int signal) {
    // The results are string literals, so the caller must not free them and they stay valid for
    // the whole run.
    switch (signal) {
        case SIGHUP: return "SIGHUP : hangup, its terminal or session closed";
        case SIGINT: return "SIGINT : external interrupt";
        case SIGQUIT: return "SIGQUIT : quit request";
        case SIGILL: return "SIGILL : invalid instruction";
        case SIGFPE: return "SIGFPE : erroneous arithmetic operation";
        case SIGSEGV: return "SIGSEGV : invalid memory access (segmentation fault)";
        case SIGBUS: return "SIGBUS : access to an undefined part of a memory object (bus error)";
        case SIGTERM: return "SIGTERM : termination request, sent to the program";
        case SIGABRT: return "SIGABRT : abnormal termination condition";
        default: return "unknown signal";
    }
}

namespace {
// Spelling out the ASCII range keeps the result independent of the locale, unlike isspace.
bool isSpaceChar(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
}  // namespace

void ltrim(std::string& text) {
    size_t i = 0;
    while (i < text.size() && isSpaceChar(static_cast<unsigned char>(text[i]))) ++i;
    text.erase(0, i);
}

void rtrim(std::string& text) {
    size_t n = text.size();
    while (n > 0 && isSpaceChar(static_cast<unsigned char>(text[n - 1]))) --n;
    text.resize(n);
}

size_t utf8SequenceLength(const unsigned char* s, size_t n, size_t* badLength) {
    const unsigned char c = s[0];
    if (c < 0x80) return 1;
    size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    // These ranges match those in utf8ToWide; change both together, or the two will disagree on
    // what is malformed.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    }
    // A byte that cannot start a character leaves len at 0, and k at 0 then skips the loop.
    size_t k = len == 0 ? 0 : 1;
    for (; k > 0 && k < len; ++k) {
        if (k >= n) break;
        const unsigned char b = s[k];
        if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) break;
    }
    if (len != 0 && k == len) return len;
    // k counts the bytes that were valid so far: E2 82 41 reports 2, while a lone 80 reports 1.
    // The minimum of 1 guarantees progress to a caller that skips the malformed part.
    if (badLength) *badLength = std::max<size_t>(k, 1);
    return 0;
}

std::string_view utf8Prefix(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    // The text is longer than maxBytes here, so text[n] exists. For 61 C3 A9 and a limit of 2,
    // text[2] is a continuation byte, n steps back to 1 and only the "a" remains.
    size_t n = maxBytes;
    // A continuation byte right after the cut means the cut is inside a
    // character: step back to its first byte (at most three steps).
    for (int k = 0; k < 3 && n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80; ++k) --n;
    // Still on a continuation byte after stepping back means the text is not well-formed there, so
    // no character start can be kept and the cut stays at maxBytes.
    if ((static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) return text.substr(0, maxBytes);
    return text.substr(0, n);
}

}  // namespace Util
