/*
 * Implements moving and destroying a group, which owns two compiled position expressions through
 * raw pointers. Both moves take the pointers and leave null in the source, so that one group at a
 * time owns each expression and it is freed once. The global group list and the selected index
 * live here too.
 */
#include "overlay/Group.h"

#include <utility>

#include "core/Expr.h"

std::vector<OSD::Group> osdGroups;
int32_t selectedGroupIndex = 0;

namespace OSD {

Group::~Group() { freeExpressions(); }

// Being noexcept lets std::vector move groups when it grows. A new field has to be added here and
// in the assignment below, or moves lose it.
Group::Group(Group&& o) noexcept
    : x(o.x), y(o.y), w(o.w), h(o.h), fontScale(o.fontScale), unitsScale(o.unitsScale), layout(o.layout),
      numColumns(o.numColumns), columnGap(o.columnGap), valueGap(o.valueGap), color(o.color), frame(o.frame),
      frameLineWidth(o.frameLineWidth), showName(o.showName), showSubGroupNumber(o.showSubGroupNumber),
      positionExprX(std::exchange(o.positionExprX, nullptr)),
      positionExprY(std::exchange(o.positionExprY, nullptr)), osdX(std::move(o.osdX)), osdY(std::move(o.osdY)),
      name(std::move(o.name)), displayName(std::move(o.displayName)), indicatorIds(std::move(o.indicatorIds)) {}

Group& Group::operator=(Group&& o) noexcept {
    // A self-move would otherwise free the group's own expressions.
    if (this == &o) return *this;
    freeExpressions();
    x = o.x;
    y = o.y;
    w = o.w;
    h = o.h;
    fontScale = o.fontScale;
    unitsScale = o.unitsScale;
    layout = o.layout;
    numColumns = o.numColumns;
    columnGap = o.columnGap;
    valueGap = o.valueGap;
    color = o.color;
    frame = o.frame;
    frameLineWidth = o.frameLineWidth;
    showName = o.showName;
    showSubGroupNumber = o.showSubGroupNumber;
    positionExprX = std::exchange(o.positionExprX, nullptr);
    positionExprY = std::exchange(o.positionExprY, nullptr);
    osdX = std::move(o.osdX);
    osdY = std::move(o.osdY);
    name = std::move(o.name);
    displayName = std::move(o.displayName);
    indicatorIds = std::move(o.indicatorIds);
    return *this;
}

// The pointers are nulled so that a later call or use does not reach a freed expression.
void Group::freeExpressions() {
    exprFree(positionExprX);
    exprFree(positionExprY);
    positionExprX = nullptr;
    positionExprY = nullptr;
}

}  // namespace OSD
