/*
 * Supplies the wording of message boxes in English and Russian from two constant tables. boxText()
 * picks a whole pattern by its Box id, boxFill() puts the details into its "%s" places, and
 * boxPhrase() translates the known parts of a detail that arrives in English. A caller therefore
 * runs a reason through boxPhrase() first and passes the result to boxFill() along with the
 * pattern. The tables are fixed at compile time, so only the choice of language depends on the
 * settings.
 */
#include "locale/BoxTexts.h"

#include <array>

#include "locale/Locale.h"

namespace Locale {
namespace {

// One text in both languages. The lookups use the pointers without a null test, so both must be
// set.
struct Pair {
    const char* english;
    const char* russian;
};

// Indexed by the value of Box, so the rows must stand in the order of the enumerators; a swapped
// row shows the wrong message without any error. One row too many does not compile, but one too
// few does, and leaves null pointers at the end. Both languages must also hold their "%s" places
// in the same order, because boxFill() fills by position: in the first message with places, the
// reason comes before the path in both.
constexpr std::array<Pair, static_cast<size_t>(Box::Count)> kBoxes = {{
    {"Warning", "Предупреждение"},
    {"Error", "Ошибка"},
    {"The main configuration could not be read (%s):\n%s\n\nVORKA runs on default settings and leaves that file as "
     "it is: settings changed in this run are not saved to it.",
     "Не удалось прочитать основную конфигурацию (%s):\n%s\n\nVORKA работает с настройками по умолчанию и оставляет "
     "этот файл как есть: настройки, изменённые в этом запуске, в него не сохраняются."},
    {"The main configuration cannot be saved (%s):\n%s\n\nVORKA runs on with it and leaves that file as it is: "
     "settings changed in this run are not saved.",
     "Основную конфигурацию нельзя сохранить (%s):\n%s\n\nVORKA работает с ней дальше и оставляет этот файл как "
     "есть: настройки, изменённые в этом запуске, не сохраняются."},
    {"The log cannot be written (%s):\n%s\n\nVORKA leaves it as it is: the logs of this run are not kept.",
     "Журнал нельзя записать (%s):\n%s\n\nVORKA оставляет его как есть: журнал этого запуска не сохраняется."},
    {"The last run of VORKA ended in a crash (%s).", "Прошлый запуск VORKA завершился сбоем (%s)."},
    {"Every change had been saved.", "Все изменения были сохранены."},
    {"Not saved:", "Не сохранено:"},
    {"The log of that run:\n%s", "Журнал того запуска:\n%s"},
    {"Max Number of Groups", "Достигнуто наибольшее число групп"},
    {"A group named \"%s\" is in the list already: choose another name.",
     "Группа с именем «%s» уже есть в списке: выберите другое имя."},
    {"Group Position(%s): Grammar error at %s", "Положение группы (%s): ошибка в формуле, позиция %s"},
    {"Grammar error at %s", "Ошибка в формуле, позиция %s"},
    {"Cannot write the file:\n%s", "Не удаётся записать файл:\n%s"},
    {"Invalid Screen Resolution: %sx%s. Reseting to defaults.",
     "Недопустимое разрешение экрана: %sx%s. Взято разрешение по умолчанию."},
    {"The profile could not be saved:\n%s", "Не удалось сохранить профиль:\n%s"},
    {"Scripts has been reloaded", "Скрипты перезагружены"},
    {"ERROR", "ОШИБКА"},
    {"Max Number of Indicators", "Достигнуто наибольшее число индикаторов"},
    {"Scripts not loaded:\n", "Скрипты не загружены:\n"},
    {"... and %s more (see the log)\n", "... и ещё %s (см. журнал)\n"},
}};

// Longer phrases before the phrases they hold.
constexpr Pair kPhrases[] = {
    // File refusals.
    {"it could not be read at start", "его не удалось прочитать при запуске"},
    {", which was not read as a configuration", ", который не был прочитан как конфигурация"},
    {"it is a link to no file", "это ссылка на несуществующий файл"},
    {"it is a link to ", "это ссылка на "},
    {"it is a link, not followed", "это ссылка, по ней не переходят"},
    {" is a link, not followed", " — ссылка, по ней не переходят"},
    {"it leads out of its folder", "путь уводит из своей папки"},
    {"it belongs to another user", "файл принадлежит другому пользователю"},
    {"it has another name (a hard link)", "у файла есть другое имя (жёсткая ссылка)"},
    {"its folder cannot be written: ", "в его папку нельзя писать: "},
    {"VORKA.log is not a regular file", "VORKA.log — не обычный файл"},
    {"VORKA.log belongs to another user", "VORKA.log принадлежит другому пользователю"},
    {"VORKA.log cannot be made", "VORKA.log не удаётся создать"},
    {"Logs is not a folder", "Logs — не папка"},
    {"not a regular file", "не обычный файл"},
    {"not a file name", "не имя файла"},
    // Configuration texts.
    {"UTF-16 text whose original could not be kept beside it",
     "текст в UTF-16, исходник которого не удалось сохранить рядом"},
    {"UTF-16 text without a byte-order mark", "текст в UTF-16 без метки порядка байтов"},
    {"UTF-16 text that is not well formed", "текст в UTF-16 с ошибками"},
    {"UTF-32 text, which is not read", "текст в UTF-32, такой не читается"},
    {"the text holds a NUL byte", "в тексте есть нулевой байт"},
    {"no configuration section in it", "в нём нет раздела настроек"},
    {"larger than 16 MiB", "больше 16 МиБ"},
    {"could not be read", "не удалось прочитать"},
    // Signals.
    {"invalid memory access (segmentation fault)", "недопустимое обращение к памяти (ошибка сегментации)"},
    {"access to an undefined part of a memory object (bus error)",
     "обращение к несуществующей части объекта памяти (ошибка шины)"},
    {"termination request, sent to the program", "запрос на завершение, посланный программе"},
    {"abnormal termination condition", "аварийное завершение"},
    {"erroneous arithmetic operation", "ошибочная арифметическая операция"},
    {"invalid instruction", "недопустимая инструкция"},
    {"external interrupt", "внешнее прерывание"},
    {"unknown signal", "неизвестный сигнал"},
    {" at 0x", " по адресу 0x"},
    // Refused updates.
    {"The release archive has an unsafe name: ", "У архива выпуска недопустимое имя: "},
    {"The release archive ", "Архив выпуска "},
    {" names no version of its own", " не называет своей версии"},
    {" names an unreadable version", " называет нечитаемую версию"},
    {", not the announced ", ", а не объявленную "},
    {", not newer than v", ", не новее v"},
    {" holds ", " содержит "},
    {"The downloaded archive could not be saved as ", "Скачанный архив не удалось сохранить как "},
    {"The signature of ", "Подпись "},
    {" does not match the release key", " не совпадает с ключом выпуска"},
    {"; the update was refused.", "; обновление отклонено."},
    {"The release ", "Выпуск "},
    {" is not signed; it was not installed.", " не подписан; он не установлен."},
    // Why a custom indicator was not saved.
    {"Invalid indicator name: ", "Недопустимое имя индикатора: "},
    {"Cannot write the script template: ", "Не удаётся записать шаблон скрипта: "},
    {"Cannot write the Description: ", "Не удаётся записать описание: "},
    // Why a script was not loaded (what the script engine itself says stays).
    {"Script file not exist", "Файла скрипта нет"},
    {"Can't read the file", "Не удаётся прочитать файл"},
    {"Cannot create the script state", "Не удаётся создать состояние скрипта"},
    {"precompiled chunks are not accepted", "заранее скомпилированный код не принимается"},
    {"the function takes too long to execute", "функция выполняется слишком долго"},
    {"the script takes too long to compile", "скрипт компилируется слишком долго"},
    {"the script engine is closed", "движок скриптов закрыт"},
    {"not enough memory for its options", "не хватает памяти для его параметров"},
    {"not enough memory", "не хватает памяти"},
    // What a crash left unsaved.
    {"changes to the settings, groups or indicators", "изменения настроек, групп или индикаторов"},
    // System errors.
    {"Permission denied", "Доступ запрещён"},
    {"Read-only file system", "Файловая система только для чтения"},
    {"No such file or directory", "Нет такого файла или папки"},
    {"No space left on device", "На устройстве не осталось места"},
    {"Is a directory", "Это папка"},
    {"Not a directory", "Это не папка"},
    {"Too many levels of symbolic links", "Слишком много уровней символических ссылок"},
    {"Operation not permitted", "Операция не позволена"},
    {"File name too long", "Слишком длинное имя файла"},
    {"Disk quota exceeded", "Превышена дисковая квота"},
    {"Input/output error", "Ошибка ввода-вывода"},
    {"Too many open files", "Слишком много открытых файлов"},
};

}  // namespace

// Takes the language from the caller and reads no settings, so it works before they are loaded and
// a check can ask for both wordings. The pointer refers to a constant and must not be freed.
const char* boxText(Box id, bool russian) {
    const size_t i = static_cast<size_t>(id);
    // Box::Count and values beyond it give an empty text, so that the caller still gets a pointer
    // it can print.
    if (i >= kBoxes.size()) return "";
    return russian ? kBoxes[i].russian : kBoxes[i].english;
}

// A locale loaded from a folder gets the English wording here, whatever its language, because
// builtinRussian() is true only while no locale name is set.
const char* boxText(Box id) { return boxText(id, builtinRussian()); }

// Copies the pattern from left to right and takes the next argument at each "%s". The pattern
// "%sx%s" with "800" and "600" gives "800x600". Arguments beyond the last place are ignored.
std::string boxFill(std::string_view pattern, std::initializer_list<std::string_view> args) {
    std::string out;
    auto arg = args.begin();
    for (size_t i = 0; i < pattern.size(); ++i) {
        // Only the pair "%s" is special; the size test keeps a '%' at the very end from reading
        // past the view. There is no escape: "%%s" gives a '%' followed by the argument.
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's') {
            // A place without an argument vanishes instead of staying visible: "a%sb" with no
            // arguments gives "ab".
            if (arg != args.end()) out += *arg++;
            // Steps over the 's'; the loop's own increment steps over the '%'.
            ++i;
            continue;
        }
        out += pattern[i];
    }
    return out;
}

// Scans the text once and, at each position, swaps a known phrase for its Russian form or copies
// one byte. "The release archive X holds 1.2" matches at the start and again at " holds ", while
// "X" and "1.2" pass through unchanged. Matching is exact, so a message reworded where it is made
// stays English until its entry in kPhrases is changed too.
std::string boxPhrase(std::string_view english, bool russian) {
    if (!russian) return std::string(english);
    std::string out;
    size_t i = 0;
    while (i < english.size()) {
        const Pair* hit = nullptr;
        // The first entry that fits wins, not the longest. "it is a link to no file" therefore has
        // to precede "it is a link to ", or the words "no file" would stay English.
        for (const Pair& p : kPhrases) {
            if (english.substr(i).starts_with(p.english)) {
                hit = &p;
                break;
            }
        }
        if (hit) {
            out += hit->russian;
            // Advances by the English length, so the Russian text just added is never searched. An
            // entry with an empty English text would match everywhere and advance by 0, and the
            // loop would not end.
            i += std::string_view(hit->english).size();
        } else {
            // Bytes are copied one at a time, which keeps UTF-8 names whole: the English phrases
            // are plain ASCII and cannot match in the middle of a multi-byte character.
            out += english[i++];
        }
    }
    return out;
}

size_t boxPhraseCount() { return std::size(kPhrases); }

// Lets a check walk the indexes from 0 to boxPhraseCount() - 1 and pass each phrase to
// boxPhrase(). An index past the end gives an empty view.
std::string_view boxPhraseEnglish(size_t index) {
    return index < std::size(kPhrases) ? kPhrases[index].english : std::string_view();
}

}  // namespace Locale
