/*
 * Keeps the layout being edited in slot 0 and moves whole copies between it and the saved slots,
 * while current_profile remembers which saved slot it came from. Edits to slot 0 leave the saved
 * copy alone until save writes them back.
 */
#include "plot/PlotProfiles.h"

#include "core/Status.h"
#include "plot/PlotTexts.h"

namespace plotprofiles {

void prepareWorking(ChartRecord& w) {
    auto& list = w.plot_profiles;
    if (list.empty()) {
        list.emplace_back();
        w.current_profile = 0;
    }
    int slot = w.current_profile;
    // An out-of-range number counts as 0 for this copy only; current_profile itself is left as it
    // was.
    if (slot < 0 || slot >= static_cast<int>(list.size())) slot = 0;
    if (slot != 0) list[0] = list[static_cast<size_t>(slot)];
}

bool load(ChartRecord& w, int slot) {
    auto& list = w.plot_profiles;
    if (slot <= 0 || slot >= static_cast<int>(list.size())) return false;
    list[0] = list[static_cast<size_t>(slot)];
    w.current_profile = slot;
    return true;
}

void create(ChartRecord& w) {
    if (w.plot_profiles.empty()) w.plot_profiles.emplace_back();
    w.plot_profiles[0] = PlotProfile{};
    w.current_profile = 0;
}

void removeCurrent(ChartRecord& w) {
    auto& list = w.plot_profiles;
    const int slot = w.current_profile;
    // Later layouts move down one: with slots 0 to 4, erasing 2 makes the old 3 and 4 the new 2
    // and 3. The create call below then sets current_profile to 0, so it does not name the
    // neighbour that moved in.
    if (slot > 0 && slot < static_cast<int>(list.size())) list.erase(list.begin() + slot);
    create(w);
}

int save(ChartRecord& w, const std::string& name) {
    if (name.empty()) return 0;
    auto& list = w.plot_profiles;
    if (list.empty()) list.emplace_back();
    const std::string clean = sanitizeName(name);
    int target = w.current_profile;
    // Only the current slot's name is compared. With slot 2 named "a" in use, saving as "a"
    // overwrites slot 2, while "b" appends a new slot even if another one is already called "b".
    if (target <= 0 || target >= static_cast<int>(list.size()) || list[static_cast<size_t>(target)].name != clean) {
        list.emplace_back();
        target = static_cast<int>(list.size()) - 1;
    }
    // The name goes into slot 0 first, so the copy carries it.
    list[0].name = clean;
    list[static_cast<size_t>(target)] = list[0];
    w.current_profile = target;
    return target;
}

void dropUnsaved(ChartRecord& w) {
    if (w.current_profile == 0 && !w.plot_profiles.empty()) w.plot_profiles[0] = PlotProfile{};
}

std::string buildTitle(const std::string& base, bool modified, const std::string& name, bool benchmark,
                       bool logging) {
    std::string title = base;
    title += modified ? " | *" : " | ";
    title += name.empty() ? plottext::get(plottext::TitleNone) : name;
    title += plottext::get(plottext::TitleBenchmark);
    title += plottext::get(benchmark ? plottext::TitleEnabled : plottext::TitleDisabled);
    if (logging) title += plottext::get(plottext::TitleLogging);
    return title;
}

}  // namespace plotprofiles
