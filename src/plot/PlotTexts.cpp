#include "plot/PlotTexts.h"

#include <cstdio>
#include <string>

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
    {" enabled", " включён"},
    {" disabled", " выключен"},
    {" | Logging...", " | Запись лога..."},
    {"Plot", "График"},
    {"Leaving benchmark mode clears the chart and the Data list. Leave it?",
     "Выход из режима бенчмарка очистит график и список данных. Выйти?"},
};

// Labels are built into a ring of buffers: a frame holds a few at a time.
constexpr int kLabelSlots = 8;
constexpr size_t kLabelSize = 160;

}  // namespace

const char* get(Id id) {
    if (id < 0 || id >= Count) return "";
    return Locale::builtinRussian() ? kTexts[id].ru : kTexts[id].en;
}

const char* english(Id id) { return id < 0 || id >= Count ? "" : kTexts[id].en; }

const char* columnName(const std::string& name) {
    // The name the benchmark log writes for its first column.
    if (name == "Time, s" && Locale::builtinRussian()) return "Время, с";
    return name.c_str();
}

const char* label(Id id, const char* key) {
    static char slots[kLabelSlots][kLabelSize];
    static int next = 0;
    char* out = slots[next];
    next = (next + 1) % kLabelSlots;
    std::snprintf(out, kLabelSize, "%s###%s", get(id), key);
    return out;
}

}  // namespace plottext
