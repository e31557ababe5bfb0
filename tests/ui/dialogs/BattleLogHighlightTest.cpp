// The highlight list of the battle log's settings: keywords cleaned and
// checked, duplicates and a full list refused, edits in place, removal, and
// every line drawn again after a change.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Browser.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Tree.H>
#include <FL/fl_draw.H>

#include "EnglishTexts.h"
#include "GuiHarness.h"
#include "chat/BattleLog.h"
#include "settings/Settings.h"
#include "SettingsWrite.h"
#include "settings/SettingsDoor.h"
#include "ui/dialogs/BattleLogWindow.h"

namespace {

class BattleLogHighlights : public guitest::InProcessDisplay {
protected:
    void TearDown() override {
        BattleLogWindow::closeIfShown();
        testsettings::write()->battle_log.highlights.clear();
    }
    // The "+" or edit action followed by OK with these values.
    static void enter(BattleLogWindow& w, const char* keyword, int fg, int bg) {
        w.keywordInput->value(keyword);
        w.foregroundCheck->value(fg >= 0);
        w.foregroundButton->color(fg >= 0 ? fg : 0);
        w.backgroundCheck->value(bg >= 0);
        w.backgroundButton->color(bg >= 0 ? bg : 7);
        w.applyHighlight();
    }
};

TEST_F(BattleLogHighlights, AddEditRemove) {
    uitest::useEnglishTexts();
    testsettings::write()->battle_log.highlights.clear();
    BattleLogWindow::show();
    BattleLogWindow& w = BattleLogWindow::instance();
    const auto& list = settings().battle_log.highlights;

    w.editMode = false;
    w.editHighlight();
    enter(w, "  a@b/  ", 1, -1);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].keyword, "ab");
    EXPECT_EQ(list[0].fg_color, 1);
    EXPECT_EQ(list[0].bg_color, -1);
    EXPECT_FALSE(w.highlightWindow->shown());

    // Too short or already there: nothing stored, the window stays open.
    w.editHighlight();
    enter(w, "@x@", 2, 3);
    enter(w, "ab", 2, 3);
    EXPECT_EQ(list.size(), 1u);
    EXPECT_TRUE(w.highlightWindow->shown());
    w.onHighlightClose();

    // A full list takes no more; an edit still works.
    for (int i = 1; i < 16; ++i) {
        w.editMode = false;
        w.editHighlight();
        enter(w, ("kw" + std::to_string(i)).c_str(), -1, i);
    }
    ASSERT_EQ(list.size(), 16u);
    w.editMode = false;
    w.editHighlight();
    EXPECT_FALSE(w.highlightWindow->shown());
    w.openSettings();
    w.highlightList->select(w.highlightList->root()->child(0), 0);
    w.editMode = true;
    w.editHighlight();
    EXPECT_STREQ(w.keywordInput->value(), "ab");
    {
        std::lock_guard lock(BattleLog::mutex);
        BattleLog::Data.shownCount = 3;
    }
    enter(w, "hit", 4, 5);
    ASSERT_EQ(list.size(), 16u);
    EXPECT_EQ(list[0].keyword, "hit");
    EXPECT_EQ(list[0].bg_color, 5);
    EXPECT_STREQ(w.highlightList->root()->child(0)->label(), "hit");
    // The list shows each keyword in its colours; one without a foreground
    // in the theme's text colour.
    EXPECT_EQ(w.highlightList->root()->child(0)->labelfgcolor(), 4u);
    EXPECT_EQ(w.highlightList->root()->child(0)->labelbgcolor(), 5u);
    EXPECT_EQ(w.highlightList->root()->child(1)->labelfgcolor(), FL_FOREGROUND_COLOR);
    EXPECT_EQ(w.highlightList->root()->child(1)->labelbgcolor(), 1u);
    {
        std::lock_guard lock(BattleLog::mutex);
        EXPECT_EQ(BattleLog::Data.shownCount, 0);  // every line is drawn again
    }

    w.highlightList->select_only(w.highlightList->root()->child(1), 0);
    w.removeHighlight();
    ASSERT_EQ(list.size(), 15u);
    EXPECT_EQ(list[1].keyword, "kw2");
    w.settingsWindow->hide();
}

TEST_F(BattleLogHighlights, TheTimeColumnHoldsATimeAtEveryTextSize) {
    uitest::useEnglishTexts();
    for (int size : {14, 18, 24}) {
        testsettings::write()->battle_log.win_text_size = size;
        BattleLogWindow::show();
        Fl_Browser* list = BattleLogWindow::instance().list;
        fl_font(list->textfont(), size);
        EXPECT_GT(list->column_widths()[0], static_cast<int>(fl_width("123:45"))) << "text size " << size;
        BattleLogWindow::closeIfShown();
    }
    testsettings::write()->battle_log.win_text_size = 14;
}

}  // namespace
