#pragma once
// The published indicator records by slot, as a persistent table: 32-way
// nodes, each leaf holding 32 slots (id and record). A change copies the
// nodes on the path to its slot and shares every other node with the table it
// came from, so a commit of one edit costs the same whatever the number of
// records; two tables are compared node by node, skipping shared nodes.
#include <array>
#include <cstdint>
#include <memory>

struct Indicator;

namespace indicatorset {

class RecordTable {
public:
    using Shared = std::shared_ptr<const Indicator>;
    static constexpr unsigned kBits = 5;
    static constexpr uint32_t kFan = 1u << kBits;

    // Slot `slot` holds record `record` of `id` (null record: empty). Nodes
    // made since the last seal() are changed in place.
    void set(uint32_t slot, uint32_t id, Shared record);
    // Ends a batch of changes: later ones copy their path again.
    void seal() { ++epoch_; }

    // Calls change(slot, oldId, oldRecord, newId, newRecord) for each slot
    // whose id or record differs between `before` and `after`.
    template <class Change>
    static void diff(const RecordTable& before, const RecordTable& after, Change&& change);

private:
    struct Node {
        uint64_t epoch = 0;
    };
    struct Inner : Node {
        std::array<std::shared_ptr<const Node>, kFan> kids;
    };
    struct Leaf : Node {
        std::array<uint32_t, kFan> ids{};
        std::array<Shared, kFan> records;
    };
    using NodePtr = std::shared_ptr<const Node>;

    NodePtr setIn(const NodePtr& node, unsigned level, uint32_t slot, uint32_t id, Shared record);
    template <class Change>
    static void diffIn(const Node* a, const Node* b, unsigned level, uint32_t base, Change& change);

    NodePtr root_;
    unsigned levels_ = 1;  // the leaf level included
    uint64_t epoch_ = 1;
};

template <class Change>
void RecordTable::diff(const RecordTable& before, const RecordTable& after, Change&& change) {
    const Node* a = before.root_.get();
    const Node* b = after.root_.get();
    unsigned la = before.levels_, lb = after.levels_;
    // The lower table is the first kid of the taller one's root, level by
    // level; the taller one's other kids are compared with nothing.
    while (la != lb) {
        const bool afterTaller = lb > la;
        const unsigned level = (afterTaller ? lb : la) - 1;
        const auto* inner = static_cast<const Inner*>(afterTaller ? b : a);
        const uint32_t span = 1u << (kBits * level);
        for (uint32_t i = 1; inner && i < kFan; ++i) {
            const Node* kid = inner->kids[i].get();
            diffIn(afterTaller ? nullptr : kid, afterTaller ? kid : nullptr, level - 1, i * span, change);
        }
        const Node* first = inner ? inner->kids[0].get() : nullptr;
        if (afterTaller) {
            b = first;
            --lb;
        } else {
            a = first;
            --la;
        }
    }
    diffIn(a, b, la - 1, 0, change);
}

template <class Change>
void RecordTable::diffIn(const Node* a, const Node* b, unsigned level, uint32_t base, Change& change) {
    if (a == b) return;
    if (level == 0) {
        const auto* la = static_cast<const Leaf*>(a);
        const auto* lb = static_cast<const Leaf*>(b);
        static const Leaf kEmpty;
        if (!la) la = &kEmpty;
        if (!lb) lb = &kEmpty;
        for (uint32_t i = 0; i < kFan; ++i)
            if (la->ids[i] != lb->ids[i] || la->records[i] != lb->records[i])
                change(base + i, la->ids[i], la->records[i], lb->ids[i], lb->records[i]);
        return;
    }
    const auto* ia = static_cast<const Inner*>(a);
    const auto* ib = static_cast<const Inner*>(b);
    const uint32_t span = 1u << (kBits * level);
    for (uint32_t i = 0; i < kFan; ++i) {
        const Node* ka = ia ? ia->kids[i].get() : nullptr;
        const Node* kb = ib ? ib->kids[i].get() : nullptr;
        diffIn(ka, kb, level - 1, base + i * span, change);
    }
}

}  // namespace indicatorset
