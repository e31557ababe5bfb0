// Dialog behaviour in this process: colour choices keep their own items,
// the group tab edits a draft, message boxes answer Return, popup menus stay
// inside the work area.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Multi_Browser.H>
#include <FL/Fl_Spinner.H>
#include <FL/Fl_Window.H>

#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "EnglishTexts.h"
#include "GuiHarness.h"
#include "SyncHook.h"
#include "TestSupport.h"
#include "core/AppState.h"
#include "indicators/IndicatorRegistry.h"
#include "indicators/IndicatorSetOwner.h"
#include "indicators/IndicatorSet.h"
#include "settings/Settings.h"
#include "SettingsWrite.h"
#include "settings/SettingsDoor.h"
#include "sound/Sound.h"
#include "ui/MainWindow.h"
#include "ui/MessageBox.h"
#include "ui/UiHelpers.h"
#include "ui/dialogs/AlertWindow.h"
#include "ui/dialogs/IndicatorSettingsWindow.h"
#include "ui/dialogs/SettingsTabs.h"
#include "ui/dialogs/SettingsWindow.h"

namespace {

using guitest::waitFor;
using namespace std::chrono_literals;

class DialogBehaviour : public guitest::InProcessDisplay {};

// Saves go to a scratch folder while it lives.
struct ScratchProfiles {
    ScratchProfiles() : base(baseDir), profiles(profilesDir), dir(testsupport::makeTempDir("apply")) {
        baseDir = profilesDir = dir;
    }
    ~ScratchProfiles() {
        baseDir = base;
        profilesDir = profiles;
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    ScratchProfiles(const ScratchProfiles&) = delete;
    ScratchProfiles& operator=(const ScratchProfiles&) = delete;
    std::string base, profiles, dir;
};

// The shown texts of the choices under g that list exactly the slots.
void collectColourChoices(Fl_Widget* w, const std::vector<ColorSlot>& slots, std::vector<std::string>& shown) {
    if (auto* choice = dynamic_cast<Fl_Choice*>(w)) {
        bool slotItems = choice->size() - 1 == static_cast<int>(slots.size());
        for (size_t i = 0; slotItems && i < slots.size(); ++i) {
            const char* text = choice->text(static_cast<int>(i));
            slotItems = text && text == " " + slots[i].name;
        }
        if (slotItems) shown.push_back(choice->text() ? choice->text() : "(none)");
        return;
    }
    if (Fl_Group* g = w->as_group())
        for (int i = 0; i < g->children(); ++i) collectColourChoices(g->child(i), slots, shown);
}

Fl_Spinner* spinnerShowing(Fl_Widget* w, double value) {
    if (auto* s = dynamic_cast<Fl_Spinner*>(w)) return s->value() == value ? s : nullptr;
    if (Fl_Group* g = w->as_group())
        for (int i = 0; i < g->children(); ++i)
            if (Fl_Spinner* s = spinnerShowing(g->child(i), value)) return s;
    return nullptr;
}

// The indicator window for a fresh indicator `id` with this alert delay, in
// English with default settings; its delay spinner.
Fl_Spinner* showDelayOf(uint32_t id, uint8_t delay) {
    uitest::useEnglishTexts();
    *testsettings::write() = Settings{};
    Indicator k;
    k.alert_delay = delay;
    indicatorSet().liveIndicators[id] = k;
    IndicatorSettingsWindow::show(id);
    return spinnerShowing(IndicatorSettingsWindow::window(), delay);
}

// The first widget of type T in w (depth first) that covers (x, y); any
// position when x < 0.
template <class T>
T* widgetAt(Fl_Widget* w, int x = -1, int y = -1) {
    auto* t = dynamic_cast<T*>(w);
    if (t && (x < 0 || (x >= w->x() && x < w->x() + w->w() && y >= w->y() && y < w->y() + w->h()))) return t;
    if (Fl_Group* g = w->as_group())
        for (int i = 0; i < g->children(); ++i)
            if (T* found = widgetAt<T>(g->child(i), x, y)) return found;
    return nullptr;
}

// Per shown window, the texts its colour choices show.
std::set<std::vector<std::string>> shownColours(const std::vector<ColorSlot>& slots) {
    std::set<std::vector<std::string>> out;
    for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w)) {
        std::vector<std::string> shown;
        collectColourChoices(w, slots, shown);
        if (!shown.empty()) out.insert(shown);
    }
    return out;
}

}  // namespace

TEST_F(DialogBehaviour, EveryColourChoiceListsTheSlotsAndShowsItsOwnColour) {
    uitest::useEnglishTexts();
    *testsettings::write() = Settings{};
    testsettings::write()->colors = {{0xFFFF0000, "c0"}, {0xFF00FF00, "c1"}, {0xFF0000FF, "c2"}, {0xFFFFFF00, "c3"},
                       {0xFF00FFFF, "c4"}};
    Sound::registerBuiltinSounds();
    const auto& paths = Sound::getSoundPaths();
    ASSERT_FALSE(paths.empty());

    constexpr uint32_t kId = 7;
    Indicator k;
    k.name_color = 1;
    k.value_color = 2;
    k.units_color = 3;
    Indicator::Range r;
    r.name_color = 4;
    r.value_color = 3;
    r.units_color = 2;
    r.sound_id = Sound::addSound(paths.front());
    k.alert_ranges.push_back(r);
    indicatorSet().liveIndicators[kId] = k;

    const std::vector<std::string> indicatorColours = {" c1", " c2", " c3"};
    const std::vector<std::string> alertColours = {" c4", " c3", " c2"};
    IndicatorSettingsWindow::show(kId);
    EXPECT_EQ(shownColours(settings().colors), (std::set{indicatorColours}));
    // The alert window fills its sound list after its colour choices.
    for (int pass = 0; pass < 2; ++pass) {
        IndicatorSettingsWindow::openAlert(0);
        EXPECT_EQ(shownColours(settings().colors), (std::set{indicatorColours, alertColours})) << "pass " << pass;
        IndicatorSettingsWindow::alertWindow()->hide();
    }
    IndicatorSettingsWindow::hide();
    IndicatorSettingsWindow::show(kId);
    EXPECT_EQ(shownColours(settings().colors), (std::set{indicatorColours})) << "reopened";
    IndicatorSettingsWindow::hide();
    indicatorSet().liveIndicators.erase(kId);
    *testsettings::write() = Settings{};
}

TEST_F(DialogBehaviour, AValueTypedIntoASpinnerIsAppliedByTheApplyShortcut) {
    const ScratchProfiles scratch;
    constexpr uint32_t kId = 7;
    Fl_Spinner* delay = showDelayOf(kId, 3);
    ASSERT_NE(delay, nullptr);

    // Typed with the focus kept in the spinner, then Ctrl+S (Apply).
    std::atomic<bool> typed{false};
    const std::string title = IndicatorSettingsWindow::window()->label();
    std::thread player([&] {
        const unsigned long w = display_.waitWindow("^" + title + "$");
        if (w) {
            display_.xdo({"windowactivate", "--sync", std::to_string(w)});
            display_.xdo({"mousemove", "--window", std::to_string(w), std::to_string(delay->x() + 20),
                          std::to_string(delay->y() + 10)});
            display_.xdo({"click", "1"});
            display_.xdo({"key", "--clearmodifiers", "ctrl+a", "BackSpace"});
            display_.xdo({"type", "42"});
            display_.xdo({"key", "--clearmodifiers", "ctrl+s"});
        }
        typed = true;
    });
    while (!typed) Fl::wait(0.05);
    player.join();
    EXPECT_TRUE(waitFor([&] {
        Fl::wait(0.05);
        return indicatorSet().liveIndicators[kId].alert_delay == 42;
    }, 60s)) << int(indicatorSet().liveIndicators[kId].alert_delay);
    IndicatorSettingsWindow::hide();
    indicatorSet().liveIndicators.erase(kId);
    *testsettings::write() = Settings{};
}

// Apply commits the edited indicator whole before it saves, and saves with
// nothing the worker waits for: a worker cycle run while the file is synced
// takes the new value.
TEST_F(DialogBehaviour, ApplyCommitsBeforeItSaves) {
    const ScratchProfiles scratch;
    constexpr uint32_t kId = 7;
    Fl_Spinner* delay = showDelayOf(kId, 3);
    ASSERT_NE(delay, nullptr);
    delay->value(5);

    static std::atomic<int> seenAtSync{-1};
    seenAtSync = -1;
    testsupport::syncHook = [] {
        std::thread worker([] {
            const indicatorset::Tick tick;
            const auto& live = indicatorSet().liveIndicators;
            const auto it = live.find(7u);
            seenAtSync = it == live.end() ? -2 : it->second.alert_delay;
        });
        worker.join();
    };
    IndicatorSettingsWindow::apply();
    testsupport::syncHook = nullptr;
    EXPECT_EQ(seenAtSync.load(), 5) << "-1: nothing was synced; -2: the worker's copy lacks the indicator";
    EXPECT_EQ(indicatorSet().liveIndicators[kId].alert_delay, 5);

    IndicatorSettingsWindow::hide();
    indicatorSet().liveIndicators.erase(kId);
    *testsettings::write() = Settings{};
}

// The alert window edits a copy of a range of the indicator window's draft:
// its OK reaches the set only with the indicator window's OK or Apply, as one
// commit the worker's next cycle has; closing the indicator window drops it.
TEST_F(DialogBehaviour, AnAlertEditReachesTheSetOnlyAtTheIndicatorWindowsApply) {
    const ScratchProfiles scratch;
    uitest::useEnglishTexts();
    *testsettings::write() = Settings{};
    constexpr uint32_t kId = 7;
    // A dependence on no indicator, which the alert window's OK drops.
    Indicator k;
    k.alert_ranges.emplace_back().deps.emplace_back();
    indicatorSet().liveIndicators[kId] = k;
    const uint64_t before = indicatorset::commit();
    auto workerDeps = [&] {
        int deps = -1;
        std::thread([&] {
            const indicatorset::Tick tick;
            const auto& live = readIndicatorSet().liveIndicators;
            const auto it = live.find(kId);
            deps = it == live.end() || it->second.alert_ranges.empty() ? -2
                                                                       : int(it->second.alert_ranges[0].deps.size());
        }).join();
        return deps;
    };
    for (const bool apply : {false, true}) {
        IndicatorSettingsWindow::show(kId);
        IndicatorSettingsWindow::openAlert(0);
        IndicatorSettingsWindow::alertWindow()->ok();
        EXPECT_EQ(indicatorset::commit(), before) << "apply " << apply;
        EXPECT_EQ(readIndicatorSet().liveIndicators.at(kId).alert_ranges.at(0).deps.size(), 1u);
        if (apply) IndicatorSettingsWindow::apply();
        IndicatorSettingsWindow::hide();
        EXPECT_EQ(indicatorset::version() > before, apply);
        EXPECT_EQ(workerDeps(), apply ? 0 : 1) << "-2: the worker's copy lacks the alert";
    }

    indicatorSet().liveIndicators.erase(kId);
    indicatorset::commit();
    *testsettings::write() = Settings{};
}

// The Group tab edits a copy of the groups: an add and a rename show in its
// list at once and reach the set at Apply; Cancel drops them.
TEST_F(DialogBehaviour, TheGroupTabEditsADraftThatApplyCommitsAndCancelDrops) {
    const ScratchProfiles scratch;
    uitest::useEnglishTexts();
    *testsettings::write() = Settings{};
    const std::vector<Groups::Group> kept = readIndicatorSet().osdGroups;
    const auto names = [] {
        std::string out;
        for (const Groups::Group& group : readIndicatorSet().osdGroups) out += group.name + ";";
        return out;
    };
    {
        indicatorset::Edit edit;
        edit.set().osdGroups.assign(2, Groups::Group{});
        edit.set().osdGroups[0].name = "A";
        edit.set().osdGroups[1].name = "B";
    }
    SettingsWindow::show();
    Fl_Window* window = SettingsTabs::settingsWindow();
    ASSERT_NE(window, nullptr);
    auto* list = widgetAt<Fl_Multi_Browser>(window);
    ASSERT_NE(list, nullptr);
    Fl_Group* tab = list->parent();
    auto* name = widgetAt<Fl_Input>(tab, 335, 48);
    auto* add = widgetAt<Fl_Button>(tab, 296, 79);
    auto* rename = widgetAt<Fl_Button>(tab, 296, 109);
    auto* cancel = widgetAt<Fl_Button>(window, 212, 507);
    ASSERT_TRUE(name && add && rename && cancel);
    const auto choose = [&](int line) {
        list->deselect();
        list->select(line);
        list->value(line);
        list->do_callback();
    };
    const auto addAndRename = [&](const char* added, int line, const char* renamed) {
        name->value(added);
        add->do_callback();
        choose(line);
        name->value(renamed);
        rename->do_callback();
    };

    addAndRename("C", 1, "A2");
    EXPECT_EQ(list->size(), 3);
    EXPECT_STREQ(list->text(1), "A2");
    EXPECT_EQ(names(), "A;B;") << "the set waits for Apply";
    SettingsWindow::apply();
    EXPECT_EQ(names(), "A2;B;C;");

    addAndRename("D", 2, "B2");
    EXPECT_EQ(list->size(), 4);
    cancel->do_callback();
    EXPECT_EQ(names(), "A2;B;C;") << "Cancel leaves the set as applied";
    SettingsWindow::show();
    EXPECT_EQ(list->size(), 3) << "a reopened tab lists the set";
    EXPECT_STREQ(list->text(2), "B");

    SettingsWindow::hide();
    {
        indicatorset::Edit edit;
        edit.set().osdGroups = kept;
    }
    *testsettings::write() = Settings{};
}

TEST_F(DialogBehaviour, ReturnPressesTheFocusedBoxButton) {
    const struct {
        std::vector<std::string> keys;
        int pressed;
    } cases[] = {
        {{"Return"}, 1},
        {{"KP_Enter"}, 1},
        {{"space"}, 1},
        {{"Tab", "Return"}, 0},
        {{"Escape"}, -1},
    };
    const char* const buttons[3] = {"No", "Yes", nullptr};
    for (const auto& c : cases) {
        std::atomic<bool> answered{false};
        std::thread player([&] {
            const unsigned long box = display_.waitWindow("^Box under test$");
            if (!box) return;
            display_.xdo({"windowactivate", "--sync", std::to_string(box)});
            for (const std::string& key : c.keys) display_.xdo({"key", "--clearmodifiers", key});
            // Keys that answer nothing leave the box open: close it.
            if (!waitFor([&] { return answered.load(); }, 60s)) display_.closeWindow(box);
        });
        const int pressed = showMessageWindow(MessageBoxKind::Choice, "Box under test", "Go on?", buttons);
        answered = true;
        player.join();
        EXPECT_EQ(pressed, c.pressed) << c.keys.front();
        Fl::flush();  // the box's window is destroyed on the server too
    }
}

// A box centred over a window named (one just shown, which may not hold
// the focus yet) opens over that window, not over the active one.
TEST_F(DialogBehaviour, ABoxCentredOverAWindowOpensOverIt) {
    Fl_Window owner(120, 140, 300, 200, "Owner of the box");
    owner.end();
    owner.show();
    // The focus stays in another window, as right after a show.
    Fl_Window other(800, 560, 300, 200, "Focused elsewhere");
    other.end();
    other.show();
    Fl::focus(&other);
    Fl::flush();
    int cx = -1, cy = -1;
    std::thread player([&] {
        const unsigned long box = display_.waitWindow("^Box over its owner$");
        if (!box) return;
        int x = 0, y = 0;
        XWindowAttributes a{};
        if (display_.origin(box, x, y) && XGetWindowAttributes(display_.display(), box, &a)) {
            cx = x + a.width / 2;
            cy = y + a.height / 2;
        }
        display_.closeWindow(box);
    });
    centerMessageBoxOver(&owner);
    const char* const buttons[3] = {"OK", nullptr, nullptr};
    showMessageWindow(MessageBoxKind::Alert, "Box over its owner", "Centred?", buttons);
    player.join();
    EXPECT_NEAR(cx, owner.x() + owner.w() / 2, 40);
    EXPECT_NEAR(cy, owner.y() + owner.h() / 2, 40);
    other.hide();
    owner.hide();
    Fl::flush();
}

TEST(PopupMenus, StayInsideTheWorkArea) {
    // Work area 0..1056 (a panel below it), menus of 50 pixels.
    const struct {
        int y, top;
    } cases[] = {
        {100, 100},    // fits below the pointer
        {1006, 1006},  // just fits
        {1030, 980},   // ends at the pointer instead
        {1070, 1006},  // pointer on the panel: ends at the area's bottom
        {20, 20},
        {-5, 0},  // never above the area
    };
    for (const auto& c : cases) EXPECT_EQ(popupTop(c.y, 50, 0, 1056), c.top) << c.y;
    EXPECT_EQ(popupTop(10, 2000, 0, 1056), 0) << "a menu taller than the area starts at its top";
}
