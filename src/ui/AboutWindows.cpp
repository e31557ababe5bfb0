// The Welcome window (once per configuration) and the About window, with
// their link buttons.
#include <FL/Fl_Box.H>
#include <FL/Fl_Browser.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>

#include <array>
#include <cstddef>
#include <mutex>
#include <string>

#include "core/AppState.h"
#include "settings/Settings.h"
#include "ui/MainWindow.h"
#include "ui/MainWindowParts.h"
#include "ui/MainWindowUI.h"
#include "ui/UiHelpers.h"
#include "ui/dialogs/Widgets.h"

namespace {

constexpr unsigned char kScrambleKey = 0x5A;

// A text kept scrambled in the program until it is first needed.
template <size_t N>
struct ScrambledText {
    std::array<unsigned char, N> bytes{};
    constexpr explicit ScrambledText(const char (&text)[N]) {
        for (size_t i = 0; i < N; ++i) bytes[i] = static_cast<unsigned char>(text[i]) ^ kScrambleKey;
    }
    std::string reveal() const {
        std::string out;
        out.reserve(N);
        for (size_t i = 0; i + 1 < N; ++i) out += static_cast<char>(bytes[i] ^ kScrambleKey);
        return out;
    }
};

constexpr ScrambledText kWebSite("https://vorka.example.org/");
constexpr ScrambledText kSupportPage("https://vorka.example.org/support");
constexpr ScrambledText kCommunityChat("https://vorka.example.org/community");
constexpr ScrambledText kAboutLine1("Game telemetry overlay and tools");
constexpr ScrambledText kAboutLine2("Build " VORKA_BUILD_TEXT);
constexpr ScrambledText kAboutTip("Built for Linux (X11)");
constexpr ScrambledText kAboutLine3("Profiles move unchanged between systems");

struct Link {
    std::string (*reveal)();
    std::string address;
};

template <const auto& Text>
std::string revealOf() {
    return Text.reveal();
}

Link links[3] = {
    {&revealOf<kWebSite>, {}},
    {&revealOf<kSupportPage>, {}},
    {&revealOf<kCommunityChat>, {}},
};

void openLink(Link& link) {
    if (link.address.empty()) link.address = link.reveal();
    openWebPage(link.address);
}

void onWebsite(Fl_Widget*, void*) { openLink(links[0]); }
void onSupport(Fl_Widget*, void*) { openLink(links[1]); }
void onCommunity(Fl_Widget*, void*) { openLink(links[2]); }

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
std::string aboutTexts[4];

}  // namespace

void wireAboutWindows(MainWindowUI& ui) {
    aboutTexts[0] = kAboutLine1.reveal();
    aboutTexts[1] = kAboutLine2.reveal();
    aboutTexts[2] = kAboutTip.reveal();
    aboutTexts[3] = kAboutLine3.reveal();
    ui.aboutVersion->label("ver. " VORKA_VERSION_TEXT);
    ui.aboutInfo[0]->label(aboutTexts[0].c_str());
    ui.aboutInfo[1]->label(aboutTexts[1].c_str());
    ui.aboutInfo[1]->tooltip(aboutTexts[2].c_str());
    ui.aboutInfo[2]->label(aboutTexts[3].c_str());
    ui.aboutWebsite->callback(onWebsite);
    ui.aboutChat->callback(onCommunity);
    ui.aboutSupport->callback(onSupport);
    ui.welcomeWebsite->callback(onWebsite);
    ui.welcomeChat->callback(onCommunity);
    ui.welcomeSupport->callback(onSupport);
    ui.supportButton->callback(onSupport);
}

void openSupportPage(Fl_Widget*, void*) { onSupport(nullptr, nullptr); }

void showAboutWindow(Fl_Widget*, void*) {
    MainWindowUI* ui = MainWindow::ui;
    if (!ui) return;
    if (ui->aboutWindow->shown()) {
        ui->aboutWindow->show();
        return;
    }
    ui->aboutSupporters->clear();
    ui->aboutSupporters->deselect();
    for (const char* line : kSupporters) ui->aboutSupporters->add(line);
    ui->aboutSupporters->redraw();
    showDialog(ui->aboutWindow, aboutGeometry, ui->mainWindow);
}

void showWelcomeOnFirstRun(MainWindowUI& ui) {
    {
        std::lock_guard<std::recursive_mutex> lock(globalMutex);
        if (settings.welcome_banner_is_shown2) return;
        settings.welcome_banner_is_shown2 = true;
    }
    showDialog(ui.welcomeWindow, welcomeGeometry, ui.mainWindow);
}
