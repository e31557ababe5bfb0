/*
 * Drives a single indicator's update with texts put into stateMap and checks the values, display
 * texts and availability it leaves. A test typically places a definition, fills the map, calls
 * update and reads the result from the runtime half of the returned pair. The runtime carries
 * state from one update to the next, such as the filter's last value and the script procedures it
 * has given up, so the order of updates within a test matters. Keys are read through handles from
 * a live binding table, which the last tests exercise directly, across threads and in a child
 * process.
 */
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "IndicatorFixture.h"
#include "indicators/Option.h"

namespace {

using Update = IndicatorTest;

// A converter writes its result through the first argument and returns whether the value counts;
// the last argument is the zero-based position of the value in a multi-value key.
bool times2(float* out, float in, unsigned) {
    *out = in * 2.0f;
    return true;
}
bool plus1000(float* out, float in, unsigned) {
    *out = in + 1000.0f;
    return true;
}
// Index 2 is the third value, so a key expanded to 1, 2, 3 converts twice and then fails with 0
// written.
bool failThird(float* out, float in, unsigned index) {
    *out = index == 2 ? 0.0f : in;
    return index != 2;
}

TEST_F(Update, IndexStyleMinusOneReadsBareKeyThenNumberedKeys) {
    Placed ind = place(1, Indicator("head_temperature%d", 0, 0, nullptr));
    setState({{"head_temperature", "100"}, {"head_temperature1", "101"}, {"head_temperature2", "999"}});
    // 'head_temperature' and 'head_temperature1', then 'head_temperature2'.
    ind.update(stateMap);
    EXPECT_EQ(texts(ind), "100|101|999");

    // Without the bare key the numbered keys close up: 201 takes the first slot, where 100 stood
    // before, and no empty slot is kept for the missing reading.
    stateMap.clear();
    setState({{"head_temperature1", "201"}, {"head_temperature2", "202"}});
    ind.update(stateMap);
    EXPECT_EQ(texts(ind), "201|202");
    EXPECT_TRUE(ind.rt.available);
}

TEST_F(Update, MultiValueStopsAtFirstMissingEngine) {
    // The doubled percent sign in the key stands for a single one in the state's key, hence
    // "throttle 1, %". Engine 3 is missing, so reading ends after two values and engine 5 is not
    // reached. formatInteger cuts 95.7 to 95 rather than rounding it up.
    Placed ind = place(1, Indicator("throttle %d, %%", 17, -1, formatInteger, nullptr));
    setState({{"throttle 1, %", "100"}, {"throttle 2, %", "95.7"}, {"throttle 5, %", "50"}});
    ind.update(stateMap);
    EXPECT_EQ(ind.rt.value_count, 2u);
    EXPECT_EQ(texts(ind), "100|95");

    // The style is changed on the definition already in use, and the next update follows it: one
    // value is read, so the loss of engine 2 does not matter.
    ind.def.multiple_value_type = 2;  // First reads one value only
    stateMap.erase("throttle 2, %");
    ind.update(stateMap);
    EXPECT_EQ(ind.rt.value_count, 1u);
    EXPECT_TRUE(ind.rt.available);
}

TEST_F(Update, FallbackKeysAndTheirConverters) {
    // The state has no "primary", so all three go to their fallbacks. A second key without a
    // converter of its own takes the first key's: 5 becomes 10. With its own converter it uses
    // that one alone: 5 becomes 1005, not 1010.
    Placed own = place(1, Indicator("primary", 0, 0, times2, "second", nullptr));
    Placed viaKey2Conv = place(2, Indicator("primary", 0, 0, times2, "second", plus1000));
    Placed third = place(3, Indicator("primary", 0, 0, nullptr, nullptr, "second", nullptr, "third"));
    setState({{"second", "5"}, {"third", "7"}});
    own.update(stateMap);
    viaKey2Conv.update(stateMap);
    EXPECT_EQ(texts(own), "10");
    EXPECT_EQ(texts(viaKey2Conv), "1005");

    third.update(stateMap);
    EXPECT_EQ(texts(third), "5");
    // The third key is read only once the second is gone as well: the text goes from 5 to 7. When
    // that is gone too, the value is reset to 0 and printed as "0", so an old 7 does not linger.
    stateMap.erase("second");
    third.update(stateMap);
    EXPECT_EQ(texts(third), "7");
    stateMap.erase("third");
    third.update(stateMap);
    EXPECT_FALSE(third.rt.available);
    EXPECT_EQ(third.rt.values[0], 0.0f);
    EXPECT_STREQ(third.rt.texts[0].text, "0");
}

TEST_F(Update, ValueTextsNumbersAndCuts) {
    Placed ind = place(1, Indicator("k", 0, 1, nullptr));
    // With one decimal, a state that is wholly a number is rounded in both value and text: 0.05
    // gives 0.1 in each. Anything with other characters is shown as it came, cut to 15 characters,
    // while the value is the number it starts with, or 0 for "abc". An empty state counts as the
    // number 0, not as a text.
    struct Case {
        const char* state;
        const char* text;
        float value;
        bool isText;
    } cases[] = {
        {"", "0.0", 0.0f, false},
        {"12.5 km", "12.5 km", 12.5f, true},
        {"abc", "abc", 0.0f, true},
        {"0123456789abcdefghij", "0123456789abcde", 123456789.0f, true},
        {"0.05", "0.1", 0.1f, false},
        {"-0.05", "-0.1", -0.1f, false},
        {"-0.04", "0.0", 0.0f, false},
    };
    for (const Case& c : cases) {
        stateMap["k"] = c.state;
        ind.update(stateMap);
        SCOPED_TRACE(c.state);
        EXPECT_STREQ(ind.rt.texts[0].text, c.text);
        EXPECT_FLOAT_EQ(ind.rt.values[0], c.value);
        EXPECT_EQ(ind.rt.is_text[0], c.isText);
        // The float comparison above takes -0.0 and 0.0 as equal, so the sign is tested apart:
        // -0.04 rounds to zero and must not keep its minus.
        EXPECT_FALSE(std::signbit(ind.rt.values[0]) && ind.rt.values[0] == 0.0f);
    }

    // A script indicator has 23 characters of room.
    Indicator scripted("k", 0, 1, nullptr);
    scripted.script = scriptHandle();
    Placed s = place(2, scripted);
    stateMap["k"] = "0123456789abcdefghijklmnopqrstuvwxyz";
    s.update(stateMap);
    EXPECT_STREQ(s.rt.texts[0].text, "0123456789abcdefghijklm");
}

TEST_F(Update, MultiplierAbsAndFilterInOrder) {
    Placed ind = place(1, Indicator("k", 0, 2, nullptr));
    // The state 5 becomes -10 by the multiplier and 10 by the absolute value; taken the other way
    // round, the result would stay -10. The second state gives 20, and the filter moves a tenth of
    // the way: 10 + 0.1 * (20 - 10) = 11.
    ind.def.setMultiplier(-2.0f, true);
    ind.def.abs_value = 1;
    ind.def.setFiltering(true, 0.1f);
    stateMap["k"] = "5";
    ind.update(stateMap);
    EXPECT_FLOAT_EQ(ind.rt.values[0], 10.0f);  // first value passes unchanged
    stateMap["k"] = "10";
    ind.update(stateMap);
    EXPECT_FLOAT_EQ(ind.rt.values[0], 11.0f);  // one tenth of the way from 10 to 20
    EXPECT_STREQ(ind.rt.texts[0].text, "11.00");
}

TEST_F(Update, MultiValueStyles) {
    // Styles 3 and 4 fold the values into one: (1.25 + 2.5) / 2 = 1.875 and 1.25 + 2.5 = 3.75.
    // Styles 1 and 5 fold only when the values are close: 96 is 4% below 100, so one text is left,
    // while 90 is 10% below and both are shown. The unknown style still has two slots, both empty,
    // which the joined text shows as a lone bar.
    struct Case {
        uint32_t style;
        const char* a;
        const char* b;
        int precision;
        const char* text;
    } cases[] = {
        {0, "1.25", "2.5", 2, "1.25|2.50"},
        {2, "1.25", "2.5", 2, "1.25"},
        {3, "1.25", "2.5", 3, "1.875"},
        {4, "1.25", "2.5", 2, "3.75"},
        {6, "1.25", "2.5", 2, "1.25"},
        {7, "1.25", "2.5", 2, "2.50"},
        {1, "100", "96", 0, "100"},   // within the 7% band: the highest only
        {1, "100", "90", 0, "100|90"},
        {5, "100", "96", 0, "196"},
        {5, "100", "90", 0, "100|90"},
        {9, "1", "2", 0, "|"},       // unknown style prints nothing
    };
    for (const Case& c : cases) {
        Placed ind = place(1, Indicator("eng %d", 0, c.precision, nullptr));
        ind.def.multiple_value_type = c.style;
        stateMap.clear();
        setState({{"eng 1", c.a}, {"eng 2", c.b}});
        ind.update(stateMap);
        SCOPED_TRACE(c.style);
        EXPECT_EQ(texts(ind), c.text);
    }
    // The map still holds 1 and 2 from the last case above. The sum goes into the first slot and
    // the count drops to 1, so readers do not take the second engine as a value of its own.
    Placed sum = place(1, Indicator("eng %d", 0, 2, nullptr));
    sum.def.multiple_value_type = 4;
    sum.update(stateMap);
    EXPECT_EQ(sum.rt.value_count, 1u);
    EXPECT_FLOAT_EQ(sum.rt.values[0], 3.0f);
}

TEST_F(Update, ConverterFailureOnLaterValueMakesIndicatorUnavailable) {
    // A failed conversion is not treated like a missing key. A missing "eng 3" would end the list
    // with two good values; a third value that fails takes the whole indicator down, and the count
    // goes back to 1.
    Placed ind = place(1, Indicator("eng %d", 0, 0, failThird));
    setState({{"eng 1", "1"}, {"eng 2", "2"}, {"eng 3", "3"}});
    ind.update(stateMap);
    EXPECT_FALSE(ind.rt.available);
    EXPECT_EQ(ind.rt.value_count, 1u);
}

// A profile may give a key without "%d" a multi-value style: it still reads
// one value into its one slot.
TEST_F(Update, SingleValueKeyWithMultiValueStyleStaysInItsSlot) {
    for (uint32_t style : {0u, 1u, 3u, 4u, 5u, 6u, 7u}) {
        Placed ind = place(1, Indicator("single", 0, 0, nullptr));
        ind.def.multiple_value_type = style;
        // Filtering is on because the filter keeps state per value: a style that walked on to a
        // second value would reach past the one filter entry and the one text this key has. The
        // first filtered value passes unchanged, so 42 is expected for each style.
        ind.def.setFiltering(true, 0.5f);
        stateMap["single"] = "42";
        ind.update(stateMap);
        SCOPED_TRACE(style);
        EXPECT_EQ(ind.rt.texts.count(), 1u);
        EXPECT_EQ(ind.rt.value_count, 1u);
        EXPECT_EQ(ind.rt.filter.size(), 1u);
        EXPECT_STREQ(ind.rt.texts[0].text, "42");
    }
}

TEST_F(Update, KeylessIndicatorTakesValueProcedureResult) {
    Indicator def;
    def.value_proc = [](ScriptHeld, float* out, float, unsigned) {
        *out = 3.0f;
        // False makes the indicator unavailable, yet what was written to the output is still
        // stored, so the value reads 3.
        return false;
    };
    Placed ind = place(1, def);
    ind.update(stateMap);
    EXPECT_FALSE(ind.rt.available);
    EXPECT_EQ(ind.rt.values[0], 3.0f);
    EXPECT_STREQ(ind.rt.texts[0].text, "");  // no formatting for keyless indicators
    EXPECT_TRUE(ind.rt.is_text[0]);
}

// A keyless line has a value only when its procedure says so and leaves a
// text: one that gives nothing is shown as not available.
TEST_F(Update, KeylessLineWithoutATextHasNoValue) {
    const struct {
        const char* what;
        bool says;
        const char* text;
        bool available;
    } cases[] = {{"true, no text", true, "", false}, {"true, a text", true, "ON", true}, {"false, a text", false, "ON", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Placed ind = place(1, Indicator());
        // Bound after placing, because the procedure writes its text straight into this runtime's
        // slot. It holds references to ind and c, so it may run only within this pass of the loop.
        ind.def.value_proc = [&ind, &c](ScriptHeld, float*, float, unsigned i) {
            std::strcpy(ind.rt.texts[i].text, c.text);
            return c.says;
        };
        ind.update(stateMap);
        EXPECT_EQ(ind.rt.available != 0, c.available);
        // The text stays in its slot even when the procedure returned false; whether to show it is
        // decided by the availability flag, not by clearing the text.
        EXPECT_STREQ(ind.rt.texts[0].text, c.text);
    }
}

TEST_F(Update, FailingScriptProceduresAreDroppedAndNeverEscape) {
    Indicator def("k", 0, 2, nullptr);
    def.script = scriptHandle();
    int initCalls = 0;
    def.init_proc = [&](ScriptHeld) {
        ++initCalls;
        throw script::error("init");
    };
    def.value_proc = [](ScriptHeld, float*, float, unsigned) -> bool { throw script::error("value"); };
    def.format_proc = [](ScriptHeld, char*, unsigned, float, int) { throw script::error("format"); };
    Placed ind = place(1, def);
    // Placing has already run the init procedure once, and its exception was caught and noted in
    // gave_up. The explicit init that follows finds that mark and does not call the procedure
    // again.
    EXPECT_EQ(initCalls, 1);
    EXPECT_TRUE(ind.rt.gave_up & IndicatorRuntime::kGaveUpInit);
    ind.rt.init(ind.def);
    EXPECT_EQ(initCalls, 1);
    stateMap["k"] = "1.5";
    // The value procedure fails, then the formatter: both are dropped, and
    // the row shows no value rather than the key's.
    EXPECT_NO_THROW(ind.update(stateMap));
    EXPECT_FALSE(ind.rt.hasValueProc(ind.def));
    EXPECT_FALSE(ind.rt.available);
    EXPECT_TRUE(ind.rt.gave_up & IndicatorRuntime::kGaveUpFormat);

    // On the second update nothing is left to throw, but the indicator must not fall back to the
    // key: a plain 1.5 printed with two decimals would pass for the script's own result.
    EXPECT_NO_THROW(ind.update(stateMap));
    EXPECT_FALSE(ind.rt.available);
    EXPECT_STRNE(ind.rt.texts[0].text, "1.50");

    // A procedure bound again (as a script load does: a new script, so a
    // fresh runtime) that leaves a text shows it.
    IndicatorRuntime* rt = nullptr;
    ind.def.script_lost = 0;
    // Removed so that starting the new runtime does not throw from init again.
    ind.def.init_proc = nullptr;
    ind.def.value_proc = [&rt](ScriptHeld, float* out, float in, unsigned i) {
        *out = in;
        std::strcpy(rt->texts[i].text, "ON");
        return true;
    };
    // The procedure holds rt by reference and reads it when it runs, so the new runtime has to be
    // assigned before the update; until then rt is null.
    rt = &testrt::restart(1);
    rt->update(ind.def, stateMap);
    EXPECT_STREQ(rt->texts[0].text, "ON");
    // A text left by the procedure wins over the number: 1.5 was also written as the value, yet
    // "ON" is kept and marked as text.
    EXPECT_TRUE(rt->is_text[0]);
}

TEST_F(Update, ScriptIndicatorWithoutValueTextProcedurePrintsFixed) {
    Indicator def("k", 0, -1, nullptr);
    def.script = scriptHandle();
    def.format_proc = nullptr;
    Placed ind = place(1, def);
    stateMap["k"] = "2.75";
    // Fixed printing rounds, so 2.75 becomes 3, where formatInteger would cut it to 2.
    ind.update(stateMap);
    EXPECT_STREQ(ind.rt.texts[0].text, "3");  // formatFixed with precision 0
}

TEST_F(Update, KeyTextIsNeverUsedAsFormat) {
    // The stored key keeps a '%' before its "%d"; expanding it must not read
    // arguments that are not there.
    Placed ind = place(1, Indicator("%s%n %d", 0, 0, nullptr));
    // Only the "%d" is replaced, by 1, and the rest of the key is matched letter for letter.
    // Handed to printf as a format, "%s" and "%n" would each take an argument, and "%n" would
    // write through it.
    setState({{"%s%n 1", "5"}});
    ind.update(stateMap);
    EXPECT_EQ(texts(ind), "5");
}

// Looks up a key's handle in the live table so that a test can compare it with the one stored in a
// definition. The hash has to come from StateMap::hashKey, the map's own function.
uint32_t liveHandle(const std::string& key) { return liveKeyBindings().find(key, StateMap::hashKey(key)); }

TEST_F(Update, KeysAreBoundWhenSetAndTheUpdateReadsThroughThem) {
    // Nothing is placed or updated yet: the constructor alone has to bind the keys.
    const Indicator def("bound at set %d", 0, 0, nullptr, "bound fallback");
    for (unsigned c = 0; c < Indicator::kKeyCounters; ++c) {
        // Checked first because the comparison below would also pass if both sides were
        // kNoBinding. Counters start at 0 and engine numbers at 1, so counter 0 belongs to "bound
        // at set 1".
        EXPECT_NE(def.sources.binding[0][c], StateMap::kNoBinding);
        EXPECT_EQ(def.sources.binding[0][c], liveHandle("bound at set " + std::to_string(c + 1)));
    }
    // The first index picks the key, 0 for the primary and 1 for the fallback; a key without a
    // "%d" uses counter 0 only.
    EXPECT_EQ(def.sources.binding[1][0], liveHandle("bound fallback"));
    EXPECT_EQ(def.sources.binding[2][0], StateMap::kNoBinding);  // no third key

    Placed ind = place(1, def);  // a copy reads through the same handles
    setState({{"bound at set 1", "10"}, {"bound at set 2", "20"}});
    ind.update(stateMap);
    EXPECT_EQ(texts(ind), "10|20");

    // An edited key is bound at once; the old one is read no more.
    ind.def.setKeys("bound edited", "", "");
    EXPECT_EQ(ind.def.sources.binding[0][0], liveHandle("bound edited"));
    // The map still has 10 and 20 under the old keys, so being unavailable here shows that the old
    // handles are no longer read.
    ind.update(stateMap);
    EXPECT_FALSE(ind.rt.available);
    stateMap["bound edited"] = "7";
    ind.update(stateMap);
    EXPECT_EQ(texts(ind), "7");
}

// Indicators made on one thread (a dialog, a load) bind while another runs
// cycles that refill the map and read the indicators it has.
TEST_F(Update, IndicatorsMadeOnAnotherThreadWhileCyclesRunReadTheirValues) {
    constexpr size_t kKeys = 600, kWorkerEvery = 50;
    std::vector<std::string> names, values;
    for (size_t i = 0; i < kKeys; ++i) {
        names.push_back("threaded key " + std::to_string(i));
        values.push_back(std::to_string(i * 3));
    }
    std::vector<Indicator> worker;
    // Takes every 50th of the 600 keys, which makes 12 indicators; the one at position w reads key
    // w * 50. They are not placed, so the test sets shown and starts their runtimes itself.
    for (size_t i = 0; i < kKeys; i += kWorkerEvery) {
        worker.emplace_back(names[i], 0, -1, formatInteger, nullptr);
        worker.back().shown = 1;
    }
    std::vector<IndicatorRuntime> workerRt(worker.size());
    for (size_t w = 0; w < worker.size(); ++w) workerRt[w].start(worker[w]);
    // Sized before the thread starts, so the maker assigns into existing elements and the vector
    // never moves them. The main thread does not touch these until after the join.
    std::vector<Indicator> made(kKeys);
    std::vector<IndicatorRuntime> madeRt(kKeys);
    std::atomic<bool> done{false};
    std::thread maker([&] {
        for (size_t i = 0; i < kKeys; ++i) made[i] = Indicator(names[i], 0, -1, formatInteger, nullptr);
        done.store(true, std::memory_order_release);
    });
    size_t cycles = 0, wrong = 0;
    const auto cycle = [&] {
        stateMap.clear();
        for (size_t i = 0; i < kKeys; ++i) stateMap[names[i]] = values[i];
        for (size_t w = 0; w < worker.size(); ++w) {
            workerRt[w].update(worker[w], stateMap);
            // Position 1 reads key 50, whose value is 50 * 3, so it expects "150". An unavailable
            // indicator counts as wrong without its text being compared.
            if (!workerRt[w].available || values[w * kWorkerEvery] != workerRt[w].texts[0].text) ++wrong;
        }
        ++cycles;
    };
    // The body runs before the flag is tested, so there is at least one full cycle, and a filled
    // map for the checks below, even if the maker finishes first.
    do cycle();
    while (!done.load(std::memory_order_acquire));
    maker.join();
    EXPECT_EQ(wrong, 0u) << "in " << cycles << " cycles";

    // Bound after the last refill, then after a refill.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        for (size_t i = 0; i < kKeys; ++i) {
            made[i].shown = 1;
            madeRt[i].update(made[i], stateMap);
            ASSERT_TRUE(madeRt[i].available) << names[i];
            ASSERT_STREQ(madeRt[i].texts[0].text, values[i].c_str()) << names[i];
        }
        // The cycle clears and refills the map, while the indicators in made keep the handles they
        // have. The second pass therefore needs clearing to drop the values but leave the bindings
        // in place.
        cycle();
    }
}

// Past the table's limit a new key is logged and shows N/A; keys bound
// before keep their values. In a child process: the live table stays full.
TEST_F(Update, AFullBindingTableLeavesANewKeyUnavailableWithALogLine) {
    // The order matters: "known" is bound while there is room, distinct filler keys then bring the
    // table to its limit, and only after that is "late" made. The placed copy of "known" reads 6
    // through the handle it already has. The child exits with 0 only if both outcomes hold, and
    // the log line is matched as a pattern, in which the dots stand for the quote marks.
    EXPECT_EXIT(
        {
            const Indicator known("full table known", 0, -1, formatInteger, nullptr);
            for (size_t i = 0; liveKeyBindings().size() < StateMap::kMaxBindings; ++i)
                liveKeyBindings().bind("full table filler " + std::to_string(i));
            Placed late = place(1, Indicator("full table late", 0, -1, formatInteger, nullptr));
            Placed kept = place(2, known);
            setState({{"full table late", "5"}, {"full table known", "6"}});
            late.update(stateMap);
            kept.update(stateMap);
            std::exit(!late.rt.available && texts(kept) == "6" ? 0 : 1);
        },
        ::testing::ExitedWithCode(0),
        "ERROR: Indicator: 4096 state keys are bound already; a value of .full table late. stays N/A");
}

}  // namespace
