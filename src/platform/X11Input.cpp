#include "platform/X11Input.h"

#include <X11/XF86keysym.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

#include <cstring>

#include "core/Log.h"
#include "core/LogOnce.h"
#include "platform/X11Errors.h"

namespace X11Input {
namespace {

struct KeyRow {
    uint32_t vk;
    unsigned long keysym;
};

// Letters and digits follow a rule (see below); everything else is here.
// Generic codes come before the sided ones so that a keysym finds the
// generic code first.
constexpr KeyRow kKeyRows[] = {
    {8, XK_BackSpace}, {9, XK_Tab}, {9, XK_ISO_Left_Tab}, {12, XK_Clear}, {12, XK_KP_Begin},
    {13, XK_Return}, {13, XK_KP_Enter},
    {16, XK_Shift_L}, {16, XK_Shift_R}, {17, XK_Control_L}, {17, XK_Control_R},
    {18, XK_Alt_L}, {18, XK_Alt_R}, {18, XK_ISO_Level3_Shift},
    {19, XK_Pause}, {20, XK_Caps_Lock}, {27, XK_Escape}, {32, XK_space},
    {33, XK_Prior}, {34, XK_Next}, {35, XK_End}, {36, XK_Home},
    {37, XK_Left}, {38, XK_Up}, {39, XK_Right}, {40, XK_Down},
    {41, XK_Select}, {43, XK_Execute}, {44, XK_Print}, {45, XK_Insert}, {46, XK_Delete}, {47, XK_Help},
    {91, XK_Super_L}, {92, XK_Super_R}, {93, XK_Menu}, {95, XF86XK_Sleep},
    {96, XK_KP_0}, {97, XK_KP_1}, {98, XK_KP_2}, {99, XK_KP_3}, {100, XK_KP_4},
    {101, XK_KP_5}, {102, XK_KP_6}, {103, XK_KP_7}, {104, XK_KP_8}, {105, XK_KP_9},
    {106, XK_KP_Multiply}, {107, XK_KP_Add}, {108, XK_KP_Separator}, {109, XK_KP_Subtract},
    {110, XK_KP_Decimal}, {111, XK_KP_Divide},
    {112, XK_F1}, {113, XK_F2}, {114, XK_F3}, {115, XK_F4}, {116, XK_F5}, {117, XK_F6},
    {118, XK_F7}, {119, XK_F8}, {120, XK_F9}, {121, XK_F10}, {122, XK_F11}, {123, XK_F12},
    {124, XK_F13}, {125, XK_F14}, {126, XK_F15}, {127, XK_F16}, {128, XK_F17}, {129, XK_F18},
    {130, XK_F19}, {131, XK_F20}, {132, XK_F21}, {133, XK_F22}, {134, XK_F23}, {135, XK_F24},
    {144, XK_Num_Lock}, {145, XK_Scroll_Lock},
    {160, XK_Shift_L}, {161, XK_Shift_R}, {162, XK_Control_L}, {163, XK_Control_R},
    {164, XK_Alt_L}, {165, XK_Alt_R}, {165, XK_ISO_Level3_Shift},
    {166, XF86XK_Back}, {167, XF86XK_Forward}, {168, XF86XK_Reload}, {169, XF86XK_Stop},
    {170, XF86XK_Search}, {171, XF86XK_Favorites}, {172, XF86XK_HomePage},
    {173, XF86XK_AudioMute}, {174, XF86XK_AudioLowerVolume}, {175, XF86XK_AudioRaiseVolume},
    {176, XF86XK_AudioNext}, {177, XF86XK_AudioPrev}, {178, XF86XK_AudioStop}, {179, XF86XK_AudioPlay},
    {180, XF86XK_Mail},
    {186, XK_semicolon}, {187, XK_equal}, {188, XK_comma}, {189, XK_minus}, {190, XK_period},
    {191, XK_slash}, {192, XK_grave}, {219, XK_bracketleft}, {220, XK_backslash},
    {221, XK_bracketright}, {222, XK_apostrophe}, {226, XK_less},
};

// Mouse buttons by X button number: left, right, middle, back (8) and
// forward (9).
constexpr struct {
    uint32_t vk;
    unsigned int button;
} kButtons[] = {{1, 1}, {2, 3}, {4, 2}, {5, 8}, {6, 9}};

Display* display = nullptr;
// The master pointer whose buttons XInput 2 reads; 0 while the core query
// (buttons 1 to 5 only) stands in.
int xiPointer = 0;
LogOnce coreOnlyLog;
// Per virtual-key code, the X key codes that make it down (bit per key code).
uint8_t vkKeycodes[256][32];
char keymap[32];
uint32_t buttonsDown = 0;  // bit n: X button n held
int rootX = 0, rootY = 0;

void buildKeycodeMap() {
    std::memset(vkKeycodes, 0, sizeof vkKeycodes);
    unsigned long keysyms[8];
    for (uint32_t vk = 1; vk < 256; ++vk) {
        const size_t n = vkToKeysyms(vk, keysyms, 8);
        for (size_t i = 0; i < n && i < 8; ++i) {
            const KeyCode code = XKeysymToKeycode(display, keysyms[i]);
            if (code != 0) vkKeycodes[vk][code >> 3] |= static_cast<uint8_t>(1u << (code & 7));
        }
    }
}

// The client pointer, or the first master pointer while the server has not
// picked one for this connection yet; 0 without XInput 2.
int findXiPointer() {
    int opcode = 0, event = 0, error = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error)) return 0;
    int major = 2, minor = 0;
    if (XIQueryVersion(display, &major, &minor) != Success || major < 2) return 0;
    int id = 0;
    if (XIGetClientPointer(display, None, &id) && id != 0) return id;
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(display, XIAllMasterDevices, &count);
    for (int i = 0; i < count && id == 0; ++i)
        if (devices[i].use == XIMasterPointer) id = devices[i].deviceid;
    if (devices) XIFreeDeviceInfo(devices);
    return id;
}

void pickPointer(bool xinput2) {
    xiPointer = xinput2 ? findXiPointer() : 0;
    if (xiPointer == 0 && coreOnlyLog.first())
        logPrintf("INFO: X11Input: No XInput 2 pointer: the mouse's side buttons are not read\n");
}

bool queryXiPointer() {
    Window root = 0, child = 0;
    double x = 0, y = 0, winX = 0, winY = 0;
    XIButtonState buttons{};
    XIModifierState mods{};
    XIGroupState group{};
    // False also when the pointer is on another screen, with the buttons
    // given all the same; a failed request leaves the mask unset.
    XIQueryPointer(display, xiPointer, DefaultRootWindow(display), &root, &child, &x, &y, &winX, &winY, &buttons,
                   &mods, &group);
    if (!buttons.mask) return false;
    uint32_t down = 0;
    for (int b = 1; b < 32 && b < buttons.mask_len * 8; ++b)
        if (XIMaskIsSet(buttons.mask, b)) down |= 1u << b;
    XFree(buttons.mask);
    buttonsDown = down;
    rootX = static_cast<int>(x);
    rootY = static_cast<int>(y);
    return true;
}

void queryCorePointer() {
    Window root = 0, child = 0;
    int winX = 0, winY = 0;
    unsigned int mask = 0;
    // False only means the pointer is on another screen; root x, y still hold.
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &winX, &winY, &mask);
    // Button1Mask is 1 << 8, one bit per button up to 5.
    buttonsDown = ((mask >> 8) & 0x1fu) << 1;
}

bool openDisplay(bool xinput2) {
    if (display) return true;
    display = X11Errors::openDisplay();
    if (!display) return false;
    buildKeycodeMap();
    pickPointer(xinput2);
    return true;
}

}  // namespace

uint32_t keysymToVk(unsigned long keysym) {
    if (keysym >= XK_A && keysym <= XK_Z) return static_cast<uint32_t>(keysym);
    if (keysym >= XK_a && keysym <= XK_z) return static_cast<uint32_t>(keysym - XK_a + XK_A);
    if (keysym >= XK_0 && keysym <= XK_9) return static_cast<uint32_t>(keysym);
    for (const KeyRow& row : kKeyRows)
        if (row.keysym == keysym) return row.vk;
    return 0;
}

size_t vkToKeysyms(uint32_t vk, unsigned long* out, size_t capacity) {
    size_t n = 0;
    auto put = [&](unsigned long keysym) {
        if (n < capacity) out[n] = keysym;
        ++n;
    };
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) {
        put(vk);
        return n;
    }
    for (const KeyRow& row : kKeyRows)
        if (row.vk == vk) put(row.keysym);
    return n;
}

bool open() { return openDisplay(true); }

bool openCorePointerOnly() { return openDisplay(false); }

void close() {
    if (display) XCloseDisplay(display);
    display = nullptr;
    xiPointer = 0;
    std::memset(keymap, 0, sizeof keymap);
    buttonsDown = 0;
}

bool isOpen() { return display != nullptr; }

bool sample(bool pointer) {
    if (!display) return false;
    XQueryKeymap(display, keymap);
    if (!pointer) return true;
    if (xiPointer != 0 && queryXiPointer()) return true;
    // A master pointer can be removed while the program runs: look again
    // once, and read the core pointer in this step.
    if (xiPointer != 0) pickPointer(true);
    queryCorePointer();
    return true;
}

bool isVkDown(uint32_t vk) {
    if (!display || vk == 0 || vk > 255) return false;
    for (const auto& b : kButtons)
        if (b.vk == vk) return (buttonsDown >> b.button & 1u) != 0;
    const uint8_t* codes = vkKeycodes[vk];
    for (int i = 0; i < 32; ++i)
        if (codes[i] & static_cast<uint8_t>(keymap[i])) return true;
    return false;
}

bool cursor(float& x, float& y) {
    if (!display) return false;
    x = static_cast<float>(rootX);
    y = static_cast<float>(rootY);
    return true;
}

}  // namespace X11Input
