// The chart's Data list shows the live data one node per overlay group, named
// as the groups are: it follows renames and deletes.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "indicators/IndicatorSet.h"
#include "indicators/IndicatorSetOwner.h"
#include "plot/PlotWindow.h"
#include "ui/MainWindow.h"

TEST(DataListName, OneNodePerGroupThroughRenamesAndDeletes) {
    using Names = std::vector<std::string>;
    IndicatorSet& set = indicatorSet();
    // The groups are global state shared with other tests, so they are moved aside here and put
    // back at the end. A moved-from vector has no guaranteed content, which is why the clear
    // follows.
    std::vector<Groups::Group> saved = std::move(set.osdGroups);
    set.osdGroups.clear();
    for (const char* name : {"Main", "Second"}) set.osdGroups.emplace_back().name = name;
    MainWindow::rebuildIndicatorTree();
    EXPECT_EQ(PlotWindow::liveGroupNames(), (Names{"Main", "Second"}));
    // A rename or delete in the set reaches the list only through the rebuild, so each step edits,
    // rebuilds and then compares.
    set.osdGroups.front().name = "Flight";
    MainWindow::rebuildIndicatorTree();
    EXPECT_EQ(PlotWindow::liveGroupNames(), (Names{"Flight", "Second"}));
    set.osdGroups.erase(set.osdGroups.begin());
    MainWindow::rebuildIndicatorTree();
    EXPECT_EQ(PlotWindow::liveGroupNames(), (Names{"Second"}));
    set.osdGroups.clear();
    MainWindow::rebuildIndicatorTree();
    EXPECT_EQ(PlotWindow::liveGroupNames(), Names{}) << "no group: the built-in name";
    set.osdGroups = std::move(saved);
    // Nothing is rebuilt after the groups return, so the names are emptied by hand.
    PlotWindow::setLiveGroupNames({});
}
