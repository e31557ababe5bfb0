// Colour slot items and the opacity <-> alpha conversion.
#include <gtest/gtest.h>

#include <FL/Fl_Choice.H>

#include "ui/dialogs/ColorMenu.h"

TEST(ColorMenu, OpacityAndAlphaRoundTrip) {
    const struct {
        uint32_t alpha;
        int opacity;
    } cases[] = {{255, 100}, {127, 50}, {0, 0}, {0xDB, 86}};
    // Both directions lose fractions: 127 of 255 is 49.8 percent and 0xDB (219) is 85.9, so the
    // expected 50 and 86 need rounding up.
    for (const auto& c : cases) {
        EXPECT_EQ(alphaToOpacity(c.alpha), c.opacity) << c.alpha;
        if (c.alpha != 0xDB) {
            EXPECT_EQ(opacityToAlpha(c.opacity), c.alpha) << c.opacity;
        }
    }
    // Truncated to 50 it gives 127.5, hence 127; 50.9 used whole would give 129.
    EXPECT_EQ(opacityToAlpha(50.9), 127u) << "the slider value is truncated first";
}

TEST(ColorMenu, ItemsShowTheNameOrTheColourAndKeepTheirPlace) {
    Fl_Choice choice(0, 0, 100, 25);
    fillColorChoice(&choice, {{0x80FF0000, ""}, {0xFF00FF00, "green/x"}});
    // FLTK's size() counts the terminating empty item too.
    ASSERT_EQ(choice.size() - 1, 2);
    EXPECT_STREQ(choice.text(0), " 80FF0000");
    // FLTK menus normally read a slash as a submenu separator.
    EXPECT_STREQ(choice.text(1), " green/x") << "a slash stays part of the text";
    EXPECT_EQ(addColorMenuItem(&choice, 1, {0xFF0000FF, "blue"}), 1);
    EXPECT_STREQ(choice.text(1), " blue");
    EXPECT_EQ(addColorMenuItem(&choice, -1, {0, ""}), 3);
    choice.value(3);
    // Two colours leave only indexes 0 and 1.
    fillColorChoice(&choice, {{1, ""}, {2, ""}});
    EXPECT_EQ(choice.value(), -1) << "a selection past the new end is dropped";
    clearColorChoice(&choice);
}
