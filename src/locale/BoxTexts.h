#pragma once
// The texts of message boxes that no section of a Translation file holds:
// built-in English and Russian, chosen like the other texts outside the
// sections (the built-in Russian is the language, else English).
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace Locale {

enum class Box : unsigned {
    WarningTitle,
    ErrorTitle,
    ConfigUnread,    // reason, path
    ConfigUnsaved,   // reason, path
    LogUnkept,       // reason, path
    CrashHead,       // what ended the run
    CrashAllSaved,
    CrashNotSaved,
    CrashLog,        // path
    MaxGroups,
    GroupNameTaken,  // name
    GroupPositionError,  // axis, column
    GrammarError,    // column
    CannotWriteFile, // path
    ScreenInvalid,   // width, height
    ProfileNotSaved, // path
    ScriptsReloaded,
    ErrorCapsTitle,
    MaxIndicators,
    ScriptsNotLoaded,
    ScriptsNotListed,  // how many more
    Count
};

// The text in the language given, or in the language in force (main thread).
const char* boxText(Box id, bool russian);
const char* boxText(Box id);

// A text's "%s" places filled in order; what is put in is not read again.
std::string boxFill(std::string_view pattern, std::initializer_list<std::string_view> args);

// A reason or item another floor worded in English (a file refusal, a
// signal's description, a system error): the phrases known are put in
// Russian, the rest stays as it is.
std::string boxPhrase(std::string_view english, bool russian);

// The phrases known, for a check that none is left untranslated.
size_t boxPhraseCount();
std::string_view boxPhraseEnglish(size_t index);

}  // namespace Locale
