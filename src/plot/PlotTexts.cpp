/*
 * Supplies the chart window's wording by id, in the language set for the calling thread's frame or
 * else the built-in one. Log column names are translated by looking up their id from either
 * language and then that id's name in the current one. Results point into fixed tables, the
 * caller's own string or small rings of static buffers, so they are for use at once, not for
 * keeping. The rings have no lock: calls that build text must not overlap between threads.
 */
#include "plot/PlotTexts.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>

#include "locale/Locale.h"

namespace plottext {
namespace {

struct Pair {
    const char* en;
    const char* ru;
};

// In the order of Id.
constexpr Pair kTexts[Count] = {
    {"Profiles", "Профили"},
    {"Data", "Данные"},
    {"Theme", "Тема"},
    {"Light", "Светлая"},
    {"Dark", "Тёмная"},
    {"Screenshot", "Снимок"},
    {"Create", "Создать"},
    {"Delete", "Удалить"},
    {"Save", "Сохранить"},
    {"Recent Logs", "Недавние логи"},
    {"Load CSV", "Загрузить CSV"},
    {"Are You Sure?", "Вы уверены?"},
    {"The current profile has not been saved. Are you sure you want to Create a new one?",
     "Текущий профиль не сохранён. Создать новый?"},
    {"Delete current Profile: ", "Удалить текущий профиль: "},
    {"Save profile", "Сохранение профиля"},
    {"Name", "Имя"},
    {"OK", "OK"},
    {"Cancel", "Отмена"},
    {"Yes", "Да"},
    {"No", "Нет"},
    {"Load CSV file", "Загрузка CSV-файла"},
    {"Pick", "Выбрать"},
    {"Name: ", "Имя: "},
    {"Custom", "Своё имя"},
    {"ERROR", "ОШИБКА"},
    {"Benchmark Mode", "Режим бенчмарка"},
    {"Enable", "Включить"},
    {"Disable", "Выключить"},
    {"Logging", "Запись лога"},
    {"Start", "Старт"},
    {"Stop", "Стоп"},
    {"Data", "Данные"},
    {"Right-click to open popup", "Правый щелчок открывает меню"},
    {"Plot Settings", "Настройки графика"},
    {"X Axis", "Ось X"},
    {"Y Axis", "Ось Y"},
    {"Auto-fit", "Автомасштаб"},
    {"Lock", "Фиксировать"},
    {"min", "мин"},
    {"max", "макс"},
    {"Line", "Линия"},
    {"Width", "Толщина"},
    {"Colormap", "Палитра"},
    {"[drop here]", "[перетащите сюда]"},
    {"Saved at: ", "Сохранено: "},
    {"Legend", "Легенда"},
    {"Horizontal", "Горизонтально"},
    {"Title", "Заголовок"},
    {"Mouse Position", "Координаты курсора"},
    {"Frame", "Рамка"},
    {"North West", "Слева вверху"},
    {"North", "Вверху"},
    {"North East", "Справа вверху"},
    {"West", "Слева"},
    {"Center", "По центру"},
    {"East", "Справа"},
    {"South West", "Слева внизу"},
    {"South", "Внизу"},
    {"South East", "Справа внизу"},
    {"<none>", "<нет>"},
    {" | Benchmark mode: ", " | Режим бенчмарка: "},
    {"enabled", "включён"},
    {"disabled", "выключен"},
    {" | Logging...", " | Запись лога..."},
    {"Plot", "График"},
    {"Leaving benchmark mode clears the chart and the Data list. Leave it?",
     "Выход из режима бенчмарка очистит график и список данных. Выйти?"},
    // The default group's name, which the main window shows as it is stored.
    {"Main", "Main"},
};

// Labels are built into a ring of buffers: a frame holds a few at a time.
constexpr int kLabelSlots = 8;
// Sizes are in bytes, closing zero included, and Russian letters take two each. A longer label is
// cut, and its key comes last, so text and key together must fit in 159.
constexpr size_t kLabelSize = 160;
// A column name that does not fit is not cut: columnName then returns it as written.
constexpr size_t kColumnSize = 576;

// The language of the frame this thread draws: -1 none (the settings' own),
// else 0 English, 1 Russian.
thread_local int frameRussian = -1;

}  // namespace

// The old value is saved before it is overwritten, so these can be nested: a Russian one inside an
// English one gives English back when it ends. It must end on the thread that made it, as the
// value belongs to the thread.
FrameLanguage::FrameLanguage(bool russian) : previous_(frameRussian) { frameRussian = russian ? 1 : 0; }
FrameLanguage::~FrameLanguage() { frameRussian = previous_; }

bool russian() { return frameRussian >= 0 ? frameRussian == 1 : Locale::builtinRussian(); }

// An id outside the table gives an empty text. An Id added without its row in kTexts would shift
// the texts after it and leave the last pair null.
const char* get(Id id) {
    if (id < 0 || id >= Count) return "";
    return russian() ? kTexts[id].ru : kTexts[id].en;
}

const char* english(Id id) { return id < 0 || id >= Count ? "" : kTexts[id].en; }

namespace {

// The time column's id among the indicator names; they start at 1.
constexpr uint32_t kTimeColumn = 0;
// Neither name may contain '[', because columnName looks up only the part before it.
constexpr Pair kTimeColumnNames = {"Time, s", "Время, с"};

// Both built-in languages' names of the columns a log may carry, by id.
const std::unordered_map<std::string_view, uint32_t>& builtinColumns() {
    // Built once, on first use. The keys are views into the literals and the Locale tables, so
    // those texts must stay in place as long as the map does.
    static const std::unordered_map<std::string_view, uint32_t> ids = [] {
        std::unordered_map<std::string_view, uint32_t> out;
        out.emplace(kTimeColumnNames.en, kTimeColumn);
        out.emplace(kTimeColumnNames.ru, kTimeColumn);
        // emplace keeps the first entry for a text, so the time column wins over an indicator of
        // the same name, and English over Russian.
        for (const auto& [id, text] : Locale::indicatorNamesEnglish) out.emplace(text, id);
        for (const auto& [id, text] : Locale::russianTable(Locale::SecIndicators)) out.emplace(text, id);
        return out;
    }();
    return ids;
}

const char* builtinColumnName(uint32_t id, bool russian) {
    if (id == kTimeColumn) return russian ? kTimeColumnNames.ru : kTimeColumnNames.en;
    const TextTable& table = russian ? Locale::russianTable(Locale::SecIndicators) : Locale::indicatorNamesEnglish;
    auto it = table.find(id);
    // An indicator without a Russian name is shown in English.
    if (it == table.end()) it = Locale::indicatorNamesEnglish.find(id);
    return it == Locale::indicatorNamesEnglish.end() ? nullptr : it->second.c_str();
}

}  // namespace

const char* columnName(const std::string& name) {
    // With no bracket, find returns the largest value and min makes it the full length. "Temp[2]"
    // is looked up as "Temp", and "[2]" is put back after the translated name.
    const size_t cut = std::min(name.find('['), name.size());
    const auto found = builtinColumns().find(std::string_view(name).substr(0, cut));
    // The pointer returned here belongs to the caller's string and lasts no longer than it does.
    if (found == builtinColumns().end()) return name.c_str();
    const char* shown = builtinColumnName(found->second, russian());
    if (!shown) return name.c_str();
    // With nothing to add, the table's own text is returned and no buffer is used.
    if (cut == name.size()) return shown;
    static char slots[kLabelSlots][kColumnSize];
    static int next = 0;
    char* out = slots[next];
    const int n = std::snprintf(out, kColumnSize, "%s%s", shown, name.c_str() + cut);
    if (n < 0 || size_t(n) >= kColumnSize) return name.c_str();
    // Moves on only after a name was built, so a failed attempt uses up no slot. The ninth built
    // name overwrites the first.
    next = (next + 1) % kLabelSlots;
    return out;
}

const char* label(Id id, const char* key) {
    static char slots[kLabelSlots][kLabelSize];
    static int next = 0;
    char* out = slots[next];
    next = (next + 1) % kLabelSlots;
    // The GUI takes the identity from ### onwards: "Save###k" and "Сохранить###k" are the same
    // item, so a change of language does not reset its state.
    std::snprintf(out, kLabelSize, "%s###%s", get(id), key);
    return out;
}

}  // namespace plottext
