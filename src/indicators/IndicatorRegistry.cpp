/*
 * Looks up, orders, resets and removes the records of the calling thread's indicator set. Reads go
 * through readIndicatorSet; writes run inside an Edit, and the end of the outermost one commits
 * them as one version. The display order and the in-state list are derived from the groups and
 * records, so they are rebuilt or patched when those change.
 */
#include "indicators/IndicatorRegistry.h"

#include <algorithm>
#include <cstdlib>

#include "indicators/Catalogue.h"
#include "indicators/IndicatorDetail.h"
#include "indicators/IndicatorPorts.h"
#include "locale/Locale.h"
#include "indicators/Group.h"

namespace {

// Has static lifetime, so indicatorHashById can return a reference to it for an unknown id.
const std::string kNoHash;

// Destroying a record whose alert started a sound's loop touches the sound
// table, which may be destroyed before this file's tables at exit; the
// records are released first.
void releaseAtExit() {
    // With no owner left, the thread check in the set's access passes on whichever thread runs the
    // handler.
    indicatorset::releaseMain();  // the exit may run on another thread
    indicatorset::Edit edit;
    IndicatorSet& set = edit.set();
    set.liveIndicators.clear();
    set.customIndicatorDefs.clear();
}

}  // namespace

// Armed at run time, after every static object exists, so the handler runs
// before any of them is destroyed.
void armIndicatorRelease() {
    // The static's initializer registers the handler on the first call only; later calls do
    // nothing.
    static const bool armed = (std::atexit(releaseAtExit), true);
    (void)armed;
}

namespace {

// The definition an id returns to: built-in below 95, custom above 94 (a
// default record when the custom definition is gone; no definition is made
// up for it).
void restoreDefinition(IndicatorSet& set, uint32_t id) {
    if (id > kLastBuiltinIndicatorId) {
        auto it = set.customIndicatorDefs.find(id);
        // The subscript creates the record when it is missing, so a restored id has a record
        // afterwards.
        set.liveIndicators[id] = it != set.customIndicatorDefs.end() ? it->second : Indicator();
    } else {
        set.liveIndicators[id] = builtinIndicators.at(id);
    }
}

// Keeps the order of the other ids; an absent id changes nothing.
void eraseFirst(std::vector<uint32_t>& list, uint32_t id) {
    auto it = std::find(list.begin(), list.end(), id);
    if (it != list.end()) list.erase(it);
}

}  // namespace

uint32_t findIndicatorIdByHash(std::string_view hash) {
    const IndicatorSet& set = readIndicatorSet();
    auto it = set.indicatorHashToId.find(hash);
    return it == set.indicatorHashToId.end() ? 0 : it->second;
}

const std::string& indicatorHashById(uint32_t id) {
    const IndicatorSet& set = readIndicatorSet();
    auto it = set.indicatorIdToHash.find(id);
    return it == set.indicatorIdToHash.end() ? kNoHash : it->second;
}

void rebuildIndicatorOrder() {
    indicatorset::Edit edit;
    IndicatorSet& set = edit.set();
    // Group order comes first, then the order within a group: groups {5, 9} and {7} give 5, 9, 7.
    set.displayOrder.clear();
    for (const Groups::Group& g : set.osdGroups)
        for (int32_t id : g.indicatorIds) set.displayOrder.push_back(static_cast<uint32_t>(id));
    set.inStateIndicators.clear();
    // Read through a const reference: a non-const lookup would mark each displayed record as
    // touched, and the commit would copy them all. The const at still throws when a group lists an
    // id without a record.
    const IndicatorMap& records = set.liveIndicators;
    for (uint32_t id : set.displayOrder)
        if (!records.at(id).state_name.empty()) set.inStateIndicators.push_back(id);
}

std::vector<uint32_t> loggedIndicatorOrder() {
    const IndicatorSet& set = readIndicatorSet();
    std::vector<uint32_t> ids;
    for (uint32_t id : set.displayOrder) {
        // An id without a record is skipped here rather than throwing.
        const auto it = set.liveIndicators.find(id);
        if (it != set.liveIndicators.end() && it->second.in_log) ids.push_back(id);
    }
    return ids;
}

std::vector<uint32_t> selectableIndicators(uint32_t mask) {
    std::vector<uint32_t> ids;
    const IndicatorMap& records = readIndicatorSet().liveIndicators;
    for (const auto& [id, ind] : records) {
        if (id == 0) continue;
        // A built-in already shown is not offered again; a custom one stays on offer.
        if (ind.shown && !ind.custom) continue;
        // The filter must share a bit with both the unit mask and the category mask. Filter 10 (2
        // + 8) passes unit mask 3 with category mask 8, but fails category mask 16.
        if (!(mask & unitSystemMask.at(ind.units))) continue;
        if (!(mask & indicatorCategoryMask.at(id))) continue;
        ids.push_back(id);
    }
    // The records come from an unordered map, so the ascending order has to be made here.
    std::sort(ids.begin(), ids.end());
    return ids;
}

void resetIndicatorsToDefaults() {
    armIndicatorRelease();
    // Records are assigned in place, so a reset on every load reuses their
    // nodes and buffers; a built-in id wins over a custom one.
    indicatorset::Edit edit;
    IndicatorSet& set = edit.set();
    auto definition = [&set](uint32_t id) -> const Indicator* {
        if (auto it = builtinIndicators.find(id); it != builtinIndicators.end()) return &it->second;
        if (auto it = set.customIndicatorDefs.find(id); it != set.customIndicatorDefs.end()) return &it->second;
        return nullptr;
    };
    // Iterating the non-const map marks all records as touched, so the next commit copies each of
    // them. Records without a definition are erased, and the iterator erase returns keeps the loop
    // valid.
    for (auto it = set.liveIndicators.begin(); it != set.liveIndicators.end();) {
        if (const Indicator* def = definition(it->first)) {
            it->second = *def;
            ++it;
        } else {
            it = set.liveIndicators.erase(it);
        }
    }
    // try_emplace adds only the ids still missing and leaves the records assigned above alone.
    // Built-ins go in first, so a custom definition with the same id finds the place taken.
    for (const auto& [id, def] : builtinIndicators) set.liveIndicators.try_emplace(id, def);
    for (const auto& [id, def] : set.customIndicatorDefs) set.liveIndicators.try_emplace(id, def);
}

void resetIndicatorsAtStartup() {
    // Holds back the commit of the nested Edit in resetIndicatorsToDefaults: the depth falls from
    // 2 to 1 there, and the one commit comes when this Edit ends.
    indicatorset::Edit edit;
    IndicatorSet& set = edit.set();
    resetIndicatorsToDefaults();
    for (const auto& [id, text] : Locale::indicatorHashNames) set.indicatorHashToId[text] = id;
    for (const auto& [id, text] : Locale::indicatorHashNames) set.indicatorIdToHash[id] = text;
}

bool removeIndicatorFromGroup(uint32_t id) {
    // The search uses the read view, because taking the set from an Edit marks it edited and a
    // miss would then publish a new version.
    const IndicatorSet& now = readIndicatorSet();
    bool held = std::find(now.displayOrder.begin(), now.displayOrder.end(), id) != now.displayOrder.end();
    for (const Groups::Group& g : now.osdGroups)
        held = held || std::find(g.indicatorIds.begin(), g.indicatorIds.end(), static_cast<int32_t>(id)) != g.indicatorIds.end();
    if (!held) return false;
    indicatorset::Edit edit;
    IndicatorSet& set = edit.set();
    // Out of whichever group holds it: its group index may be stale.
    for (Groups::Group& g : set.osdGroups) std::erase(g.indicatorIds, static_cast<int32_t>(id));
    restoreDefinition(set, id);
    // The two lists are patched in place, so no rebuildIndicatorOrder is needed after a removal.
    eraseFirst(set.displayOrder, id);
    eraseFirst(set.inStateIndicators, id);
    return true;
}

void resetIndicatorToDefault(uint32_t id) {
    const IndicatorMap& records = readIndicatorSet().liveIndicators;
    auto it = records.find(id);
    // The sounds go first, since restoring the definition overwrites the ranges that hold their
    // ids. Without a record there is nothing to drop, but the definition is still put in. The
    // removeSound port must be filled by then.
    if (it != records.end())
        for (const Indicator::Range& r : it->second.alert_ranges) indicatorPorts.removeSound(r.sound_id);
    indicatorset::Edit edit;
    restoreDefinition(edit.set(), id);
}

void clearIndicators() {
    // The groups stay: until the records are filled again, rebuildIndicatorOrder throws on an id
    // they still list.
    indicatorset::Edit edit;
    IndicatorSet& set = edit.set();
    set.liveIndicators.clear();
    set.customIndicatorDefs.clear();
    set.displayOrder.clear();
}

void collectActiveAlerts(std::vector<ActiveAlert>& out) {
    const IndicatorSet& set = readIndicatorSet();
    out.clear();
    for (uint32_t indicatorId : set.displayOrder) {
        const indicatorset::Live rec = indicatorset::live(indicatorId);
        if (!rec) continue;
        const Indicator& ind = *rec.def;
        // The cap keeps i within the value slots when value_count is larger.
        const unsigned count = std::min<unsigned>(rec.rt->value_count, kMaxIndicatorValues);
        for (unsigned i = 0; i < count; ++i) {
            const int32_t k = rec.rt->alert_range[i];
            // A negative index means no range to report for this value. One past the end is
            // skipped too: with 2 ranges, 0 and 1 count and 2 does not.
            if (k < 0 || static_cast<size_t>(k) >= ind.alert_ranges.size()) continue;
            const Indicator::Range& range = ind.alert_ranges[static_cast<size_t>(k)];
            // Entries are made per value, so two values in the same range add its sound twice.
            if (range.sound_id != kNoSound) out.push_back({range.sound_id, range.queue_mode});
        }
    }
}
