#pragma once
// Pieces shared by the indicator settings, hide-if, alert and dependency
// windows: condition texts, number fields and the indicator choice. Main
// thread only.
#include <cstdint>
#include <string>
#include <vector>

class Fl_Button;
class Fl_Check_Button;
class Fl_Choice;
class Fl_Double_Window;
class Fl_Input;

// "=", "<", ">", "NA"; empty for any other code. With two values the
// operator that starts conditionValuesText: "=", ">" (between), "<" (outside).
const char* conditionOperatorText(uint8_t op, bool range = false);
// "%g"; with two values what follows conditionOperatorText: "a or b",
// "a and < b", "a or > b".
std::string conditionValuesText(uint8_t op, float a, float b, bool range);
// The field's number (0 for text that is not one; -0 becomes 0).
float conditionValue(const Fl_Input* input);
// Shows a value as "%g".
void showConditionValue(Fl_Input* input, float value);
// The indicator's name in the live "Indicators" texts; empty without one.
const std::string& indicatorDisplayName(uint32_t id);

// Refills the choice with every indicator of the main list except ownId,
// item `first` + k naming ids[k], and selects the item of `selected`
// (returns false when it is not listed). Items before `first` are kept.
bool fillIndicatorChoice(Fl_Choice* choice, std::vector<uint32_t>& ids, int first, uint32_t ownId, uint32_t selected);

// The widgets of the small modal window that edits one condition on another
// indicator: its source choice, operator, one or two values, OK and Cancel.
struct ConditionWindowParts {
    Fl_Double_Window*& window;
    Fl_Choice*& source;
    Fl_Choice*& op;
    Fl_Input*& first;
    Fl_Input*& second;
    Fl_Check_Button*& range;
    Fl_Button*& ok;
    Fl_Button*& cancel;
};
// Builds that window, hidden, with the English labels.
void makeConditionWindow(const char* title, const ConditionWindowParts& parts);
