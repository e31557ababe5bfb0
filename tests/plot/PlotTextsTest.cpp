// The chart window's texts in both built-in languages; a loaded locale
// keeps them English.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>

#include "locale/Locale.h"
#include "plot/PlotProfiles.h"
#include "plot/PlotTexts.h"
#include "settings/Settings.h"
#include "SettingsWrite.h"
#include "settings/SettingsDoor.h"

namespace {

// The expected wording is spelled out here and not taken from plottext, so a text changed there
// has to be changed here too.
struct Wording {
    plottext::Id id;
    const char* en;
    const char* ru;
};

// Every text of the chart window in both languages, by id.
const Wording kWordings[] = {
    {plottext::Profiles, "Profiles", "Профили"},
    {plottext::Data, "Data", "Данные"},
    {plottext::Theme, "Theme", "Тема"},
    {plottext::Light, "Light", "Светлая"},
    {plottext::Dark, "Dark", "Тёмная"},
    {plottext::Screenshot, "Screenshot", "Снимок"},
    {plottext::Create, "Create", "Создать"},
    {plottext::Delete, "Delete", "Удалить"},
    {plottext::Save, "Save", "Сохранить"},
    {plottext::RecentLogs, "Recent Logs", "Недавние логи"},
    {plottext::LoadCsv, "Load CSV", "Загрузить CSV"},
    {plottext::AreYouSure, "Are You Sure?", "Вы уверены?"},
    {plottext::CreateUnsaved, "The current profile has not been saved. Are you sure you want to Create a new one?",
     "Текущий профиль не сохранён. Создать новый?"},
    {plottext::DeleteProfile, "Delete current Profile: ", "Удалить текущий профиль: "},
    {plottext::SaveProfile, "Save profile", "Сохранение профиля"},
    {plottext::Name, "Name", "Имя"},
    {plottext::Ok, "OK", "OK"},
    {plottext::Cancel, "Cancel", "Отмена"},
    {plottext::Yes, "Yes", "Да"},
    {plottext::No, "No", "Нет"},
    {plottext::LoadCsvFile, "Load CSV file", "Загрузка CSV-файла"},
    {plottext::Pick, "Pick", "Выбрать"},
    {plottext::NameValue, "Name: ", "Имя: "},
    {plottext::Custom, "Custom", "Своё имя"},
    {plottext::Error, "ERROR", "ОШИБКА"},
    {plottext::BenchmarkMode, "Benchmark Mode", "Режим бенчмарка"},
    {plottext::Enable, "Enable", "Включить"},
    {plottext::Disable, "Disable", "Выключить"},
    {plottext::Logging, "Logging", "Запись лога"},
    {plottext::Start, "Start", "Старт"},
    {plottext::Stop, "Stop", "Стоп"},
    {plottext::DataCaption, "Data", "Данные"},
    {plottext::RightClick, "Right-click to open popup", "Правый щелчок открывает меню"},
    {plottext::PlotSettings, "Plot Settings", "Настройки графика"},
    {plottext::XAxis, "X Axis", "Ось X"},
    {plottext::YAxis, "Y Axis", "Ось Y"},
    {plottext::AutoFit, "Auto-fit", "Автомасштаб"},
    {plottext::Lock, "Lock", "Фиксировать"},
    {plottext::Min, "min", "мин"},
    {plottext::Max, "max", "макс"},
    {plottext::Line, "Line", "Линия"},
    {plottext::Width, "Width", "Толщина"},
    {plottext::Colormap, "Colormap", "Палитра"},
    {plottext::DropHere, "[drop here]", "[перетащите сюда]"},
    {plottext::SavedAt, "Saved at: ", "Сохранено: "},
    {plottext::Legend, "Legend", "Легенда"},
    {plottext::Horizontal, "Horizontal", "Горизонтально"},
    {plottext::Title, "Title", "Заголовок"},
    {plottext::MousePosition, "Mouse Position", "Координаты курсора"},
    {plottext::Frame, "Frame", "Рамка"},
    {plottext::NorthWest, "North West", "Слева вверху"},
    {plottext::North, "North", "Вверху"},
    {plottext::NorthEast, "North East", "Справа вверху"},
    {plottext::West, "West", "Слева"},
    {plottext::Center, "Center", "По центру"},
    {plottext::East, "East", "Справа"},
    {plottext::SouthWest, "South West", "Слева внизу"},
    {plottext::South, "South", "Внизу"},
    {plottext::SouthEast, "South East", "Справа внизу"},
    {plottext::TitleNone, "<none>", "<нет>"},
    {plottext::TitleBenchmark, " | Benchmark mode: ", " | Режим бенчмарка: "},
    {plottext::TitleEnabled, "enabled", "включён"},
    {plottext::TitleDisabled, "disabled", "выключен"},
    {plottext::TitleLogging, " | Logging...", " | Запись лога..."},
    {plottext::WindowTitle, "Plot", "График"},
    {plottext::DisableClears, "Leaving benchmark mode clears the chart and the Data list. Leave it?",
     "Выход из режима бенчмарка очистит график и список данных. Выйти?"},
    {plottext::LiveData, "Main", "Main"},
};

// Tells whether a UTF-8 text has at least one Cyrillic letter. One is enough, so mixed texts such
// as "Ось X" pass; an empty text gives false.
bool cyrillic(const char* s) {
    for (; *s; ++s) {
        // Plain char may be signed, and byte 0xD0 would then be -48 and never equal the constants
        // below.
        const unsigned char c = static_cast<unsigned char>(*s);
        // These are the lead bytes of U+0400 to U+047F, which hold the Russian alphabet: "Да" is
        // D0 94 D0 B0. Continuation bytes lie in 0x80 to 0xBF, so they cannot match by accident.
        if (c == 0xD0 || c == 0xD1) return true;
    }
    return false;
}

// Goes through all ids under three settings and compares them with the table above. The label
// check relies on ImGui restarting its hash at "###": the translated words in front of it do not
// count, so a widget keeps its id when the language changes.
TEST(PlotTexts, RussianWhenTheBuiltinRussianIsChosen) {
    // A full copy, put back at the end, because the settings are shared with the other tests of
    // the program.
    const Settings saved = settings();
    *testsettings::write() = Settings{};
    struct Case {
        const char* what;
        // 0 is English and 1 the built-in Russian; -1 goes with a loaded locale, named by the next
        // field, and must give the English texts.
        int language;
        const char* localeName;
        bool russian;
    };
    const Case cases[] = {
        {"English", 0, "", false},
        {"Russian", 1, "", true},
        {"a loaded locale", -1, "Deutsch", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsettings::write()->language = c.language;
        testsettings::write()->language_name = c.localeName;
        // Ids are used as numbers from 0 up to Count, so a newly added id is covered without a
        // change here.
        for (int i = 0; i < plottext::Count; ++i) {
            const auto id = static_cast<plottext::Id>(i);
            const char* shown = plottext::get(id);
            // Stops the test before strlen would read through a null pointer.
            ASSERT_NE(shown, nullptr);
            EXPECT_GT(std::strlen(shown), 0u) << i;
            if (!c.russian) {
                // Checked for the loaded locale as well, where the chart stays English.
                EXPECT_STREQ(shown, plottext::english(id)) << i;
            }
            // Every text but "OK" and the default group's stored name, written
            // alike in both languages.
            if (c.russian && id != plottext::Ok && id != plottext::LiveData) {
                EXPECT_TRUE(cyrillic(shown)) << i << " " << shown;
            }
        }
        // A new id without a row in the table fails here; the loop below walks the table and would
        // not notice the gap.
        ASSERT_EQ(std::size(kWordings), static_cast<size_t>(plottext::Count));
        for (const Wording& w : kWordings) {
            EXPECT_STREQ(plottext::get(w.id), c.russian ? w.ru : w.en) << w.id;
            // english() must not follow the language, so it is compared with the English wording
            // in the Russian case too.
            EXPECT_STREQ(plottext::english(w.id), w.en) << w.id;
        }
        // A label keeps its identity in every language.
        EXPECT_EQ(ImHashStr(plottext::label(plottext::LoadCsv, "LoadCSVData")), ImHashStr("###LoadCSVData"));
        const std::string title = plotprofiles::buildTitle("Plot", false, "", true, true);
        // One comparison serves all cases: the title must equal this text in English and under a
        // loaded locale, and must differ from it in Russian.
        EXPECT_EQ(title == "Plot | <none> | Benchmark mode: enabled | Logging...", !c.russian) << title;
    }
    *testsettings::write() = saved;
}

// A log's built-in column names are shown in the chart's language, whichever
// language wrote the log; other names are shown as written.
TEST(PlotTexts, BuiltinColumnNamesFollowTheLanguage) {
    const Settings saved = settings();
    *testsettings::write() = Settings{};
    // A column name as a log has it, then what the chart shows for it in English and in Russian.
    struct Case {
        const char* written;
        const char* en;
        const char* ru;
    };
    // A known name is recognised in either language, and bracketed endings are carried over as
    // they are: "RPM[2]" becomes "Обороты[2]", and "m[ft][3]" keeps both brackets. The name in
    // front must match as a whole, so "Altitude" without its unit and "Alt,m" stay as written. So
    // do a name that starts with a bracket and an empty one.
    const Case cases[] = {
        {"Time, s", "Time, s", "Время, с"},
        {"Время, с", "Time, s", "Время, с"},
        {"RPM", "RPM", "Обороты"},
        {"Обороты", "RPM", "Обороты"},
        {"RPM[2]", "RPM[2]", "Обороты[2]"},
        {"Altitude, m[ft][3]", "Altitude, m[ft][3]", "Высота, м[ft][3]"},
        {"[U] My gauge", "[U] My gauge", "[U] My gauge"},
        {"Altitude", "Altitude", "Altitude"},
        {"Alt,m", "Alt,m", "Alt,m"},
        {"", "", ""},
    };
    // The values double as the choice of the expected column below: 0 takes en, 1 takes ru.
    for (const int language : {0, 1}) {
        testsettings::write()->language = language;
        for (const Case& c : cases) {
            EXPECT_STREQ(plottext::columnName(c.written), language ? c.ru : c.en) << c.written;
        }
    }
    // A name too long to translate in place is shown as written.
    testsettings::write()->language = 1;
    // 605 characters in all. "RPM" with a short ending is translated, as the case above shows, so
    // the length alone keeps this one unchanged.
    const std::string longName = "RPM[" + std::string(600, '1') + "]";
    // One side is a std::string, so the text is compared and not an address.
    EXPECT_EQ(plottext::columnName(longName), longName);
    *testsettings::write() = saved;
}

}  // namespace
