/*
 * Mirrors the shared chat record in a list window and translates lines on request. A one-second
 * timer, refresh, appends new messages under Chat::mutex, and a click is turned back from list
 * line to message index. Translations and instance searches report through callbacks that post
 * heap objects to the main thread, where the widgets are changed. A message is known by its
 * running number and a list by listGeneration, so a late answer cannot land on the wrong line.
 * Settings are copied, edited and committed as a whole, except the borderless flag, which is
 * committed alone.
 */
#include "ui/dialogs/GameChatWindow.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Browser.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Slider.H>
#include <FL/Fl_Spinner.H>

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

#include "chat/Chat.h"
#include "chat/LineText.h"
#include "chat/Translate.h"
#include "core/AppState.h"
#include "core/Log.h"
#include "core/Util.h"
#include "locale/Locale.h"
#include "platform/Browsers.h"
#include "platform/Spawn.h"
#include "settings/Settings.h"
#include "settings/SettingsDoor.h"
#include "ui/ProgressWindow.h"
#include "ui/UiHelpers.h"
#include "ui/dialogs/WrapBrowser.h"

namespace {

// Widths of the first two columns; the 0 ends the table, and the third column takes the remaining
// width.
const int kColumns[] = {50, 120, 0};

Fl_Browser* makeChatList(int x, int y, int w, int h) {
    // A translation failure (or a long message) wraps inside the window.
    return new WrapBrowser(x, y, w, h);
}

LogWindowSettings currentSettings() {
    const Settings::GameChat& c = settings().game_chat;
    // The values are matched by position, so their order must follow the fields of
    // LogWindowSettings.
    return {c.open_at_startup, c.logging, c.win_on_top_transparent_input, c.win_borderless, c.win_text_size};
}

void setActive(Fl_Widget* w, bool on) {
    if (on) w->activate();
    else w->deactivate();
}

// The words of a start command; quotes were removed with the field codes.
std::vector<std::string> commandWords(const std::string& command) {
    std::vector<std::string> words;
    size_t p = 0;
    while (p < command.size()) {
        // Without a further space find gives npos, which min turns into the end of the text. Runs
        // of spaces yield no empty words: "a  b" has an empty stretch at index 2, which is
        // skipped, and gives "a" and "b".
        const size_t end = std::min(command.find(' ', p), command.size());
        if (end > p) words.push_back(command.substr(p, end - p));
        p = end + 1;
    }
    return words;
}

// What the instance search hands to the main thread.
struct SearchPost {
    // The kind decides which fields count: Show and Step use text, Range uses total, Done uses
    // completed and hosts.
    enum Kind { Show, Range, Step, Done } kind;
    explicit SearchPost(Kind k, std::string t = {}) : kind(k), text(std::move(t)) {}
    std::string text;
    unsigned total = 0;
    bool completed = false;
    std::vector<std::string> hosts;
};

void onSearchPost(void* data) {
    // Takes over the object made by the poster, so it is freed on every way out.
    std::unique_ptr<SearchPost> post(static_cast<SearchPost*>(data));
    GameChatWindow& w = GameChatWindow::instance();
    switch (post->kind) {
    case SearchPost::Show:
        w.searchCount = 0;
        w.searchProgress = ProgressWindow::openTask("Instances Checking", 0, 1, 0, post->text.c_str());
        break;
    case SearchPost::Range:
        // The bar is set with the steps already counted, so a total that arrives after some steps
        // does not throw it back to 0.
        if (ProgressWindow::holds(w.searchProgress))
            ProgressWindow::setBar(0, static_cast<int>(post->total), static_cast<int>(w.searchCount));
        break;
    case SearchPost::Step:
        // Counted even when the search does not hold the progress window, so the number stays
        // right for a later Range.
        ++w.searchCount;
        if (!ProgressWindow::holds(w.searchProgress)) break;
        ProgressWindow::setValue(static_cast<int>(w.searchCount));
        ProgressWindow::setText(post->text);
        break;
    case SearchPost::Done:
        ProgressWindow::close(w.searchProgress);
        w.searchProgress = 0;
        // A search that did not complete leaves the saved hosts alone. The selection goes to 0
        // with a new list, because the old index pointed into the old one.
        if (post->completed) {
            Settings::GameChat c = settings().game_chat;
            c.translate_service_instances = std::move(post->hosts);
            c.translate_service_selected_instance = 0;
            settingsdoor::commit(&Settings::game_chat, std::move(c), settingsdoor::Mark::Quiet);
        }
        // The search can end when the window has never been built, and then there are no choices
        // to fill.
        if (w.built()) w.fillTranslatorChoices();
        break;
    }
}

void post(SearchPost* p) {
    // A refused post never reaches onSearchPost, which would have freed the object, so it is freed
    // here.
    if (!postToMainThread(onSearchPost, p)) delete p;
}

// Carries a finished translation to the main thread. The number names the message, the generation
// tells which filling of the list it was asked for, and host is only used in the failure text.
struct TranslationPost {
    uint64_t number;
    unsigned generation;
    std::string text;
    Translate::Outcome why;
    std::string host;
};

// "Game Chat Window" texts of the failures.
constexpr uint32_t kNoAnswerText = 90, kNoTranslationText = 91, kNoInstanceText = 92, kBadSettingsText = 93;

void onTranslation(void* data) {
    std::unique_ptr<TranslationPost> post(static_cast<TranslationPost*>(data));
    GameChatWindow& w = GameChatWindow::instance();
    // The list was emptied since the request, so the line that asked is gone; the answer is
    // dropped without a log entry.
    if (post->generation != w.listGeneration) return;
    if (post->why != Translate::Outcome::Translated) {
        w.showTranslationFailure(post->number,
                                 post->why == Translate::Outcome::NoAnswer ? kNoAnswerText : kNoTranslationText,
                                 post->host);
        return;
    }
    logPrintf("INFO: Chat: Translated: %s\n", post->text.c_str());
    w.setLineText(post->number, post->text);
}

}  // namespace

GameChatWindow::GameChatWindow() : LogWindow(gameChatPlacement, "Chat") {
    settingsGeometry = {-1, -1, 300, 390};
}

GameChatWindow& GameChatWindow::instance() {
    // Made on first use and never deleted, so no destructor touches widgets while the program
    // exits.
    static GameChatWindow* w = new GameChatWindow;
    return *w;
}

// Builds both windows once. FLTK callbacks are plain function pointers, so the lambdas capture
// nothing and reach the object through instance().
void GameChatWindow::make() {
    makeListWindow("Game Chat", makeChatList, -200);
    window->callback([](Fl_Widget*, void*) { instance().closeWindow(stopPoller, refresh); });
    list->callback([](Fl_Widget*, void*) { instance().onLineClick(); });
    // FL_WHEN_NOT_CHANGED is needed for the double click: its second click falls on the line that
    // is already selected, which changes nothing.
    list->when(FL_WHEN_CHANGED | FL_WHEN_NOT_CHANGED);
    borderlessKey->callback([](Fl_Widget*, void*) { instance().toggleBorderless(); });

    beginSettingsWindow(480);
    translateGroup = new Fl_Group(5, 256, 325, 190, "Translate");
    translateGroup->box(FL_BORDER_FRAME);
    translateGroup->color(40);
    translateGroup->align(FL_ALIGN_TOP_LEFT);
    browserRadio = new Fl_Round_Button(10, 261, 120, 25, "Browser");
    browserRadio->type(FL_RADIO_BUTTON);
    browserRadio->callback([](Fl_Widget* w, void*) {
        instance().onTranslateMode(static_cast<Fl_Button*>(w)->value() != 0);
    });
    inAppRadio = new Fl_Round_Button(135, 261, 160, 25, "In-app");
    inAppRadio->type(FL_RADIO_BUTTON);
    inAppRadio->callback([](Fl_Widget* w, void*) {
        // onTranslateMode expects "browser on", so this radio passes the opposite of its own
        // state.
        instance().onTranslateMode(static_cast<Fl_Button*>(w)->value() == 0);
    });
    browserLabel = new Fl_Box(10, 296, 150, 25, "Browser");
    browserChoice = new Fl_Choice(165, 296, 160, 25);
    serviceLabel = new Fl_Box(10, 325, 150, 25, "Service");
    serviceChoice = new Fl_Choice(165, 325, 160, 25);
    serviceChoice->callback([](Fl_Widget*, void*) { instance().onServiceChoice(); });
    instancesLabel = new Fl_Box(9, 355, 150, 25, "Instances");
    searchButton = new Fl_Button(135, 355, 24, 25, "R");
    searchButton->callback([](Fl_Widget*, void*) { instance().checkInstances(); });
    instanceChoice = new Fl_Choice(165, 355, 160, 25);
    languageLabel = new Fl_Box(10, 385, 150, 25, "Language");
    languageChoice = new Fl_Choice(165, 385, 160, 25);
    customCheck = new Fl_Check_Button(25, 415, 140, 25, "Custom");
    customCheck->callback([](Fl_Widget*, void*) { instance().onCustomCode(); });
    codeInput = new Fl_Input(165, 415, 160, 25);
    codeInput->maximum_size(8);
    // A new Fl_Group becomes the current group and collects the widgets made after it; end() stops
    // that before the settings window is completed.
    translateGroup->end();
    endSettingsWindow(451);
    okButton->callback([](Fl_Widget*, void*) { instance().applySettings(); });
}

void GameChatWindow::show() {
    GameChatWindow& w = instance();
    // The widgets are built and the saved browser looked up on the first call only; later calls
    // reuse them.
    if (!w.built()) {
        w.make();
        Win32::listBrowsers(w.browsers);
        {
            Settings::GameChat c = settings().game_chat;
            // A saved browser that is no longer installed is forgotten. The empty command then
            // makes openTranslatorPage use the desktop's handler.
            auto it = c.browser_name.empty() ? w.browsers.end() : w.browsers.find(c.browser_name);
            if (it != w.browsers.end()) {
                w.browserCommand = it->second;
            } else {
                c.browser_name.clear();
                w.browserCommand.clear();
            }
            // Only an empty list is seeded, and only then the choice reset.
            if (c.translate_service_instances.empty()) {
                c.translate_service_instances = Translate::builtinInstances(c.translate_service);
                c.translate_service_selected_instance = 0;
            }
            settingsdoor::commit(&Settings::game_chat, std::move(c), settingsdoor::Mark::Quiet);
        }
        // Comes after the commit, because it reads the browser name from the settings to select
        // the item.
        w.fillBrowserChoice();
        updateTexts();
        w.list->column_char('\t');
        w.useColumns(kColumns);
        // The letter gives way to the icon and comes back only if the icon cannot be set.
        w.searchButton->label(nullptr);
        if (!setPngIcon(w.searchButton, "reset")) w.searchButton->label("R");
    }
    w.setListTextSize(settings().game_chat.win_text_size);
    // A window already on screen is only raised. Going on would empty its list and add a second
    // refresh timer beside the running one.
    if (w.shown()) {
        w.window->show();
        logPrintf("INFO: Chat: Shown\n");
        return;
    }
    w.list->clear();
    // Translations still under way from the last time the window was open belong to the list just
    // emptied.
    ++w.listGeneration;
    Chat::start();
    Fl::add_timeout(1.0, refresh, &w);
    w.placeAndShow(settings().game_chat.win_borderless);
}

void GameChatWindow::updateTexts() {
    GameChatWindow& w = instance();
    // Nothing to relabel before the first show, which calls this itself once the widgets exist.
    if (!w.built()) return;
    // Filled on the first pass and kept, widget pointers included, so the widgets must not be
    // created anew later.
    static const WidgetTextTable table = makeWidgetTextTable({
        {w.generalGroup, 2}, {w.openAtStartupCheck, 3}, {w.loggingCheck, 4}, {w.windowGroup, 5},
        {w.topmostCheck, 6}, {w.ignoreCursorCheck, 7}, {w.borderlessCheck, 8}, {w.opacityLabel, 9},
        {w.textSizeLabel, 10}, {w.translateGroup, 11}, {w.browserLabel, 12}, {w.browserRadio, 12},
        {w.serviceLabel, 13}, {w.instancesLabel, 14}, {w.languageLabel, 15}, {w.inAppRadio, 16},
        {w.customCheck, 17}, {w.codeInput, 17}, {w.okButton, 18}, {w.cancelButton, 19}});
    applyLabels(table, Locale::text(Locale::SecGameChatSettingsWindow));
    applyTooltips(table, Locale::text(Locale::SecGameChatSettingsWindowHints));
    // The input is in the table for its tooltip; the label it got along with it is removed, as the
    // check box beside it has the same text.
    w.codeInput->label(nullptr);
    const TextTable& hints = Locale::text(Locale::SecGameChatWindowHints);
    // FLTK stores the pointer and does not copy the tooltip, so the string has to stay alive in
    // the locale table.
    if (auto it = hints.find(2); it != hints.end()) w.list->tooltip(it->second.c_str());

    const TextTable& languages = Locale::text(Locale::SecGameChatTranslateLanguage);
    w.languageChoice->clear();
    // applySettings saves the index of the choice as the language, so the ids are added in order,
    // and an id without a text still gets its add call.
    for (uint32_t id = 0; id < 10; ++id) {
        auto it = languages.find(id);
        w.languageChoice->add(it != languages.end() ? escapeMenuLabel(it->second).c_str() : "");
    }
    w.languageChoice->value(std::clamp(settings().game_chat.language, 0, 9));
    w.fillServiceChoice(settings().game_chat.translate_mode);

    const TextTable& texts = Locale::text(Locale::SecGameChatWindow);
    // Unlike the lookups with find above, at() requires the text to exist.
    w.settingsWindow->label(texts.at(9).c_str());
    w.window->label(Locale::text(Locale::SecMainWindow).at(18).c_str());
    // Emptied first, or the entries of the previous language would stay beside the new ones.
    w.menu->clear();
    w.menu->add(escapeMenuLabel(texts.at(8)).c_str(), 0, [](Fl_Widget*, void*) { instance().saveLog(); });
    w.menu->add(escapeMenuLabel(texts.at(9)).c_str(), 0, [](Fl_Widget*, void*) { instance().openSettings(); });
}

void GameChatWindow::closeIfShown() {
    GameChatWindow& w = instance();
    // Passes the same two functions as the window's own close callback, so both ways of closing do
    // the same.
    if (w.shown()) w.closeWindow(stopPoller, refresh);
}

void GameChatWindow::stopPoller() {
    Chat::stop();
}

// Timer callback that brings the list up to date with the record. It appends only messages from
// shownCount on, and starts over when the record has been reset.
void GameChatWindow::refresh(void* self) {
    auto* w = static_cast<GameChatWindow*>(self);
    w->updateStacking(Chat::Data.connected.load() && appState.osdVisible.load(),
                      settings().game_chat.win_on_top_transparent_input);
    {
        // Held while the record is compared, copied and marked as shown, so that messages cannot
        // change between those steps.
        std::lock_guard lock(Chat::mutex);
        Chat::Record& d = Chat::Data;
        // Two cases start the list over: the game is gone after messages had come, or the record
        // is shorter than what is shown. In the second case, with the game connected, the messages
        // are kept: with 40 shown and 3 in the record, the list is emptied and those 3 are added
        // below.
        if ((d.lastId.load() >= 0 && !d.connected.load()) || static_cast<int>(d.messages.size()) < d.shownCount) {
            // The game went away after sending messages: the next battle starts anew.
            if (!d.connected.load()) {
                d.lastId = -1;
                d.startTime = 0.0;
                d.messages.clear();
            }
            d.shownCount = 0;
            w->list->clear();
            // Lets onTranslation recognise answers meant for the emptied list.
            ++w->listGeneration;
        }
        // Must come before the append, which takes its start from the shown count.
        w->dropStaleLines(d.shownCount);
        const int s = d.shownCount;
        const int n = static_cast<int>(d.messages.size());
        if (s < n) {
            for (int i = s; i < n; ++i) w->list->add(LineText::chatLine(d.messages[static_cast<size_t>(i)]).c_str());
            w->scrollAfterAppend(s);
            d.shownCount = w->list->size();
        }
    }
    // A timeout fires once, so it is set again each time. repeat_timeout counts from the previous
    // expiry, which keeps the pace at one second.
    Fl::repeat_timeout(1.0, refresh, self);
}

void GameChatWindow::setLineText(uint64_t number, const std::string& text) {
    std::lock_guard lock(Chat::mutex);
    const Chat::Record& d = Chat::Data;
    // The first test must come first, since the unsigned difference would wrap for a dropped
    // message. With 100 dropped and 20 shown, 105 becomes index 5, while 99 is gone and 120 is not
    // shown yet. max keeps a negative count from turning into a huge one.
    if (number < d.dropped || number - d.dropped >= static_cast<uint64_t>(std::max(0, d.shownCount))) return;
    const size_t index = static_cast<size_t>(number - d.dropped);
    if (index >= d.messages.size()) return;
    const Chat::Message& m = d.messages[index];
    list->text(static_cast<int>(index) + 1 + staleLines(d.shownCount),
               LineText::chatLine(m, text.empty() ? nullptr : &text).c_str());
    // The line may have grown or shrunk: the lines below it move.
    list->redraw();
}

void GameChatWindow::showTranslationFailure(uint64_t number, uint32_t id, const std::string& host) {
    const TextTable& texts = Locale::text(Locale::SecGameChatWindow);
    const auto it = texts.find(id);
    std::string reason = it != texts.end() ? it->second : std::string();
    // The host is put in by plain replacement, so other percent signs in the text have no effect.
    // An unknown id gives an empty reason.
    if (const size_t at = reason.find("%s"); at != std::string::npos) reason.replace(at, 2, host);
    logPrintf("ERROR: Chat: Translate: %s\n", reason.c_str());
    std::string text;
    {
        // The lock covers only the copy of the text and ends with this block, because setLineText
        // below takes the same mutex itself.
        std::lock_guard lock(Chat::mutex);
        const Chat::Record& d = Chat::Data;
        if (number < d.dropped || number - d.dropped >= d.messages.size()) return;
        text = d.messages[static_cast<size_t>(number - d.dropped)].text;
    }
    setLineText(number, text + "  (" + reason + ")");
}

void GameChatWindow::onLineClick() {
    const int key = Fl::event_button();
    // Counts from 1, and is 0 when no line is selected; the index then comes out negative and is
    // refused below.
    const int line = list->value();
    if (key == FL_RIGHT_MOUSE) {
        {
            std::lock_guard lock(Chat::mutex);
            const auto& messages = Chat::Data.messages;
            const int index = line - 1 - staleLines(Chat::Data.shownCount);
            if (index >= 0 && static_cast<size_t>(index) < messages.size()) {
                const std::string& text = messages[static_cast<size_t>(index)].text;
                // The 1 selects the clipboard rather than the primary selection.
                Fl::copy(text.c_str(), static_cast<int>(text.size()), 1);
                logPrintf("INFO: Chat: Clipboard: %s\n", text.c_str());
            }
        }
        list->deselect(0);
        // Keeps this click from counting as the first half of a double click.
        Fl::event_clicks(0);
        return;
    }
    // event_clicks is 0 for a single click, which therefore only selects the line.
    if (key != FL_LEFT_MOUSE || Fl::event_clicks() <= 0) return;
    // Uses up the double click, so a further callback for the same click does not translate again.
    Fl::event_clicks(0);
    std::string text;
    uint64_t number = 0;
    {
        std::lock_guard lock(Chat::mutex);
        const auto& messages = Chat::Data.messages;
        const int index = line - 1 - staleLines(Chat::Data.shownCount);
        if (index < 0 || static_cast<size_t>(index) >= messages.size()) return;
        text = messages[static_cast<size_t>(index)].text;
        // The index shifts when old messages are dropped, the running number does not, so the
        // number is what travels with the request.
        number = Chat::Data.dropped + static_cast<uint64_t>(index);
    }
    const bool alt = Fl::event_state(FL_ALT) != 0;
    const int mode = settings().game_chat.translate_mode;
    // Alt swaps the saved mode for this one click: with mode 1 it opens the browser page, with
    // mode 0 it translates in the window.
    const bool inApp = alt ? mode == 0 : mode == 1;
    if (inApp) translateInApp(number, text);
    else openTranslatorPage(text);
}

void GameChatWindow::openTranslatorPage(const std::string& text) {
    std::string url;
    if (!Translate::buildPageUrl(settings().game_chat.translator, settings().game_chat.language, text, url)) {
        logPrintf("ERROR: Chat: Translate: No translator page for these settings\n");
        return;
    }
    bool started = false;
    if (!browserCommand.empty()) {
        std::vector<std::string> argv = commandWords(browserCommand);
        // Added after the split, so the address stays one argument whatever it contains.
        argv.push_back(url);
        started = spawnProcess(argv);
    }
    // The desktop's handler; when none opens the page, the user is told.
    if (!started) openWebPage(url);
}

void GameChatWindow::translateInApp(uint64_t number, const std::string& text) {
    std::string url, host;
    int service = 0;
    // Text id of the reason for not asking at all; 0 means the request can go out.
    uint32_t refused = 0;
    {
        const Settings::GameChat& c = settings().game_chat;
        service = c.translate_service;
        const char* tableCode = Translate::languageCode(c.language);
        // A custom code wins over the language from the list. With neither, the code is empty and
        // buildRequestUrl decides.
        const std::string code = !c.language_code.empty() ? c.language_code : tableCode ? tableCode : "";
        const int selected = c.translate_service_selected_instance;
        // The saved index can lie outside the list, for instance when the list is empty.
        if (selected < 0 || static_cast<size_t>(selected) >= c.translate_service_instances.size()) {
            logPrintf("ERROR: Chat: Translate: No instance selected\n");
            refused = kNoInstanceText;
        } else {
            host = c.translate_service_instances[static_cast<size_t>(selected)];
            if (!Translate::buildRequestUrl(service, host, code, text, url)) refused = kBadSettingsText;
        }
    }
    if (refused) {
        showTranslationFailure(number, refused);
        return;
    }
    // Stands in the line until onTranslation replaces it with the translation or the failure.
    setLineText(number, "translating...");
    // Draws the notice now rather than at the next turn of the event loop.
    Fl::flush();
    // Taken at the time of the request. The callback captures copies and no widget or object
    // pointer, as it may run when the list has long changed.
    const unsigned generation = listGeneration;
    Translate::translateAsync(service, url, [number, generation, host](std::string translation, Translate::Outcome why) {
        auto* p = new TranslationPost{number, generation, std::move(translation), why, host};
        if (!postToMainThread(onTranslation, p)) delete p;
    });
}

void GameChatWindow::toggleBorderless() {
    // The menu bar comes under the pointer, the window stays on the screen.
    int mx = 0, my = 0;
    Fl::get_mouse(mx, my);
    const ScreenRect screen = virtualScreen();
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires. For a window 2000 wide on a screen from 0 to 1920 the bound would be -80; it
    // becomes 0, so the window starts at the left edge.
    const int x = std::clamp(mx - window->w() / 2, screen.x, std::max(screen.x, screen.x + screen.w - window->w()));
    const int y = std::clamp(my - 10, screen.y, std::max(screen.y, screen.y + screen.h - window->h()));
    window->position(x, y);
    const bool borderless = LogWindow::toggleBorderless(settings().game_chat.win_borderless);
    // Saved at once, since this switch works from the chat window and does not pass through the
    // settings window's OK.
    settingsdoor::commit(&Settings::game_chat, &Settings::GameChat::win_borderless, borderless, settingsdoor::Mark::Quiet);
}

void GameChatWindow::openSettings() {
    const Settings::GameChat& c = settings().game_chat;
    fillSettings(currentSettings());
    // Must be set before onTranslateMode, which in in-app mode fills the Service choice from it.
    currentService = c.translate_service;
    inAppRadio->value(c.translate_mode == 1);
    browserRadio->value(c.translate_mode == 0);
    // Setting a radio button from code runs no callback, so the dependent widgets are updated by
    // hand. A mode other than 1 counts as browser.
    onTranslateMode(c.translate_mode != 1);
    fillBrowserChoice();
    languageChoice->value(std::clamp(c.language, 0, 9));
    customCheck->value(!c.language_code.empty());
    // Called by hand for the same reason, after the check box has its value.
    onCustomCode();
    codeInput->value(c.language_code.c_str());
    showDialog(settingsWindow, settingsGeometry, window);
}

void GameChatWindow::applySettings() {
    {
        // Edits a copy and commits it in one go, starting from the saved values so that fields
        // without a widget here are kept.
        Settings::GameChat c = settings().game_chat;
        LogWindowSettings s = currentSettings();
        // The fields are read back from s below; a true result makes the chat log ask for a new
        // file.
        if (LogWindow::applySettings(s)) Chat::Data.log.newFileWanted = true;
        c.open_at_startup = s.openAtStartup;
        c.logging = s.logging;
        c.win_on_top_transparent_input = s.ignoreCursor;
        c.win_borderless = s.borderless;
        c.win_text_size = s.textSize;
        c.translate_mode = inAppRadio->value() ? 1 : 0;
        // The choice lists the browsers in map order.
        const int chosen = browserChoice->value();
        // Without a valid choice both the saved browser name and the current command stay as they
        // are.
        if (chosen >= 0 && static_cast<size_t>(chosen) < browsers.size()) {
            const auto it = std::next(browsers.begin(), chosen);
            c.browser_name = it->first;
            browserCommand = it->second;
        }
        // The Service choice lists in-app services in one mode and page translators in the other,
        // so its index is stored only in the field for the chosen mode. The other field keeps its
        // value.
        if (c.translate_mode == 1) {
            // value() is -1 when nothing is chosen, which is stored as the first entry.
            c.translate_service = std::max(0, serviceChoice->value());
            c.translate_service_selected_instance = std::max(0, instanceChoice->value());
        } else {
            c.translator = std::max(0, serviceChoice->value());
        }
        c.language = std::max(0, languageChoice->value());
        if (customCheck->value()) {
            std::string code = codeInput->value();
            Util::ltrim(code);
            Util::rtrim(code);
            // A code of nothing but spaces ends up empty, which means the same as Custom switched
            // off: the language list is used again.
            c.language_code = code;
        } else {
            c.language_code.clear();
        }
        settingsdoor::commit(&Settings::game_chat, std::move(c), settingsdoor::Mark::Quiet);
    }
    settingsWindow->hide();
}

void GameChatWindow::saveLog() {
    // The lambda takes no lock itself; it reads the messages relying on saveLines to use the mutex
    // passed here.
    saveLines("chat_log", Chat::Data.connected, Chat::mutex, [] {
        std::string text;
        for (const Chat::Message& m : Chat::Data.messages) text += Chat::logLine(m);
        return text;
    }, "INFO: Chat: Saved To File: %s\n");
}

void GameChatWindow::fillBrowserChoice() {
    browserChoice->clear();
    int selected = -1;
    for (const auto& [name, command] : browsers) {
        // FLTK gives characters such as '/' and '&' a meaning in menu texts, so names are escaped.
        // The order must stay that of the map, because applySettings finds the browser by its
        // index.
        const int i = browserChoice->add(escapeMenuLabel(name).c_str());
        if (name == settings().game_chat.browser_name) selected = i;
    }
    if (selected >= 0) browserChoice->value(selected);
}

void GameChatWindow::fillTranslatorChoices() {
    serviceChoice->clear();
    serviceChoice->add("Lingva");
    serviceChoice->add("SimplyTranslate");
    // Taken from currentService and not from the settings, because the user may have switched the
    // service without pressing OK yet.
    serviceChoice->value(std::clamp(currentService, 0, 1));
    instanceChoice->clear();
    for (const std::string& host : settings().game_chat.translate_service_instances)
        instanceChoice->add(escapeMenuLabel(host).c_str());
    const int selected = settings().game_chat.translate_service_selected_instance;
    // FLTK's size() counts the closing entry of the menu: 3 hosts give 4, so the valid indexes are
    // 0 to 2.
    if (selected >= 0 && selected < instanceChoice->size() - 1) instanceChoice->value(selected);
    serviceChoice->redraw();
    instanceChoice->redraw();
}

void GameChatWindow::fillServiceChoice(int mode) {
    // One widget serves both modes with different entries, so it is refilled whenever the mode
    // changes.
    if (mode == 1) {
        fillTranslatorChoices();
        return;
    }
    const TextTable& names = Locale::text(Locale::SecGameChatTranslateService);
    serviceChoice->clear();
    for (uint32_t id : {0u, 1u}) {
        auto it = names.find(id);
        serviceChoice->add(it != names.end() ? escapeMenuLabel(it->second).c_str() : "");
    }
    serviceChoice->value(std::clamp(settings().game_chat.translator, 0, 1));
}

void GameChatWindow::onTranslateMode(bool browserOn) {
    setActive(browserLabel, browserOn);
    setActive(browserChoice, browserOn);
    setActive(instancesLabel, !browserOn);
    setActive(instanceChoice, !browserOn);
    if (browserOn) searchButton->hide();
    else searchButton->show();
    // The refill reads the saved translator for browser mode, so a page translator picked but not
    // yet applied is lost when the mode is switched back and forth.
    fillServiceChoice(browserOn ? 0 : 1);
}

void GameChatWindow::onServiceChoice() {
    // In browser mode the entries are page translators, which have no instances.
    if (!inAppRadio->value()) return;
    const int kind = serviceChoice->value();
    // Picking the same service again must not replace hosts found by a search with the built-in
    // ones.
    if (kind < 0 || kind == currentService) return;
    currentService = kind;
    {
        Settings::GameChat c = settings().game_chat;
        // Hosts belong to one kind of service, so the list changes with it. It is committed right
        // here and not on OK, because fillTranslatorChoices reads the hosts from the settings.
        c.translate_service_instances = Translate::builtinInstances(kind);
        c.translate_service_selected_instance = 0;
        settingsdoor::commit(&Settings::game_chat, std::move(c), settingsdoor::Mark::Quiet);
    }
    fillTranslatorChoices();
}

void GameChatWindow::onCustomCode() {
    const bool custom = customCheck->value() != 0;
    setActive(languageLabel, !custom);
    setActive(languageChoice, !custom);
    // Exactly one of the language list and the code input is active, matching which of them
    // translateInApp uses.
    setActive(codeInput, custom);
}

void GameChatWindow::checkInstances() {
    // The observers touch no widget; each packs its news into a SearchPost, and onSearchPost does
    // the work on the main thread.
    Translate::SearchObserver o;
    o.show = [](const std::string& text) { post(new SearchPost(SearchPost::Show, text)); };
    o.range = [](unsigned total) {
        auto* p = new SearchPost(SearchPost::Range);
        p->total = total;
        post(p);
    };
    o.step = [](const std::string& text) { post(new SearchPost(SearchPost::Step, text)); };
    o.done = [](bool completed, std::vector<std::string> hosts) {
        auto* p = new SearchPost(SearchPost::Done);
        p->completed = completed;
        p->hosts = std::move(hosts);
        post(p);
    };
    // Searches for the service on show, even if it is not applied yet. A second click during a
    // search starts nothing and leaves only a log entry.
    if (!Translate::startSearch(currentService, std::move(o)))
        logPrintf("INFO: Chat: Translate: An instance search is running already\n");
}
