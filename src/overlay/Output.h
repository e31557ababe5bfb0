#pragma once
// One place the overlay's frames go: the own window (one class a renderer) or
// the RTSS text. The output controller holds one at a time and makes another
// to switch.
#include "overlay/OverlayRows.h"

namespace OSD {

struct Page;

class Output {
public:
    virtual ~Output() = default;
    // The wording of the frames it shows.
    virtual Wording wording() const = 0;
    // Shows a published frame. Output thread (or the worker while none runs).
    virtual void present(const Page& page) = 0;
    // Between frames, with nothing new to show.
    virtual void recheck() {}
    // Whether the last frame it showed carried no content. Any thread.
    virtual bool blank() const { return true; }
    // Gives back what it holds outside the program. Main thread, once.
    virtual void close() = 0;
};

}  // namespace OSD
