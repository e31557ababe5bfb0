#pragma once
// Ports: the function pointers by which a folder calls one above it. Each
// folder that calls up declares one ports struct where it calls it, with a
// slots() that names every slot; app/ fills them all at once at start-up and
// stops start-up when one is left empty, so call sites call without a check.
#include <cstddef>
#include <span>
#include <tuple>
#include <utility>

struct PortSlot {
    const char* name;  // "folder.slot"
    bool filled;
};

// Logs "ERROR: port <name> is not filled" for each empty slot; true when
// every slot is filled.
bool portsFilled(std::span<const PortSlot> slots);

// True when a ports struct holds exactly the slots its slots() names (every
// member a function pointer), so a slot added to the struct but not named
// fails to build.
template <class Ports>
constexpr bool namesEverySlot() {
    return sizeof(Ports) == std::tuple_size_v<decltype(std::declval<const Ports&>().slots())> * sizeof(void (*)());
}
