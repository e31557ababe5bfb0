/*
 * Writes a desktop entry that starts a program, placed in the program's own folder. Texts are
 * checked for control characters before anything is built, then escaped for the file format; the
 * command line passes through two layers, argument quoting first and string escaping second.
 */
#include "platform/Shortcut.h"

#include "core/Files.h"
#include "core/Util.h"

namespace Win32 {

namespace {

// A line break in a value would start a new key in the entry. Bytes from 0x80 up pass, so UTF-8
// text is accepted.
bool oneLine(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

// One argument of an Exec line: quoted, with the reserved characters
// escaped and '%' doubled so it is never read as a field code.
std::string quoteArgument(const std::string& arg) {
    std::string out = "\"";
    for (char c : arg) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        if (c == '%') out += '%';
        out += c;
    }
    out += '"';
    return out;
}

// Value of a string key: backslashes escaped.
std::string escapeValue(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

std::string desktopExecLine(const std::string& target, const std::vector<std::string>& args) {
    std::string line = quoteArgument(target);
    for (const std::string& a : args) line += ' ' + quoteArgument(a);
    // A reader undoes this layer before the quoting, so a $ becomes \$ and then \\$, and one
    // backslash ends up as four.
    return escapeValue(line);
}

bool createShortcut(const std::string& name, const std::string& target, const std::vector<std::string>& args,
                    const std::string& icon, const std::string& description) {
    for (const std::string* text : {&name, &target, &icon, &description})
        if (!oneLine(*text)) return false;
    for (const std::string& a : args)
        if (!oneLine(a)) return false;
    // The name is also the file name, so a slash would place the file in another folder.
    if (name.empty() || name.find('/') != std::string::npos) return false;

    std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
    text += "Name=" + escapeValue(name) + "\n";
    text += "Comment=" + escapeValue(description) + "\n";
    text += "Exec=" + desktopExecLine(target, args) + "\n";
    text += "Path=" + escapeValue(getParentFolder(target)) + "\n";
    text += "Icon=" + escapeValue(icon) + "\n";
    text += "Terminal=false\n";
    return Util::writeFileAtomic(getParentFolder(target) + name + ".desktop", text);
}

}  // namespace Win32
