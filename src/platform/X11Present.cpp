// Presenting software-rendered frames into an X11 window.
#include "platform/X11Present.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "core/Log.h"
#include "platform/X11Errors.h"

namespace d3d11 {

namespace {

// Errors on the presenters' own connections (a window closed while a frame
// is put, shared memory the server cannot attach) arrive asynchronously;
// they are counted here and never end the process.
constexpr int kMaxPresenters = 8;
// A slot pairs one connection with its error count. A null entry is free: open claims it and the
// destructor gives it back. The entries are atomic because presenters on different threads share
// them.
std::atomic<Display*> ownDisplays[kMaxPresenters];
std::atomic<int> ownErrors[kMaxPresenters];

int slotOf(Display* display) {
    for (int i = 0; i < kMaxPresenters; ++i)
        if (ownDisplays[i].load() == display) return i;
    return -1;
}

// False for a connection without a slot, whose errors are not counted here.
bool countError(Display* display, XErrorEvent*) {
    const int slot = slotOf(display);
    if (slot < 0) return false;
    ++ownErrors[slot];
    return true;
}

int errorsOf(Display* display) {
    const int slot = slotOf(display);
    return slot >= 0 ? ownErrors[slot].load() : 0;
}

// The mask 0xff00 gives 8, the left shift that moves an 8-bit value into its channel. An empty
// mask gives 0.
int lowestBit(unsigned long mask) {
    for (int i = 0; i < 32; ++i)
        if (mask & (1ul << i)) return i;
    return 0;
}

}  // namespace

// The image and the graphics context go first because freeing them needs the open connection. The
// slot is freed last, so errors that arrive during the teardown still find it.
X11Presenter::~X11Presenter() {
    releaseImage();
    auto* display = static_cast<Display*>(display_);
    if (!display) return;
    if (gc_) XFreeGC(display, static_cast<GC>(gc_));
    // Waits for the server to work through the queued requests, so their errors come in while the
    // filter is still set.
    XSync(display, False);
    const int slot = slotOf(display);
    X11Errors::clearFilter(display);
    XCloseDisplay(display);
    if (slot >= 0) ownDisplays[slot] = nullptr;
}

// On failure display_ can stay set, and the destructor then closes the connection. Shifts, depth
// and window size are read once here and not followed later.
bool X11Presenter::open(unsigned long window) {
    auto* display = X11Errors::openDisplay();
    if (!display) {
        logPrintf("ERROR: D3D11: Cannot open the X display to present\n");
        return false;
    }
    display_ = display;
    // The compare-exchange claims a free slot even when two presenters open at once. With all
    // eight taken the presenter goes on without one, and resize then refuses shared memory because
    // it could not notice a failed attach.
    for (int i = 0; i < kMaxPresenters; ++i) {
        Display* expected = nullptr;
        if (ownDisplays[i].compare_exchange_strong(expected, display)) {
            ownErrors[i] = 0;
            break;
        }
    }
    // Installed ahead of the first request that names the window, since a stale handle raises an X
    // error there.
    X11Errors::setFilter(display, countError);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) {
        logPrintf("ERROR: D3D11: The output window 0x%lx does not exist\n", window);
        return false;
    }
    window_ = window;
    windowWidth_ = uint32_t(attributes.width);
    windowHeight_ = uint32_t(attributes.height);
    visual_ = attributes.visual;
    depth_ = attributes.depth;
    const unsigned long r = attributes.visual->red_mask, g = attributes.visual->green_mask,
                        b = attributes.visual->blue_mask;
    shift_[0] = lowestBit(r);
    shift_[1] = lowestBit(g);
    shift_[2] = lowestBit(b);
    hasAlpha_ = depth_ == 32;
    // The visual has no alpha mask, so alpha is taken as the bits the colours leave over: masks
    // 0xff0000, 0xff00 and 0xff leave 0xff000000, which gives shift 24.
    const unsigned long alpha = hasAlpha_ ? (~(r | g | b) & 0xffffffffu) : 0;
    shift_[3] = alpha ? lowestBit(alpha) : 24;
    // A 24-bit visual fails this test even with the same colour order, so its pixels go through
    // the conversion in put, which leaves the top byte zero.
    identity_ = hasAlpha_ && shift_[0] == 16 && shift_[1] == 8 && shift_[2] == 0 && shift_[3] == 24;
    gc_ = XCreateGC(display, window, 0, nullptr);
    int major = 0, minor = 0;
    Bool pixmaps = False;
    shmAvailable_ = XShmQueryVersion(display, &major, &minor, &pixmaps);
    return gc_ != nullptr;
}

// Frees whichever kind of image exists and may be called with none. resize relies on it to drop
// the old image before buffer_ is reallocated under it.
void X11Presenter::releaseImage() {
    auto* display = static_cast<Display*>(display_);
    auto* image = static_cast<XImage*>(image_);
    auto* info = static_cast<XShmSegmentInfo*>(shmInfo_);
    if (image) {
        if (shm_ && info) {
            XShmDetach(display, info);
            // The server must have let go of the segment before it is unmapped below.
            XSync(display, False);
        }
        if (!shm_) image->data = nullptr;  // the pixels belong to buffer_
        XDestroyImage(image);
    }
    if (info) {
        // shmat reports failure as -1, not null, so both values mean there is nothing to unmap.
        if (info->shmaddr && info->shmaddr != reinterpret_cast<char*>(-1)) shmdt(info->shmaddr);
        delete info;
    }
    image_ = nullptr;
    shmInfo_ = nullptr;
    shm_ = false;
}

// Returns at once when the image already has this size. After a failure image_ is null, so the
// next put tries again even with the same size.
bool X11Presenter::resize(uint32_t width, uint32_t height) {
    auto* display = static_cast<Display*>(display_);
    if (!display || !gc_) return false;
    if (image_ && width == width_ && height == height_) return true;
    releaseImage();
    width_ = width;
    height_ = height;
    auto* visual = static_cast<Visual*>(visual_);
    if (shmAvailable_) {
        auto* info = new XShmSegmentInfo{};
        shmInfo_ = info;
        XImage* image = XShmCreateImage(display, visual, unsigned(depth_), ZPixmap, nullptr, info, width, height);
        // put writes whole 32-bit values, so any other pixel layout is turned down here and again
        // for the plain image.
        if (image && image->bits_per_pixel == 32) {
            info->shmid = shmget(IPC_PRIVATE, size_t(image->bytes_per_line) * height, IPC_CREAT | 0600);
            if (info->shmid >= 0) {
                info->shmaddr = image->data = static_cast<char*>(shmat(info->shmid, nullptr, 0));
                info->readOnly = False;
                if (info->shmaddr != reinterpret_cast<char*>(-1)) {
                    // XShmAttach only queues a request, and a refusal, as from a server on another
                    // machine, comes back later as an X error. The XSync forces the answer, and an
                    // unchanged count means the attach worked.
                    const int before = errorsOf(display);
                    XShmAttach(display, info);
                    XSync(display, False);
                    shm_ = slotOf(display) >= 0 && errorsOf(display) == before;
                }
                // Marks the segment for removal once the last process detaches, so it cannot
                // outlive a crash. This has to come after the server's attach has been settled.
                shmctl(info->shmid, IPC_RMID, nullptr);
            }
        }
        image_ = image;
        if (shm_) return true;
        // Shared memory did not work here: plain images from now on.
        if (image) {
            image->data = nullptr;
            XDestroyImage(image);
        }
        image_ = nullptr;
        if (info->shmaddr && info->shmaddr != reinterpret_cast<char*>(-1)) shmdt(info->shmaddr);
        delete info;
        shmInfo_ = nullptr;
        shmAvailable_ = false;
    }
    buffer_.assign(size_t(width) * height, 0);
    XImage* image = XCreateImage(display, visual, unsigned(depth_), ZPixmap, 0, reinterpret_cast<char*>(buffer_.data()),
                                 width, height, 32, int(width * 4));
    if (!image || image->bits_per_pixel != 32) {
        if (image) {
            // XDestroyImage would otherwise call free on memory that the vector owns.
            image->data = nullptr;
            XDestroyImage(image);
        }
        logPrintf("ERROR: D3D11: The window's visual has no 32-bit pixel format\n");
        return false;
    }
    image_ = image;
    return true;
}

// The source rows are packed, width pixels apart, with no padding between them.
bool X11Presenter::put(const uint32_t* pixels, uint32_t width, uint32_t height) {
    if ((width != width_ || height != height_ || !image_) && !resize(width, height)) return false;
    auto* display = static_cast<Display*>(display_);
    auto* image = static_cast<XImage*>(image_);
    auto* out = reinterpret_cast<uint32_t*>(image->data);
    // The image's rows may be padded, so the step between them is counted in pixels from
    // bytes_per_line and not taken from width.
    const int stride = image->bytes_per_line / 4;
    for (uint32_t y = 0; y < height; ++y) {
        const uint32_t* src = pixels + size_t(y) * width;
        uint32_t* dst = out + size_t(y) * stride;
        if (identity_) {
            std::memcpy(dst, src, width * 4);
            continue;
        }
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t p = src[x];
            // With red at shift 0, green at 8, blue at 16 and alpha at 24, the pixel 0x80402010
            // becomes 0x80102040.
            uint32_t v = ((p >> 16) & 0xff) << shift_[0] | ((p >> 8) & 0xff) << shift_[1] | (p & 0xff) << shift_[2];
            if (hasAlpha_) v |= (p >> 24) << shift_[3];
            dst[x] = v;
        }
    }
    auto* gc = static_cast<GC>(gc_);
    if (shm_)
        XShmPutImage(display, window_, gc, image, 0, 0, 0, 0, width, height, False);
    else
        XPutImage(display, window_, gc, image, 0, 0, 0, 0, width, height);
    // The server reads a shared image when it handles the request, so the next frame must not
    // overwrite the pixels before then. The wait also brings in errors of this put.
    XSync(display, False);
    return true;
}

}  // namespace d3d11
