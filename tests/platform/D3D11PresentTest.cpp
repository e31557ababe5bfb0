// Presenting the software renderer's frames into a real X11 window.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ScopedEnv.h"
#include "XvfbDisplay.h"
#include "platform/D3D11.h"
// After our header: Xlib defines macros such as None and Always.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace d3d11;

// Clears a back buffer to one colour, presents it into an 8 x 8 window of depth 32 and reads a
// pixel back from the X server to see where each channel landed.
TEST(D3D11SwapChain, PresentsIntoAnArgbWindowInItsChannelOrder) {
    testsupport::XvfbDisplay xvfb;
    ASSERT_TRUE(xvfb.ok());
    // XOpenDisplay(nullptr) takes the server from DISPLAY, so the variable must be set first.
    const testsupport::ScopedEnv displayEnv("DISPLAY", xvfb.name());
    Display* dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr);
    XVisualInfo vi;
    ASSERT_TRUE(XMatchVisualInfo(dpy, DefaultScreen(dpy), 32, TrueColor, &vi));
    XSetWindowAttributes wa{};
    // A window whose depth differs from its parent's needs its own colormap and border pixel, or X
    // answers BadMatch.
    wa.colormap = XCreateColormap(dpy, DefaultRootWindow(dpy), vi.visual, AllocNone);
    wa.border_pixel = 0;
    const Window win = XCreateWindow(dpy, DefaultRootWindow(dpy), 0, 0, 8, 8, 0, 32, InputOutput, vi.visual,
                                     CWColormap | CWBorderPixel, &wa);
    XMapWindow(dpy, win);
    XSync(dpy, False);

    Ref<Device> device;
    Ref<DeviceContext> ctx;
    ASSERT_EQ(createDevice(nullptr, 0, &device, nullptr, &ctx), kOk);
    SwapChainDesc sd;
    sd.width = 8;
    sd.height = 8;
    sd.outputWindow = win;
    Ref<SwapChain> chain;
    ASSERT_EQ(createSwapChain(device, sd, &chain), kOk);
    Ref<Texture2D> back;
    chain->getBuffer(0, &back);
    Ref<RenderTargetView> rtv;
    ASSERT_EQ(device->createRenderTargetView(back, nullptr, &rtv), kOk);
    const float color[4] = {0.5f, 0.0f, 0.25f, 0.5f};
    ctx->clearRenderTargetView(rtv, color);
    ASSERT_EQ(chain->present(0, 0), kOk);

    XImage* image = XGetImage(dpy, win, 0, 0, 8, 8, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    const unsigned long p = XGetPixel(image, 3, 3);
    // 0.5 * 255 = 127.5 rounds up to 0x80 and 0.25 * 255 = 63.75 to 0x40; the shift by 16 expects
    // red in bits 16 to 23.
    EXPECT_EQ((p & vi.visual->red_mask) >> 16, 0x80u);
    EXPECT_EQ(p & vi.visual->blue_mask, 0x40u);
    // The visual's masks cover only red, green and blue, so alpha is read as the top byte.
    EXPECT_EQ(p >> 24, 0x80u);
    XDestroyImage(image);

    // A window that is gone makes present fail quietly, never the process.
    XDestroyWindow(dpy, win);
    // Waiting here makes sure the server has destroyed the window before the next present.
    XSync(dpy, False);
    chain->present(0, 0);
    chain.reset();
    XCloseDisplay(dpy);
}
