#pragma once
// One row of controls per script option in the indicator settings window's
// Script tab, and the write-back of changed rows on Apply. Main thread only.
#include <vector>

#include "indicators/IndicatorOptions.h"

class Fl_Group;
class Fl_Widget;

// Builds the rows of `group` (and its nested groups) into `parent` between
// its begin() and end(); x and y are the current position, advanced in
// place. Each option's value widget (the button group of a radio option)
// is appended to `widgets`, in option order.
void buildScriptOptionRows(Fl_Group* parent, const Indicator::Options& options,
                           const Indicator::OptionGroup& group, int& x, int& y, std::vector<Fl_Widget*>& widgets);

// Takes the change marks of the rows; when one was set, writes every row
// into its option, marks the settings modified and runs the init procedure
// again. Main thread.
void writeScriptOptions(Indicator& indicator, const std::vector<Fl_Widget*>& widgets);
