#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ExprNode;

namespace Groups {

// One overlay group: placement formulas and their evaluated position, row
// look, name and the indicator ids it shows. Part of the indicator set
// (indicators/IndicatorSet.h).
struct Group {
    int32_t x = 0;
    int32_t y = 0;
    float w = 0.0f;  // measured by each overlay frame / RTSS build
    float h = 0.0f;
    float fontScale = 1.0f;       // "osd_font_scale", 0.001..2
    float unitsScale = 0.75f;     // "osd_font_units_scale", 0.25..1
    int32_t layout = 0;           // "layout", 0..1
    int32_t numColumns = 1;       // "num_columns", 1..16
    int32_t columnGap = 1;        // "column_gap", 1..128
    int32_t valueGap = 9;         // "value_gap", -32..32; negative puts the value first
    int32_t color = 0;            // "color", palette index of the frame
    int32_t frame = 0;            // "frame": 0 none, 1 filled box, 2 outline
    int32_t frameLineWidth = 0;   // "frame_line_width", 0..16
    bool showName = false;        // "show_name"
    bool showSubGroupNumber = false;  // "show_sub_group_number"
    // Compiled position formulas; transient, null between geometry updates.
    ExprNode* positionExprX = nullptr;
    ExprNode* positionExprY = nullptr;
    std::string osdX = "0";       // "osd_x"
    std::string osdY = "0";       // "osd_y"
    std::string name;             // "name"
    std::string displayName;      // title drawn for the group
    std::vector<int32_t> indicatorIds;

    Group() = default;
    ~Group();
    // A copy has no compiled formulas.
    Group(const Group& other);
    Group& operator=(const Group& other);
    Group(Group&& other) noexcept;
    Group& operator=(Group&& other) noexcept;

    // Frees both compiled formulas, if any.
    void freeExpressions();
};

constexpr size_t kMaxGroups = 24;

// Whether the program places the item: its position formulas are both the
// "0" of an item never placed. A position the player gives (typed, or moved
// with the move keys) is kept as given.
bool placedByProgram(const std::string& formulaX, const std::string& formulaY);
// Sets the evaluated position of every item the program places, in order
// (the groups in list order, then the status line into statusX and statusY
// while it is shown; they stay as given when its formulas place it), just
// below the lowest of the items before it, at its left edge; beside them,
// right of the widest, when that leaves no room for a row above the
// screen's bottom; (0, 0) when nothing is before it. Item sizes are what
// the last frame measured, or what their rows take where that is more, so
// an item keeps clear of the ones above it as they grow. After the
// formulas are evaluated; the worker's set. Allocates nothing.
void placeItems(int32_t& statusX, int32_t& statusY);

}  // namespace Groups
