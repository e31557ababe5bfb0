/*
 * Draws a colour swatch before the text of Fl_Choice items through a custom FLTK label type, and
 * converts between alpha and percent. addColorMenuItem records each item's colour in a shared map
 * under the address of its label, and the draw function looks it up there. Entries must therefore
 * go before the menu frees its texts.
 */
#include "ui/dialogs/ColorMenu.h"

#include <FL/Fl.H>
#include <FL/Fl_Choice.H>
#include <FL/fl_draw.H>

#include <cmath>
#include <cstdio>
#include <string>
#include <unordered_map>

#include "ui/UiHelpers.h"

namespace {

constexpr int kSwatch = 16;
constexpr int kGap = 4;
const Fl_Labeltype kSwatchLabel = static_cast<Fl_Labeltype>(FL_FREE_LABELTYPE);

// Swatch colour per item text; the texts belong to the choices' menus, so
// an entry lives until its item is removed or the choice refilled.
struct Swatch {
    Fl_Choice* owner;
    uint32_t rgb;
};
// Hashes the pointer, not the characters, so two items with equal text keep their own colours.
std::unordered_map<const char*, Swatch> swatches;

void drawSwatchLabel(const Fl_Label* label, int x, int y, int w, int h, Fl_Align align) {
    const auto it = swatches.find(label->value);
    const int sy = y + (h - kSwatch) / 2;
    if (it != swatches.end()) {
        const uint32_t rgb = it->second.rgb;
        const Fl_Color c = rgb == 0 ? FL_BLACK : fl_rgb_color((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff);
        fl_rectf(x + 2, sy, kSwatch, kSwatch, c);
        fl_rect(x + 2, sy, kSwatch, kSwatch, FL_DARK3);
    }
    Fl_Label text = *label;
    text.type = FL_NORMAL_LABEL;
    text.image = nullptr;
    // Text without a map entry is shifted too, so it lines up with the rest.
    const int shift = kSwatch + kGap;
    fl_font(text.font, text.size);
    fl_color(text.color);
    fl_draw(text.value, x + shift, y, w - shift, h, static_cast<Fl_Align>(align & ~FL_ALIGN_CENTER) | FL_ALIGN_LEFT);
}

void measureSwatchLabel(const Fl_Label* label, int& w, int& h) {
    fl_font(label->font, label->size);
    w = 0;
    h = 0;
    fl_measure(label->value, w, h, 0);
    // 16 + 4 + 2 = 22 pixels more than the text.
    w += kSwatch + kGap + 2;
    if (h < kSwatch) h = kSwatch;
}

void registerLabelType() {
    static bool done = false;
    if (done) return;
    Fl::set_labeltype(kSwatchLabel, drawSwatchLabel, measureSwatchLabel);
    done = true;
}

// Compares owners only and never reads the key text.
void forget(Fl_Choice* choice) {
    for (auto it = swatches.begin(); it != swatches.end();)
        it = it->second.owner == choice ? swatches.erase(it) : std::next(it);
}

}  // namespace

// Rounds to the nearest percent: 128 gives 50.2, so 50.
int alphaToOpacity(uint32_t alpha) { return static_cast<int>(std::roundf(static_cast<float>(alpha) * 100.0f / 255.0f)); }

// Truncates, after limiting to 0..100: 50 gives 127.5, so 127, which alphaToOpacity turns back
// into 50.
uint32_t opacityToAlpha(double opacity) {
    const double whole = std::trunc(opacity);
    const double clamped = whole < 0 ? 0 : (whole > 100 ? 100 : whole);
    return static_cast<uint32_t>(std::trunc(clamped / 100.0 * 255.0));
}

int addColorMenuItem(Fl_Choice* choice, int index, const ColorSlot& slot) {
    registerLabelType();
    char label[64];
    if (!slot.name.empty())
        std::snprintf(label, sizeof label, " %s", slot.name.c_str());
    else
        std::snprintf(label, sizeof label, " %08X", static_cast<unsigned>(slot.color));
    const std::string escaped = escapeMenuLabel(label);
    // size() includes the terminator, so three items report 4 and appending goes to index 3. An
    // empty choice reports 0.
    const int size = choice->size() > 0 ? choice->size() - 1 : 0;
    const int at = (index < 0 || index > size) ? size : index;
    const int added = choice->insert(at, escaped.c_str(), 0, nullptr, nullptr, 0);
    if (added < 0) return -1;
    // Fetched after the insert, which may reallocate the array.
    Fl_Menu_Item* items = const_cast<Fl_Menu_Item*>(choice->menu());
    items[added].labeltype(kSwatchLabel);
    // The key must be the menu's own copy of the text, not the local string. The mask drops the
    // alpha byte.
    swatches[items[added].label()] = {choice, slot.color & 0xffffff};
    return added;
}

void clearColorChoice(Fl_Choice* choice) {
    // Before clear(), as freed addresses may be reused by other labels.
    forget(choice);
    choice->clear();
}

void fillColorChoice(Fl_Choice* choice, const std::vector<ColorSlot>& slots) {
    // Read first, because clearing loses the selection.
    const int selected = choice->value();
    clearColorChoice(choice);
    for (const ColorSlot& slot : slots) addColorMenuItem(choice, -1, slot);
    if (selected >= 0 && selected < static_cast<int>(slots.size()))
        choice->value(selected);
    else
        choice->value(-1);
}
