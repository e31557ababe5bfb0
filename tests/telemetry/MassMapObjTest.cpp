/*
 * Checks two parsers that read game answers and put their results into the global stateMap as
 * text. MapObj::parse derives a compass heading from the player's direction, and parseMassResponse
 * takes out the total and no-fuel mass. Tests clear the map before they look up a key, since a
 * value left from an earlier parse would otherwise pass for a new one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TelemetryTestSupport.h"
#include "telemetry/MapObj.h"
#include "telemetry/Mass.h"
#include "core/StateMap.h"

namespace {
// The marker keeps a missing key apart from one that holds an empty string.
std::string value(const char* key) {
    auto it = stateMap.find(std::string_view(key));
    return it == stateMap.end() ? "<none>" : it->second;
}
}  // namespace

// The heading runs clockwise from up, with dy growing downwards: dx 0.5 and dy -0.5 give 45, and
// dx -1 gives 270, not -90. The Fighter entry comes first with another direction and must be
// passed over.
TEST(MapObj, CompassFromThePlayerDirection) {
    struct Case {
        const char* dxdy;
        const char* compass;
    };
    const Case cases[] = {
        {R"("dx": 0, "dy": -1)", "0.000000"},
        {R"("dx": 1, "dy": 0)", "90.000000"},
        {R"("dx": 0, "dy": 1)", "180.000000"},
        {R"("dx": -1, "dy": 0)", "270.000000"},
        {R"("dx": 0.5, "dy": -0.5)", "45.000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dxdy);
        stateMap.clear();
        std::string text = std::string(R"([{"icon": "Fighter", "dx": 1, "dy": 1}, {"icon": "Player", )") + c.dxdy + "}]";
        EXPECT_TRUE(MapObj::parse(text.c_str()));
        EXPECT_EQ(value("compass"), c.compass);
    }
}

TEST(MapObj, OnlyTheFirstPlayerCountsAndTheGameValueWins) {
    stateMap.clear();
    EXPECT_TRUE(MapObj::parse(R"([{"icon": "Player", "dx": 1, "dy": 0}, {"icon": "Player", "dx": 0, "dy": 1}])"));
    EXPECT_EQ(value("compass"), "90.000000");
    stateMap.clear();
    // A compass already in the map stays, yet parse still returns true because a player was found.
    stateInsertIfAbsent(stateMap, "compass", "12.5");
    EXPECT_TRUE(MapObj::parse(R"([{"icon": "Player", "dx": 1, "dy": 0}])"));
    EXPECT_EQ(value("compass"), "12.5");
}

TEST(MapObj, NoPlayerGivesFalseAndNoKey) {
    const char* texts[] = {"[]", "{}", R"({"icon": "Player", "dx": 1, "dy": 0})",
                           R"([{"icon": "player", "dx": 1}, 5, "Player", null])", R"([{"icon": ["Player"]}])"};
    telemetrytest::LogCapture log;
    for (const char* t : texts) {
        SCOPED_TRACE(t);
        stateMap.clear();
        EXPECT_FALSE(MapObj::parse(t));
        EXPECT_EQ(value("compass"), "<none>");
    }
    EXPECT_FALSE(MapObj::parse(nullptr));
    // Deep nesting parses without exhausting the stack.
    std::string deep = std::string(200000, '[') + std::string(200000, ']');
    EXPECT_FALSE(MapObj::parse(deep.c_str()));
    EXPECT_EQ(log.text(), "");
}

TEST(MapObj, OnlyTheFirstJsonErrorOfTheRunIsLogged) {
    telemetrytest::LogCapture log;
    // This input alone has 100001 characters, so a log under 2000 shows that it was shortened.
    std::string huge = "[" + std::string(100000, '{');
    EXPECT_FALSE(MapObj::parse(huge.c_str()));
    EXPECT_FALSE(MapObj::parse("[{\"icon\": \"Player\", \"dx\": }"));
    EXPECT_FALSE(MapObj::parse("not json"));
    EXPECT_EQ(log.count("ERROR: MapObj: JSON: "), 1u);
    // The answer is quoted cut down, not in full.
    EXPECT_LT(log.text().size(), 2000u);
    // A good answer after errors is judged on its own.
    stateMap.clear();
    EXPECT_TRUE(MapObj::parse(R"([{"icon": "Player", "dx": 0, "dy": 1}])"));
}

// The result turns on what stands before the quoted type: a blank or newline where JSON wants a
// comma is accepted, a brace is not. A missing mass object or noFuel still counts as parsed and
// gives zero.
TEST(Mass, ReadsTotalAndNoFuel) {
    struct Case {
        const char* name;
        const char* text;
        bool parsed;
        const char* total;
        const char* noFuel;
    };
    const Case cases[] = {
        {"missing comma before type", "{\"name\": \"player\"\n\"type\": \"bf-109f-4\", \"mass\": {\"total\": 2958.2, \"noFuel\": 2646.2}}",
         true, "2958.200000", "2646.200000"},
        {"only total", "{\"a\": 1 \"type\": \"x\", \"mass\": {\"total\": 3000}}", true, "3000.000000", "0.000000"},
        {"no mass object", "{\"a\": 1 \"type\": \"x\", \"mass\": 5}", true, "0.000000", "0.000000"},
        {"type right after brace", "{\"type\": \"x\", \"mass\": {\"total\": 1}}", false, "<none>", "<none>"},
        {"no quoted type", "{\"mass\": {\"total\": 1}}", false, "<none>", "<none>"},
        {"broken json", "{\"a\": 1 \"type\": [", false, "<none>", "<none>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stateMap.clear();
        // The parser gets a writable copy, as a string literal must not be changed; the extra 1
        // copies the terminating zero.
        std::vector<char> text(c.text, c.text + std::strlen(c.text) + 1);
        EXPECT_EQ(parseMassResponse(text.data()), c.parsed);
        EXPECT_EQ(value("mass_total"), c.total);
        EXPECT_EQ(value("mass_no_fuel"), c.noFuel);
    }
}

TEST(Mass, QuotedTypeAtTheStartWritesNothingInFront) {
    // A guard byte in front of the text must stay untouched.
    char storage[] = "X\"type\": 1, \"mass\": {\"total\": 1}}";
    // Passing storage + 1 makes the quote the first character of the text, so the byte before it
    // lies outside what the parser was given.
    EXPECT_FALSE(parseMassResponse(storage + 1));
    EXPECT_EQ(storage[0], 'X');
    EXPECT_FALSE(parseMassResponse(nullptr));
}
