#pragma once
// The alert window: one alert range of the indicator settings window's draft,
// edited in a draft of its own with its "Dep" editor of one dependency. OK
// hands the range back to the indicator window; Cancel and the close box drop
// it. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "indicators/Indicator.h"

class Fl_Window;

// The sound the alert window chose for a range; the sound table takes it when
// the indicator window commits.
struct AlertSound {
    bool chosen = false;  // false: the range keeps its sound_id
    std::string path;     // empty: no sound
    bool repeat = false;
    uint32_t interval = 0;
};

struct AlertDraft {
    Indicator::Range range;
    AlertSound sound;
};

class AlertWindow {
public:
    // The range at `index` of the caller's list (-1: a new one) and the draft
    // it holds; OK calls back with both.
    using Done = std::function<void(int index, const AlertDraft& draft)>;

    AlertWindow();
    ~AlertWindow();
    AlertWindow(const AlertWindow&) = delete;
    AlertWindow& operator=(const AlertWindow&) = delete;

    // Fills from `draft` of indicator `ownId` and shows above `parent`; an
    // open window is only raised.
    void open(const AlertDraft& draft, int index, uint32_t ownId, bool multiValue, Fl_Window* parent, Done done);
    void hide();
    void updateTexts();
    // OK: the controls into the draft, handed back.
    void ok();
    Fl_Window* window() const;

    struct Parts;

private:
    std::unique_ptr<Parts> p_;
};
