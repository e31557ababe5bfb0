/*
 * Writes one slot of the persistent table: the root is grown until it spans the slot, then setIn()
 * walks down and rebuilds the path to the leaf. A node stamped with the current epoch is changed
 * in place; an older one may be shared and is copied first.
 */
#include "indicators/RecordTable.h"

#include <utility>

#include "indicators/Indicator.h"

namespace indicatorset {

void RecordTable::set(uint32_t slot, uint32_t id, Shared record) {
    // Slot 1000 needs two levels: 1000 >> 5 is 31, 1000 >> 10 is 0. Seven levels cover 32 bits,
    // and a further shift would be undefined.
    while (levels_ < 7 && (slot >> (kBits * levels_)) != 0) {
        auto grown = std::make_shared<Inner>();
        grown->epoch = epoch_;
        grown->kids[0] = std::move(root_);
        root_ = std::move(grown);
        ++levels_;
    }
    root_ = setIn(root_, levels_ - 1, slot, id, std::move(record));
}

RecordTable::NodePtr RecordTable::setIn(const NodePtr& node, unsigned level, uint32_t slot, uint32_t id,
                                        Shared record) {
    const uint32_t i = (slot >> (kBits * level)) & (kFan - 1);
    if (level == 0) {
        std::shared_ptr<Leaf> leaf;
        if (node && node->epoch == epoch_)
            leaf = std::const_pointer_cast<Leaf>(std::static_pointer_cast<const Leaf>(node));
        else
            leaf = node ? std::make_shared<Leaf>(static_cast<const Leaf&>(*node)) : std::make_shared<Leaf>();
        leaf->epoch = epoch_;
        // Clearing the id makes an emptied slot equal to an unused one in diff().
        leaf->ids[i] = record ? id : 0;
        leaf->records[i] = std::move(record);
        return leaf;
    }
    std::shared_ptr<Inner> inner;
    if (node && node->epoch == epoch_)
        inner = std::const_pointer_cast<Inner>(std::static_pointer_cast<const Inner>(node));
    else
        inner = node ? std::make_shared<Inner>(static_cast<const Inner&>(*node)) : std::make_shared<Inner>();
    inner->epoch = epoch_;
    inner->kids[i] = setIn(inner->kids[i], level - 1, slot, id, std::move(record));
    return inner;
}

}  // namespace indicatorset
