#pragma once
// The one door to the indicator set: the groups (`osdGroups`, the selected
// group), the live indicators with their display order and name tables
// (indicators/IndicatorRegistry.h), the custom definitions and the alert
// ranges. The telemetry worker updates, alerts and composes the set each
// cycle; the main thread edits it (the indicator tree, the dialogs, hotkeys,
// profile loads). Each of them holds the set through a `Hold` for as long as
// it reads or edits it, and code documented "the set held" runs inside one.
// The overlay's outputs and the alert-sound worker never hold it: they read
// the frame and the alerts the worker published.
//
// The set's lock is core's global lock; its place in the lock order is
// written in core/AppState.h. A custom indicator's script runs while the set
// is held, under the script lock of its own (scripting/ScriptDoor.h). A holder may hold again, and must
// not wait for another thread (a modal box, a join) while it holds.
#include <mutex>

namespace indicatordoor {

class Hold {
public:
    Hold();
    ~Hold() = default;
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    // Lets the set go before the end of the scope, and takes it back.
    void release() { lock_.unlock(); }
    void again() { lock_.lock(); }

private:
    std::unique_lock<std::recursive_mutex> lock_;
};

}  // namespace indicatordoor
