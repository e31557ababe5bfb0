#pragma once
// The game chat window: the chat messages with their time and sender on the
// colour of its side; a line is copied with the right button and translated
// with a double click (in a browser page or in the window). Its settings
// window also holds the translation options and the instance search.
#include <cstdint>
#include <map>
#include <string>

#include "ui/dialogs/LogWindow.h"

class Fl_Choice;
class Fl_Input;
class Fl_Round_Button;

class GameChatWindow : public LogWindow {
public:
    static GameChatWindow& instance();
    static void show();
    static void updateTexts();
    static void closeIfShown();
    static void stopPoller();

    // The service kind the Service choice shows; the search works for it.
    int currentService = 0;
    // The instance search: steps taken, and the progress window's token
    // while the search holds it (0 when another task had it, then the
    // search shows no progress).
    unsigned searchCount = 0;
    unsigned searchProgress = 0;

    Fl_Group* translateGroup = nullptr;
    Fl_Round_Button* browserRadio = nullptr;
    Fl_Round_Button* inAppRadio = nullptr;
    Fl_Box* browserLabel = nullptr;
    Fl_Choice* browserChoice = nullptr;
    Fl_Box* serviceLabel = nullptr;
    Fl_Choice* serviceChoice = nullptr;
    Fl_Box* instancesLabel = nullptr;
    Fl_Button* searchButton = nullptr;
    Fl_Choice* instanceChoice = nullptr;
    Fl_Box* languageLabel = nullptr;
    Fl_Choice* languageChoice = nullptr;
    Fl_Check_Button* customCheck = nullptr;
    Fl_Input* codeInput = nullptr;

    // Installed browsers: name -> start command; the chosen one's command
    // (empty: the system's default handler).
    std::map<std::string, std::string> browsers;
    std::string browserCommand;
    // Changes whenever the list is emptied, so a late translation is dropped.
    unsigned listGeneration = 0;

    // Actions, public for the tests.
    void openSettings();
    void applySettings();
    void saveLog();
    void onLineClick();
    void toggleBorderless();
    void checkInstances();
    void fillServiceChoice(int mode);
    void fillTranslatorChoices();
    void onTranslateMode(bool browserOn);
    void onServiceChoice();
    void onCustomCode();
    // Rewrites the line of the message with the running number `number`
    // (Chat::Data.dropped + its index) with `text` (the message text when
    // empty); nothing when that line is gone or not shown yet.
    void setLineText(uint64_t number, const std::string& text);
    // Shows on that line, after the message text, why its translation
    // failed ("Game Chat Window" text `id`, its "%s" replaced by `host`),
    // and logs it.
    void showTranslationFailure(uint64_t number, uint32_t id, const std::string& host = {});
    static void refresh(void* self);

private:
    GameChatWindow();
    void make();
    void fillBrowserChoice();
    void translateInApp(uint64_t number, const std::string& text);
    void openTranslatorPage(const std::string& text);
};
