// Locale folders, Description files, start-up and the command-line flows.
#include "locale/Locale.h"

namespace Locale {

void init() { applyBuiltinEnglish(); }
void scanFolders(const std::string&, std::map<std::string, Entry>&) {}
bool loadDescription(Entry&, const std::string&) { return false; }
bool parseDescription(Entry&, const char*, size_t) { return false; }
void writeDescriptionSample(const Entry&, const std::string&) {}
bool load(const std::string&) { return false; }
bool createSampleLocale() { return false; }
bool updateLocaleFile(const std::string&) { return false; }

}  // namespace Locale
