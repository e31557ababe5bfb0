// The chart's Data list names the live data after the first overlay group,
// which takes a deleted group's indicators: it follows renames and deletes.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "indicators/IndicatorSet.h"
#include "plot/PlotWindow.h"
#include "ui/MainWindow.h"

TEST(DataListName, FollowsTheFirstGroupThroughRenamesAndDeletes) {
    IndicatorSet& set = indicatorSet();
    std::vector<Groups::Group> saved = std::move(set.osdGroups);
    set.osdGroups.clear();
    for (const char* name : {"Main", "Second"}) set.osdGroups.emplace_back().name = name;
    MainWindow::rebuildIndicatorTree();
    EXPECT_EQ(PlotWindow::liveDataName(), "Main");
    set.osdGroups.front().name = "Flight";
    MainWindow::rebuildIndicatorTree();
    EXPECT_EQ(PlotWindow::liveDataName(), "Flight");
    set.osdGroups.erase(set.osdGroups.begin());
    MainWindow::rebuildIndicatorTree();
    EXPECT_EQ(PlotWindow::liveDataName(), "Second");
    set.osdGroups.clear();
    MainWindow::rebuildIndicatorTree();
    EXPECT_EQ(PlotWindow::liveDataName(), "") << "no group: the built-in name";
    set.osdGroups = std::move(saved);
    PlotWindow::setLiveDataName({});
}
