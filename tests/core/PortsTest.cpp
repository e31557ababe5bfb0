/*
 * Checks that a struct of function pointers names its slots completely, at compile time through
 * namesEverySlot, and that portsFilled reports the empty ones at run time. The run-time cases
 * build a TwoPorts, pass its slots to checkLogged and compare both the log text and the result.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/Log.h"
#include "core/Ports.h"

namespace {

struct TwoPorts {
    void (*first)() = nullptr;
    int (*second)(int) = nullptr;
    std::array<PortSlot, 2> slots() const {
        return {{{"two.first", first != nullptr}, {"two.second", second != nullptr}}};
    }
};
static_assert(namesEverySlot<TwoPorts>());

// A slot the struct holds but slots() does not name fails the build.
struct OneUnnamed {
    void (*first)() = nullptr;
    void (*second)() = nullptr;
    std::array<PortSlot, 1> slots() const { return {{{"one.first", first != nullptr}}}; }
};
// Two pointers but one named slot: the negation proves that the compile-time check can fail.
static_assert(!namesEverySlot<OneUnnamed>());

// Runs the check with the log in a file; returns what it logged.
std::string checkLogged(std::span<const PortSlot> slots, bool& filled) {
    const std::string path = testsupport::makeTempDir("ports") + "/VORKA.log";
    EXPECT_TRUE(logOpenFile(path.c_str()));
    // The result goes out by reference because the return value is the log text, read only after
    // the file is closed.
    filled = portsFilled(slots);
    logCloseFile();
    return testsupport::readText(path);
}

}  // namespace

TEST(Ports, EachEmptySlotIsNamedInTheLog) {
    struct Case {
        const char* what;
        void (*first)();
        int (*second)(int);
        bool filled;
        const char* log;
    };
    const Case cases[] = {
        {"all filled", [] {}, [](int v) { return v; }, true, ""},
        {"second empty", [] {}, nullptr, false, "ERROR: port two.second is not filled\n"},
        {"first empty", nullptr, [](int v) { return v; }, false, "ERROR: port two.first is not filled\n"},
        {"both empty", nullptr, nullptr, false,
         "ERROR: port two.first is not filled\nERROR: port two.second is not filled\n"},
    };
    for (const Case& c : cases) {
        const TwoPorts ports{c.first, c.second};
        const auto slots = ports.slots();
        // Starts as the opposite of the expected result, so a value that was never written fails.
        bool filled = !c.filled;
        EXPECT_EQ(checkLogged(slots, filled), c.log) << c.what;
        EXPECT_EQ(filled, c.filled) << c.what;
    }
}
