#pragma once
// Tests set options up through the door: `testsettings::write()->vr_mode =
// true;` edits a draft of the whole record, stored and published when the
// statement ends; a named Write holds the door's lock and its draft until it
// goes out of scope.
#include "settings/SettingsDoor.h"

namespace testsettings {

class Write {
public:
    Settings* operator->() { return &edit_.record(); }
    Settings& operator*() { return edit_.record(); }

private:
    settingsdoor::Edit edit_;
};

inline Write write() { return {}; }

}  // namespace testsettings
