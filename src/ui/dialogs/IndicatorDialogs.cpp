/*
 * Turns indicator conditions into display text and back, and builds the shared pieces of the
 * windows that edit them. A condition's text comes in two halves that must be given the same
 * operator and range flag: conditionOperatorText supplies the leading sign and conditionValuesText
 * the rest. Number fields are filled and read with "%g" text and strtod. The functions keep no
 * state of their own; names and words come from the live locale tables, indicator ids from the
 * current indicator set.
 */
#include "ui/dialogs/IndicatorDialogs.h"

#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "core/AppState.h"
#include "indicators/IndicatorRegistry.h"
#include "locale/Locale.h"
#include "ui/UiHelpers.h"
#include "ui/Widgets.h"

const char* conditionOperatorText(uint8_t op, bool range) {
    static const char* const texts[] = {"=", "<", ">", "NA"};
    // Two values: "<" holds between them, ">" outside them.
    if (range && (op == 1 || op == 2)) return op == 1 ? ">" : "<";
    // Codes from 4 up give an empty text instead of reading past the table.
    return op < 4 ? texts[op] : "";
}

std::string conditionValuesText(uint8_t op, float a, float b, bool range) {
    char text[96];
    // Code 3 lands here too, so with a range it still prints just the first value.
    if (!range || op > 2) {
        std::snprintf(text, sizeof text, "%g", a);
        return text;
    }
    // Read after the operator: "= a or b", "> a and < b", "< a or > b".
    const TextTable& texts = Locale::text(Locale::SecIndicatorAlertSettingsWindow);
    const auto word = [&](uint32_t id, const char* english) {
        const auto it = texts.find(id);
        return it != texts.end() ? it->second.c_str() : english;
    };
    const char* const either = word(90, "or");
    if (op == 0)
        std::snprintf(text, sizeof text, "%g %s %g", a, either, b);
    else if (op == 1)
        std::snprintf(text, sizeof text, "%g %s < %g", a, word(91, "and"), b);
    else
        std::snprintf(text, sizeof text, "%g %s > %g", a, either, b);
    return text;
}

float conditionValue(const Fl_Input* input) {
    const float v = static_cast<float>(std::strtod(input->value(), nullptr));
    // -0.0f compares equal to 0.0f, so this also turns a typed "-0" into plain 0, which "%g" would
    // otherwise show as "-0".
    return v == 0.0f ? 0.0f : v;
}

void showConditionValue(Fl_Input* input, float value) {
    char text[32];
    // "%g" keeps six significant digits: 0.12345678 is shown, and later read back, as 0.123457.
    std::snprintf(text, sizeof text, "%g", value);
    input->value(text);
}

const std::string& indicatorDisplayName(uint32_t id) {
    // Static, so the returned reference stays valid when the id has no name.
    static const std::string empty;
    const TextTable& names = Locale::text(Locale::SecIndicators);
    auto it = names.find(id);
    return it == names.end() ? empty : it->second;
}

bool fillIndicatorChoice(Fl_Choice* choice, std::vector<uint32_t>& ids, int first, uint32_t ownId, uint32_t selected) {
    while (choice->size() > first + 1) choice->remove(choice->size() - 2);
    ids.clear();
    int pick = -1;
    for (uint32_t id : readIndicatorSet().displayOrder) {
        if (id == ownId) continue;
        // Taken before the push: with `first` 1 and two ids already listed, the item is 3.
        if (id == selected) pick = first + static_cast<int>(ids.size());
        ids.push_back(id);
        choice->add(escapeMenuLabel(indicatorDisplayName(id)).c_str(), 0, nullptr, nullptr, 0);
    }
    // The null item leaves nothing selected, so value() then returns -1; the cast picks the
    // pointer overload.
    if (pick >= 0)
        choice->value(pick);
    else
        choice->value(static_cast<const Fl_Menu_Item*>(nullptr));
    return pick >= 0;
}

// The members of `parts` are references to the caller's pointers, so each assignment here fills
// the caller's own variable. The operator menu and the callbacks are left to the caller.
void makeConditionWindow(const char* title, const ConditionWindowParts& parts) {
    parts.window = new Fl_Double_Window(390, 105, title);
    parts.window->set_modal();
    Fl_Group* frame = framedGroup(5, 4, 380, 65);
    parts.source = new Fl_Choice(10, 10, 220, 25);
    parts.op = new Fl_Choice(235, 10, 50, 25);
    parts.first = new Fl_Input(290, 10, 90, 25);
    parts.second = new Fl_Input(290, 38, 90, 25);
    parts.range = new Fl_Check_Button(173, 38, 100, 25, "Range");
    frame->end();
    parts.ok = new Fl_Button(105, 75, 90, 25, "OK");
    parts.cancel = new Fl_Button(205, 75, 85, 25, "Cancel");
    parts.window->end();
}
