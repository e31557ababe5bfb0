#pragma once
// Pieces shared by the indicator settings, hide-if, alert and dependency
// windows: condition texts, number fields and the indicator choice. Main
// thread only.
#include <cstdint>
#include <string>
#include <vector>

class Fl_Choice;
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
