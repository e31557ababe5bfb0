/*
 * Turns a script's options into rows of FLTK widgets and later writes the widget values back into
 * the options. buildScriptOptionRows walks the groups recursively, moving a shared x/y cursor down
 * the page and adding one widget per built row to `widgets`. writeScriptOptions pairs that list
 * with scriptOptions by position alone, so the groups must name each option once and in index
 * order. An argument() of 1 on a widget marks it as edited.
 */
#include "ui/dialogs/ScriptOptionRows.h"

#include <FL/Fl_Box.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Float_Input.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Int_Input.H>
#include <FL/Fl_Round_Button.H>

#include <cstdio>
#include <cstdlib>

#include "core/Log.h"
#include "input/HotkeyInput.h"
#include "input/Hotkeys.h"
#include "settings/Settings.h"
#include "settings/SettingsDoor.h"
#include "ui/UiHelpers.h"
#include "ui/Widgets.h"

namespace {

// A row is 25 high and the next starts 30 lower, leaving a gap of 5; a framed group first moves
// down 15 for the label above its frame.
constexpr int kRow = 25;
constexpr int kPitch = 30;
constexpr int kLabelRoom = 15;

// The option's own name; a name given as a list shows its first text.
std::string optionName(const script::Option& o) {
    if (const auto* text = std::get_if<std::string>(&o.name)) return *text;
    const auto& list = std::get<std::vector<std::string>>(o.name);
    // An empty name is allowed: radioRow then builds its group without a frame or label room.
    return list.empty() ? std::string() : list.front();
}

// Falls back when the variant holds another type than the option's kind expects, so building a row
// does not throw.
template <class T>
T valueOr(const script::Option::Value& v, T fallback) {
    const T* p = std::get_if<T>(&v);
    return p ? *p : fallback;
}

// copy_label is needed because the name is a local string of the caller, and a plain label would
// keep only the pointer.
void nameBox(int x, int y, int w, const std::string& name) { labelBox(x, y, w, kRow, nullptr)->copy_label(name.c_str()); }

template <class Input>
Input* valueInput(int x, int y, int w) {
    auto* input = new Input(x, y, w, kRow);
    input->labeltype(FL_NO_LABEL);
    // The callback runs on every edit and also on Enter, without waiting for the focus to leave.
    input->when(FL_WHEN_CHANGED | FL_WHEN_ENTER_KEY);
    return input;
}

// A radio button marks its group, which stands for the option.
void onRadio(Fl_Widget* w, void*) { markWidgetChanged(w->parent()); }

// Each radio option needs its own group, since FLTK keeps radio buttons exclusive among siblings.
// The group must hold only the buttons, in choice order, because writeScriptOptions takes the
// child index as the value. A named option with 3 choices at y 100 has its frame at 115, buttons
// from 120 to 195, a frame height of 3 * 25 + 10 = 85, and leaves y at 235.
Fl_Widget* radioRow(const script::Option& o, const std::string& name, int parentW, int half, int& x, int& y) {
    const int count = static_cast<int>(o.choiceCount());
    if (!name.empty()) y += kLabelRoom;
    Fl_Group* group = name.empty() ? new Fl_Group(x, y, half, kRow * count) : framedGroup(x, y, half, kRow * count);
    group->copy_label(name.c_str());
    const int firstY = y;
    if (!name.empty()) y += 5;
    const int selected = valueOr<int32_t>(o.value, 0);
    for (int i = 0; i < count; ++i) {
        auto* b = new Fl_Round_Button(x + 5, y, half, kRow);
        b->type(FL_RADIO_BUTTON);
        b->copy_label(o.extra->choices[static_cast<size_t>(i)].c_str());
        b->value(i == selected ? 1 : 0);
        b->callback(onRadio);
        y += kRow;
    }
    group->end();
    if (!name.empty()) {
        group->resize(group->x(), firstY, parentW - 20, kRow * count + 10);
        y += 10;
    }
    y += kPitch;
    return group;
}

// Returns the widget that holds the value, or null for an unknown type, with y left as it was.
// Types that break out of the switch share the name box on the left half; check boxes and radio
// groups return early because they carry their own label.
Fl_Widget* optionRow(const script::Option& o, int parentW, int half, int& x, int& y) {
    const std::string name = optionName(o);
    char text[64];
    Fl_Widget* widget = nullptr;
    switch (o.type) {
    case script::OptionBoolean: {
        auto* check = new Fl_Check_Button(x, y, half, kRow);
        check->copy_label(name.c_str());
        check->value(valueOr<bool>(o.value, false) ? 1 : 0);
        y += kPitch;
        return check;
    }
    case script::OptionInteger: {
        auto* input = valueInput<Fl_Int_Input>(x + half, y, half - 20);
        std::snprintf(text, sizeof text, "%d", valueOr<int32_t>(o.value, 0));
        input->value(text);
        widget = input;
        break;
    }
    case script::OptionFloat: {
        auto* input = valueInput<Fl_Float_Input>(x + half, y, half - 20);
        std::snprintf(text, sizeof text, "%g", valueOr<float>(o.value, 0.0f));
        input->value(text);
        widget = input;
        break;
    }
    case script::OptionString: {
        auto* input = valueInput<Fl_Input>(x + half, y, half - 20);
        input->maximum_size(static_cast<int>(script::kOptionTextMax));
        input->value(valueOr<std::string>(o.value, std::string()).c_str());
        widget = input;
        break;
    }
    case script::OptionRadio:
        return radioRow(o, name, parentW, half, x, y);
    case script::OptionHotkey: {
        auto* input = new HotkeyInput(x + half, y, half - 20, kRow);
        input->labeltype(FL_NO_LABEL);
        // The pointer inside the variant can itself be null, in which case the input gets no keys
        // here.
        if (const auto* hk = std::get_if<std::shared_ptr<HotKey>>(&o.value); hk && *hk)
            input->setKeys((*hk)->keyGroups);
        widget = input;
        break;
    }
    case script::OptionCombo: {
        auto* choice = new Fl_Choice(x + half, y, half - 20, kRow);
        choice->labeltype(FL_NO_LABEL);
        for (size_t i = 0; i < o.choiceCount(); ++i)
            choice->add(escapeMenuLabel(o.extra->choices[i]).c_str(), 0, nullptr, nullptr, 0);
        const int selected = valueOr<int32_t>(o.value, 0);
        // An index out of range leaves the choice without a selection, which writeScriptOptions
        // later stores as 0.
        if (selected >= 0 && static_cast<size_t>(selected) < o.choiceCount()) choice->value(selected);
        widget = choice;
        break;
    }
    default:
        return nullptr;
    }
    nameBox(x, y, half, name);
    y += kPitch;
    return widget;
}

}  // namespace

// FLTK adds new widgets to its current group, so `parent` must be open when this is called; the
// argument itself only supplies the width. In a 350 wide parent, a named group with one check box
// at x 10, y 100 gets a frame at y 115, 340 wide and 40 high, and leaves x at 10 and y at 160.
void buildScriptOptionRows(Fl_Group* parent, const Indicator::Options& options,
                           const Indicator::OptionGroup& group, int& x, int& y, std::vector<Fl_Widget*>& widgets) {
    const bool named = !group.name.empty();
    const int parentW = parent->w();
    const int half = parentW / 2;
    const int startX = x;
    if (named) y += kLabelRoom;
    const int frameY = y;
    Fl_Group* frame = named ? framedGroup(x, y, parentW - 10, kRow) : new Fl_Group(x, y, parentW - 10, kRow);
    // The frame starts one row high and gets its real height at the end. Without this, that resize
    // would stretch the rows already placed inside it.
    frame->resizable(nullptr);
    if (named) {
        frame->copy_label(group.name.c_str());
        x += 5;
        y += 5;
    }
    for (const auto& item : group.items) {
        if (const auto* nested = std::get_if<Indicator::OptionGroup>(&item)) {
            // The nested frame closes itself, which makes this frame the current group again for
            // the items that follow.
            buildScriptOptionRows(frame, options, *nested, x, y, widgets);
            continue;
        }
        const uint32_t index = std::get<uint32_t>(item);
        if (index >= options.scriptOptions.size()) continue;
        // Rows of unknown types are left out, so the list stays one per
        // option only while every type is known; the write-back checks.
        if (Fl_Widget* w = optionRow(options.scriptOptions[index], parentW, half, x, y)) widgets.push_back(w);
    }
    frame->end();
    y += 5;
    // An empty named group shrinks to a frame 5 high, dropping the inner spacing already added to
    // y.
    if (named && group.items.empty()) {
        frame->resize(frame->x(), frameY, parentW - 10, 5);
        y = frameY + 5;
    } else {
        frame->resize(frame->x(), frameY, parentW - 10, y - frameY);
    }
    if (named) {
        x = startX;
        y += 5;
    }
}

// Any single mark leads to all options being written, not just the edited one. Marks are reset to
// 0 on the way, so a second call without new edits does nothing; arguments other than 0 and 1 are
// left alone.
void writeScriptOptions(Indicator& indicator, const std::vector<Fl_Widget*>& widgets) {
    bool changed = false;
    for (Fl_Widget* w : widgets) {
        const long mark = w->argument();
        if (mark != 0 && mark != 1) continue;
        changed = changed || mark == 1;
        w->argument(0);
    }
    if (!indicator.options || !changed) return;
    settingsdoor::setChanged(true);
    auto& options = indicator.options->scriptOptions;
    // Differing counts mean that positions no longer pair up, and the casts below would treat a
    // widget as the wrong class, so no value is written.
    if (widgets.size() != options.size()) {
        logPrintf("ERROR: Indicator: Script: Invalid number of GUI options: %d != %zu\n",
                  static_cast<int>(widgets.size()), options.size());
    } else {
        for (size_t i = 0; i < options.size(); ++i) {
            script::Option& o = options[i];
            Fl_Widget* w = widgets[i];
            switch (o.type) {
            case script::OptionBoolean: o.value = static_cast<Fl_Check_Button*>(w)->value() != 0; break;
            case script::OptionInteger:
                // Text that is empty or does not start with a number becomes 0, here and for
                // floats.
                o.value = static_cast<int32_t>(std::atoi(static_cast<Fl_Input*>(w)->value()));
                break;
            case script::OptionFloat:
                o.value = static_cast<float>(std::strtod(static_cast<Fl_Input*>(w)->value(), nullptr));
                break;
            case script::OptionString: o.value = std::string(static_cast<Fl_Input*>(w)->value()); break;
            case script::OptionRadio: {
                auto* group = static_cast<Fl_Group*>(w);
                // With no button set, the option keeps its earlier value.
                for (int b = 0; b < group->children(); ++b) {
                    if (static_cast<Fl_Round_Button*>(group->child(b))->value()) {
                        o.value = static_cast<int32_t>(b);
                        break;
                    }
                }
                break;
            }
            case script::OptionHotkey: {
                auto* hk = std::get_if<std::shared_ptr<HotKey>>(&o.value);
                // A missing record is created first, so the std::get below finds one to fill.
                if (!hk || !*hk) o.value = std::make_shared<HotKey>();
                // The script holds the same record and sees the new keys.
                std::get<std::shared_ptr<HotKey>>(o.value)->keyGroups = static_cast<HotkeyInput*>(w)->keyGroups();
                break;
            }
            // Fl_Choice reports -1 when nothing is selected, and this turns it into the first
            // choice.
            case script::OptionCombo: o.value = static_cast<int32_t>(std::max(static_cast<Fl_Choice*>(w)->value(), 0)); break;
            default: break;
            }
        }
    }
}
