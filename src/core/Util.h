#pragma once
// Text, file, time and message helpers shared by the whole program.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Util {

// Messages to the user. Each logs its text first. With a GUI the box is shown
// on the GUI thread through the installed handlers; without them (headless)
// the log line is all.
void messageBox(const char* text, const char* caption = nullptr);  // caption defaults to "Error"
void errorMessage(const char* text, const char* title = nullptr);
[[noreturn]] void fatalError(const char* text, const char* title = nullptr);  // exit code 1
// A notice that waits for nobody: logged, then always handed to the GUI
// thread (from that thread too), which shows it without a modal loop.
void noticeMessage(const char* text, const char* title = nullptr);

enum class AlertKind { Warning, Error, Fatal, Notice };
// show: runs the modal box; called only on the thread that installed it.
// post: hands the box to that thread from another one (may be null: the
// message is then only logged). messageBox passes its caption resolved to
// "Error"; the others pass their title, null meaning the toolkit's default.
using AlertFn = void (*)(AlertKind kind, const char* text, const char* title);
void setAlertHandlers(AlertFn show, AlertFn post);
void clearAlertHandlers();

// Whole-file reads. limit 0 = no limit; a file larger than the limit, a
// missing file and an empty file all give false (output untouched except for
// the empty file, which leaves it empty). Only regular files are read: a
// FIFO, device or socket is refused with a log line, without waiting.
bool readFile(std::string& out, const std::string& path, size_t limit);
std::string readFile(const std::string& path, size_t limit);
size_t readBinaryFile(std::vector<uint8_t>& out, const std::string& path, size_t limit);
// After a failed read: logs "ERROR: <component>: File larger than <limit>
// bytes: <path>" when that was the reason (a regular file over a non-zero
// limit), and says whether it was.
bool logFileOverLimit(const char* component, const std::string& path, size_t limit);

// Replaces a whole file safely: writes a temporary file in the same folder,
// checks every write, syncs it and renames it over `path`. On any failure the
// old file stays as it was, the temporary file is removed, and the path and
// the reason are logged (never the contents). A link is never followed
// (FileDoor.h). Use this for every file a user would miss.
bool writeFileAtomic(const std::string& path, const void* data, size_t length);
bool writeFileAtomic(const std::string& path, std::string_view data);
// Same as writeFileAtomic; false without logging for null data or an empty path.
bool writeFile(const std::string& path, const void* data, size_t length);

// UTF-8 <-> UTF-16. Invalid input sequences become U+FFFD; embedded NULs kept.
std::u16string utf8ToWide(std::string_view text);
std::string wideToUtf8(std::u16string_view text);

void sleepMs(unsigned milliseconds);
double getTimeSeconds();  // monotonic, arbitrary origin

// Percent-encodes everything but ASCII letters, digits and "-._~".
void urlEncode(std::string& text);
const char* signalName(int signal);

// Length of the well-formed UTF-8 character at s (n > 0 bytes available):
// 1 for ASCII, 0 when malformed, overlong, a surrogate, past U+10FFFF or cut
// short. Then *badLength (if given) is the length of the malformed part,
// which counts as one broken character.
size_t utf8SequenceLength(const unsigned char* s, size_t n, size_t* badLength = nullptr);

// The longest start of the text of at most maxBytes bytes that does not end
// inside a UTF-8 character.
std::string_view utf8Prefix(std::string_view text, size_t maxBytes);

// Trim space characters (space, \t, \n, \v, \f, \r) in place.
void ltrim(std::string& text);
void rtrim(std::string& text);

}  // namespace Util
