// The drawn areas of a frame, which cut the overlay window where no
// compositing manager blends it.
#include <gtest/gtest.h>

#include "overlay/OSDWindow.h"

namespace {

// The input is given by two corners, while the expected ShapeRect holds a position with width and
// height.
struct Case {
    const char* what;
    float x0, y0, x1, y1;
    int count;  // rectangles after adding
    ShapeRect rect;
};

TEST(DrawnAreas, RectanglesAreRoundedOutwardAndKeptInRange) {
    // Low edges round down and high edges up: 10.2 to 30.1 becomes 10 to 31, a width of 21.
    // Coordinates are cut to 0 and 32767, so a rectangle from 32000 to 40000 keeps a width of 767.
    const Case cases[] = {
        {"fractions widen", 10.2f, 20.7f, 30.1f, 40.0f, 1, {10, 20, 21, 20}},
        {"empty", 5, 5, 5, 9, 0, {}},
        {"inverted", 9, 5, 5, 9, 0, {}},
        {"wholly above and left", -10, -10, -1, -1, 0, {}},
        {"partly above and left", -5.5f, -5, 5, 4.5f, 1, {0, 0, 5, 5}},
        {"past the 16-bit range", 32000, 100, 40000, 101, 1, {32000, 100, 767, 1}},
        {"wholly past it", 33000, 0, 34000, 10, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OSD::DrawnAreas a;
        a.add(c.x0, c.y0, c.x1, c.y1);
        ASSERT_EQ(a.count, c.count);
        if (c.count == 0) continue;
        EXPECT_EQ(a.rects[0].x, c.rect.x);
        EXPECT_EQ(a.rects[0].y, c.rect.y);
        EXPECT_EQ(a.rects[0].width, c.rect.width);
        EXPECT_EQ(a.rects[0].height, c.rect.height);
    }
}

TEST(DrawnAreas, PastTheCapacityTheLastRectangleCoversTheRest) {
    OSD::DrawnAreas a;
    for (int i = 0; i < OSD::DrawnAreas::kCapacity; ++i) a.add(float(i), 0, float(i) + 1, 1);
    OSD::DrawnAreas copy = a;
    EXPECT_TRUE(a.sameAs(copy));
    // The list is full, so the last rectangle grows to enclose both itself and the new one, down
    // to (1010, 520), and the count stays.
    a.add(1000, 500, 1010, 520);
    ASSERT_EQ(a.count, OSD::DrawnAreas::kCapacity);
    const ShapeRect& last = a.rects[OSD::DrawnAreas::kCapacity - 1];
    EXPECT_EQ(last.x, OSD::DrawnAreas::kCapacity - 1);
    EXPECT_EQ(last.y, 0);
    EXPECT_EQ(last.x + last.width, 1010);
    EXPECT_EQ(last.y + last.height, 520);
    EXPECT_FALSE(a.sameAs(copy));
    a.clear();
    EXPECT_FALSE(a.sameAs(copy));
    copy.clear();
    // Two empty lists are equal, even though they held different rectangles before.
    EXPECT_TRUE(a.sameAs(copy));
}

}  // namespace
