// Translation files: writer, reader and the quoted-text escapes.
#include "locale/Locale.h"

namespace Locale {

bool writeTranslation(const std::string&) { return false; }
bool loadTranslation(const std::string&) { return false; }
bool parseTranslation(const char*) { return false; }
std::string parseQuotedString(std::string_view, size_t&) { return {}; }

}  // namespace Locale

void appendUtf8(int32_t, std::string&) {}
