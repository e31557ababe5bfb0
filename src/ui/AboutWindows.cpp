// The Welcome window (once per configuration) and the About window. They
// carry no links: the program has no web site to point to.
#include <FL/Fl_Box.H>
#include <FL/Fl_Browser.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>

#include <algorithm>
#include <array>
#include <cstddef>
#include <mutex>
#include <string>

#include "core/AppState.h"
#include "locale/Locale.h"
#include "settings/Settings.h"
#include "settings/SettingsDoor.h"
#include "ui/MainWindow.h"
#include "ui/MainWindowParts.h"
#include "ui/MainWindowUI.h"
#include "ui/UiHelpers.h"
#include "ui/Widgets.h"

namespace {

// XOR with the same byte undoes itself, so the constructor and reveal() must share this key.
constexpr unsigned char kScrambleKey = 0x5A;

// A text kept scrambled in the program until it is first needed.
template <size_t N>
struct ScrambledText {
    // N counts the literal's ending zero, which is stored as well.
    std::array<unsigned char, N> bytes{};
    constexpr explicit ScrambledText(const char (&text)[N]) {
        // Runs at compile time for the constexpr objects below. 'G' is 0x47 and is stored as 0x1D;
        // reveal() turns 0x1D back into 0x47.
        for (size_t i = 0; i < N; ++i) bytes[i] = static_cast<unsigned char>(text[i]) ^ kScrambleKey;
    }
    std::string reveal() const {
        std::string out;
        out.reserve(N);
        // Stops one short of N, leaving out the ending zero, since std::string adds its own.
        for (size_t i = 0; i + 1 < N; ++i) out += static_cast<char>(bytes[i] ^ kScrambleKey);
        return out;
    }
};

constexpr ScrambledText kAboutLine1("Game telemetry overlay and tools");
// VORKA_BUILD_TEXT must be a string literal, because it is joined to "Build " by the compiler.
constexpr ScrambledText kAboutLine2("Build " VORKA_BUILD_TEXT);
constexpr ScrambledText kAboutTip("Built for Linux (X11)");
constexpr ScrambledText kAboutLine3("Profiles move unchanged between systems");
constexpr ScrambledText kAboutLine1Ru("Телеметрия игры: оверлей и инструменты");
constexpr ScrambledText kAboutTipRu("Сборка для Linux (X11)");
constexpr ScrambledText kAboutLine3Ru("Профили переносятся между системами без изменений");

// Both lists must have the same length. fillSupporters picks one with ?: and loops over the
// result, which compiles only while the two arrays have the same type.
constexpr const char* kSupportersRu[9] = {
    "Спасибо всем, кто помогает VORKA:",
    "",
    "тестерам каждой ранней сборки,",
    "переводчикам файлов локализации,",
    "авторам пользовательских индикаторов,",
    "тем, кто шлёт отчёты с журналом,",
    "тем, кто делится своими профилями,",
    "и каждому, кто поддерживает проект.",
    "Хороших полётов!",
};

constexpr const char* kSupporters[9] = {
    "Thanks to everyone who helps VORKA along:",
    "",
    "the testers of every early build,",
    "the translators of the locale files,",
    "the authors of custom indicators,",
    "those who report faults with a log attached,",
    "those who share their profiles,",
    "and every supporter of the project.",
    "Good flights!",
};

WindowGeometry welcomeGeometry;
WindowGeometry aboutGeometry;
// English, then Russian: line 1, build line, its tooltip, line 3.
std::string aboutTexts[2][4];
// The toolkit's label() and tooltip() keep the pointer they are given, so these strings live as
// long as the program. After a change the label must be set again, as updateAboutTexts does.
std::string aboutTitle;
std::string aboutVersion;

// Language 1 with no language name stands for the built-in Russian texts; a named language gets
// the English lines here.
bool russianShown() {
    return settings().language == 1 && settings().language_name.empty();
}

// The section's text, or the builder's English where the section has none.
const char* textOr(uint32_t id, const char* english) {
    // The returned pointer belongs to the table or to the literal, so callers copy or use it at
    // once and do not keep it across a language change.
    const TextTable& texts = Locale::text(Locale::SecMainWindow);
    const auto it = texts.find(id);
    return it == texts.end() ? english : it->second.c_str();
}

// Clears the list first, so it can be called again for another language without doubling the
// lines.
void fillSupporters(MainWindowUI& ui) {
    ui.aboutSupporters->clear();
    ui.aboutSupporters->deselect();
    for (const char* line : russianShown() ? kSupportersRu : kSupporters) ui.aboutSupporters->add(line);
    ui.aboutSupporters->redraw();
}

}  // namespace

void updateAboutTexts(MainWindowUI& ui) {
    // Does nothing until wireAboutWindows has filled the texts, so a call for a language change
    // may come before the wiring.
    if (aboutTexts[0][0].empty()) return;
    const std::string(&t)[4] = aboutTexts[russianShown() ? 1 : 0];
    ui.aboutInfo[0]->label(t[0].c_str());
    ui.aboutInfo[1]->label(t[1].c_str());
    ui.aboutInfo[1]->tooltip(t[2].c_str());
    ui.aboutInfo[2]->label(t[3].c_str());
    aboutTitle = std::string(textOr(43, "About")) + " VORKA";
    ui.aboutWindow->label(aboutTitle.c_str());
    aboutVersion = std::string(russianShown() ? "версия " : "ver. ") + VORKA_VERSION_TEXT;
    ui.aboutVersion->label(aboutVersion.c_str());
    // A hidden window needs no refill: showAboutWindow fills the list each time it opens it.
    if (ui.aboutWindow->shown()) fillSupporters(ui);
}

// Reveals both languages once, then applies the current one. Later language changes need only
// updateAboutTexts.
void wireAboutWindows(MainWindowUI& ui) {
    aboutTexts[0][0] = kAboutLine1.reveal();
    aboutTexts[0][1] = kAboutLine2.reveal();
    aboutTexts[0][2] = kAboutTip.reveal();
    aboutTexts[0][3] = kAboutLine3.reveal();
    aboutTexts[1][0] = kAboutLine1Ru.reveal();
    // The build number follows the English line's first word.
    const std::string& build = aboutTexts[0][1];
    // "Build 12" gives " 12" from its first space on, hence "Сборка 12". Without a space find()
    // returns npos; min() turns that into the size, so substr() yields an empty text instead of
    // throwing.
    aboutTexts[1][1] = "Сборка" + build.substr(std::min(build.find(' '), build.size()));
    aboutTexts[1][2] = kAboutTipRu.reveal();
    aboutTexts[1][3] = kAboutLine3Ru.reveal();
    updateAboutTexts(ui);
}

void showAboutWindow(Fl_Widget*, void*) {
    MainWindowUI* ui = MainWindow::ui;
    if (!ui) return;
    if (ui->aboutWindow->shown()) {
        // An open window is only shown again, which brings it forward and leaves its list as the
        // user scrolled it.
        ui->aboutWindow->show();
        return;
    }
    fillSupporters(*ui);
    showDialog(ui->aboutWindow, aboutGeometry, ui->mainWindow);
}

void showWelcomeOnFirstRun(MainWindowUI& ui) {
    // Main thread, the only one that sets the mark.
    if (settings().welcome_banner_is_shown2) return;
    // Set before the window opens, so the welcome counts as shown even if the program ends while
    // it is still up.
    settingsdoor::commit(&Settings::welcome_banner_is_shown2, true, settingsdoor::Mark::Quiet);
    showDialog(ui.welcomeWindow, welcomeGeometry, ui.mainWindow);
}
