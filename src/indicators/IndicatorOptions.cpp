#include "indicators/IndicatorOptions.h"

#include "input/Hotkeys.h"
#include "scripting/Option.h"

std::shared_ptr<Indicator::Options> cloneIndicatorOptions(const Indicator::Options& src) {
    auto block = std::make_shared<Indicator::Options>(src);
    // A hotkey option owns its HotKey and a choice option its choices: the
    // copy must not change the source through shared objects.
    for (script::Option& o : block->scriptOptions) {
        if (auto* hk = std::get_if<std::shared_ptr<HotKey>>(&o.value); hk && *hk)
            *hk = std::make_shared<HotKey>(**hk);
        if (o.extra) o.extra = std::make_shared<script::Option::ExtraCombo>(*o.extra);
    }
    return block;
}
