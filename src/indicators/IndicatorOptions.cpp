/*
 * Copies, compares and carries over the option values of custom indicators' scripts. Hotkey
 * records and choice lists sit behind shared pointers, so they are handled apart from the plain
 * values, which copy and compare directly.
 */
#include "indicators/IndicatorOptions.h"

#include "input/Hotkeys.h"
#include "indicators/Option.h"

std::shared_ptr<Indicator::Options> cloneIndicatorOptions(const Indicator::Options& src) {
    auto block = std::make_shared<Indicator::Options>(src);
    // A hotkey option owns its HotKey and a choice option its choices: the
    // copy must not change the source through shared objects.
    for (script::Option& o : block->scriptOptions) {
        // A null hotkey stays null; only an existing record is duplicated.
        if (auto* hk = std::get_if<std::shared_ptr<HotKey>>(&o.value); hk && *hk)
            *hk = std::make_shared<HotKey>(**hk);
        if (o.extra) o.extra = std::make_shared<script::Option::ExtraCombo>(*o.extra);
    }
    return block;
}

bool sameOptionValues(const Indicator::Options* a, const Indicator::Options* b) {
    // With either block absent, they match only when both are null.
    if (!a || !b) return a == b;
    if (a->scriptOptions.size() != b->scriptOptions.size()) return false;
    // Options are paired by position and their keys are not compared, so the same values in
    // another order count as different.
    for (size_t i = 0; i < a->scriptOptions.size(); ++i) {
        const script::Option::Value& x = a->scriptOptions[i].value;
        const script::Option::Value& y = b->scriptOptions[i].value;
        // Equal indexes mean the same alternative, so the std::get on y below cannot throw.
        if (x.index() != y.index()) return false;
        if (const auto* hx = std::get_if<std::shared_ptr<HotKey>>(&x)) {
            const auto& hy = std::get<std::shared_ptr<HotKey>>(y);
            // If either record is null, they are equal only when both are; otherwise the keys
            // decide.
            if (!*hx || !hy ? *hx != hy : (*hx)->keyGroups != hy->keyGroups) return false;
        } else if (x != y) {
            return false;
        }
    }
    return true;
}

void keepOptionValues(Indicator::Options& fresh, const Indicator::Options& previous) {
    for (script::Option& o : fresh.scriptOptions) {
        auto it = previous.keyIndex.find(o.key);
        if (it == previous.keyIndex.end() || it->second >= previous.scriptOptions.size()) continue;
        const script::Option& old = previous.scriptOptions[it->second];
        if (old.type != o.type || old.value.index() != o.value.index()) continue;
        if (o.type == script::OptionRadio || o.type == script::OptionCombo) {
            // The cast turns a negative index into a huge one, so one test covers both ends: with
            // 3 choices, 2 carries over while 3 and -1 leave the fresh value.
            if (static_cast<uint32_t>(std::get<int32_t>(old.value)) >= o.choiceCount()) continue;
        }
        if (o.type == script::OptionHotkey) {
            // The fresh option keeps its own record; only the keys carry over.
            const auto& src = std::get<std::shared_ptr<HotKey>>(old.value);
            auto& dst = std::get<std::shared_ptr<HotKey>>(o.value);
            if (src && dst) dst->keyGroups = src->keyGroups;
            continue;
        }
        o.value = old.value;
    }
}
