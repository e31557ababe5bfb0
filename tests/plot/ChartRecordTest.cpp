/*
 * Pins the values that freshly value-initialised ChartRecord and PlotProfile objects start with,
 * so that a changed default fails here.
 */
#include <gtest/gtest.h>

#include "plot/ChartRecord.h"

TEST(ChartRecord, Defaults) {
    const ChartRecord r{};
    EXPECT_TRUE(r.plot_profiles.empty());
    EXPECT_EQ(r.current_profile, 0);
    EXPECT_EQ(r.theme, -1);
    const PlotProfile p{};
    EXPECT_TRUE(p.x_auto_fit_axis);
    EXPECT_TRUE(p.y_auto_fit_axis);
    EXPECT_EQ(p.x_limit_max, 1.0f);
    EXPECT_EQ(p.line_width, 1.5f);
    EXPECT_EQ(p.legend_location, 5);
}
