#include <gtest/gtest.h>

#include <atomic>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/StateMap.h"

TEST(StateMap, InsertIfAbsentKeepsTheFirstValue) {
    StateMap m;
    EXPECT_TRUE(stateInsertIfAbsent(m, "TAS, km/h", "452"));
    EXPECT_FALSE(stateInsertIfAbsent(m, "TAS, km/h", "999"));
    EXPECT_FALSE(stateInsertNumberIfAbsent(m, "TAS, km/h", 1.0));
    EXPECT_TRUE(stateInsertNumberIfAbsent(m, "compass", 90.0));
    EXPECT_EQ(m.at("TAS, km/h"), "452");
    EXPECT_EQ(m.at("compass"), "90.000000");
}

TEST(StateMap, HugeNumbersAreWrittenInFull) {
    StateMap m;
    stateInsertNumberIfAbsent(m, "big", 1e300);
    EXPECT_EQ(m.at("big").size(), 301u + 7u);
    EXPECT_EQ(m.at("big").substr(0, 2), "10");
}

TEST(StateMap, ClearKeepsTheGrownSlotTable) {
    StateMap m;
    stateReserve(m);
    EXPECT_GE(m.capacity(), kStateMapReserve);
    for (int i = 0; i < 300; ++i) stateInsertIfAbsent(m, "key " + std::to_string(i), "1");
    const size_t grown = m.capacity();
    EXPECT_GE(grown, 300u);
    m.clear();
    for (int i = 0; i < 10; ++i) stateInsertIfAbsent(m, "key " + std::to_string(i), "1");
    stateReserve(m);
    EXPECT_EQ(m.capacity(), grown);
}

// Many erases in one table: every remaining key must still be found (probe
// runs unbroken) and iteration must see exactly the live ones.
TEST(StateMap, EraseKeepsEveryOtherKeyReachable) {
    StateMap m;
    std::map<std::string, std::string> model;
    for (int i = 0; i < 500; ++i) {
        const std::string k = "k" + std::to_string(i * 7919 % 1000);
        m.emplace(k, std::to_string(i));
        model.emplace(k, std::to_string(i));
    }
    for (int i = 0; i < 1000; i += 3) {
        const std::string k = "k" + std::to_string(i);
        EXPECT_EQ(m.erase(k), model.erase(k));
    }
    ASSERT_EQ(m.size(), model.size());
    for (const auto& [k, v] : model) {
        auto it = m.find(k);
        ASSERT_NE(it, m.end()) << k;
        EXPECT_EQ(it->second, v);
    }
    std::map<std::string, std::string> seen;
    for (const auto& [k, v] : m) seen.emplace(k, v);
    EXPECT_EQ(seen, model);
    // Erase while iterating.
    for (auto it = m.begin(); it != m.end();) it = it->first.size() % 2 ? m.erase(it) : std::next(it);
    for (const auto& e : m) EXPECT_EQ(e.first.size() % 2, 0u);
}

TEST(StateMap, EntriesStayInPlaceWhileTheMapGrows) {
    StateMap m;
    m.emplace("first", "value");
    const std::string* value = &m.find("first")->second;
    for (int i = 0; i < 5000; ++i) m.emplace("key " + std::to_string(i), "x");
    EXPECT_EQ(value, &m.find("first")->second);
    EXPECT_EQ(*value, "value");
    // A value taken from the map itself can be inserted under a new key.
    EXPECT_TRUE(stateInsertIfAbsent(m, "copy", *value));
    EXPECT_EQ(m.at("copy"), "value");
    StateMap copy = m;
    EXPECT_EQ(copy.size(), m.size());
    EXPECT_EQ(copy.at("key 4999"), "x");
}

TEST(StateMap, EraseAndFindByView) {
    StateMap m;
    stateInsertIfAbsent(m, "valid", "true");
    EXPECT_TRUE(stateErase(m, "valid"));
    EXPECT_FALSE(stateErase(m, "valid"));
    EXPECT_TRUE(m.empty());
}

TEST(StateMap, ScriptWritesOverwriteWithinTheLimits) {
    struct Case {
        const char* name;
        size_t gameBefore;    // entries the game sent
        size_t scriptBefore;  // entries scripts added
        std::string key;
        std::string text;
        bool accepted;
    };
    // Only script entries count: a vehicle with many state keys leaves
    // scripts the same room as one with few.
    const Case cases[] = {
        {"plain", 0, 0, "my key", "1.5", true},
        {"127 script entries", 0, 127, "my key", "1", true},
        {"128 script entries", 0, 128, "my key", "1", false},
        {"200 game entries", 200, 0, "my key", "1", true},
        {"200 game and 127 script entries", 200, 127, "my key", "1", true},
        {"key of 32", 0, 0, std::string(32, 'k'), "1", true},
        {"key of 33", 0, 0, std::string(33, 'k'), "1", false},
        {"text of 24", 0, 0, "k", std::string(24, 't'), true},
        {"text of 25", 0, 0, "k", std::string(25, 't'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StateMap m;
        for (size_t i = 0; i < c.gameBefore; ++i) stateInsertIfAbsent(m, "game " + std::to_string(i), "0");
        for (size_t i = 0; i < c.scriptBefore; ++i) ASSERT_TRUE(stateScriptWrite(m, "script " + std::to_string(i), "0"));
        EXPECT_EQ(stateScriptWrite(m, c.key, c.text), c.accepted);
        EXPECT_EQ(m.count(c.key) == 1, c.accepted);
    }
    StateMap m;
    stateInsertIfAbsent(m, "H, m", "100");
    EXPECT_FALSE(stateScriptWrite(m, "H, m", "5"));  // a game value stays
    EXPECT_EQ(m.at("H, m"), "100");
    // The count starts again with every cycle's refill.
    for (int i = 0; i < 128; ++i) stateScriptWrite(m, "script " + std::to_string(i), "0");
    EXPECT_FALSE(stateScriptWrite(m, "one more", "0"));
    m.clear();
    EXPECT_TRUE(stateScriptWrite(m, "one more", "0"));
}

TEST(StateMap, FindStateValueReadsTheLiveMap) {
    stateMap.clear();
    stateInsertIfAbsent(stateMap, "Ny", "1.02");
    const auto* e = findStateValue("Ny");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->second, "1.02");
    EXPECT_EQ(findStateValue("nope"), nullptr);
    stateMap.clear();
}

TEST(StateMap, BoundKeysFollowTheirEntries) {
    StateMap m;
    m.emplace("a", "1");
    const uint32_t a = m.bind("a");  // present when bound
    const uint32_t b = m.bind("b");  // bound before it arrives
    ASSERT_NE(a, StateMap::kNoBinding);
    EXPECT_EQ(m.bind("a"), a);
    EXPECT_NE(b, a);
    auto text = [&m](uint32_t h) {
        auto it = m.findBound(h);
        return it == m.end() ? std::string("absent") : it->second;
    };
    auto number = [&m](uint32_t h, bool& whole) { return m.numberAt(m.findBound(h), whole); };
    bool whole = false;
    EXPECT_EQ(text(a), "1");
    EXPECT_EQ(text(b), "absent");

    m.emplace("b", "2.5 kg");
    EXPECT_EQ(text(b), "2.5 kg");
    EXPECT_FLOAT_EQ(number(b, whole), 2.5f);
    EXPECT_FALSE(whole);
    m["b"] = "7";  // written again: read again
    EXPECT_FLOAT_EQ(number(b, whole), 7.0f);
    EXPECT_TRUE(whole);
    m.erase("a");
    EXPECT_EQ(text(a), "absent");

    // A refill in another order: each binding names its own key's entry.
    m.clear();
    EXPECT_EQ(text(b), "absent");
    m.emplace("other", "0");
    m.emplace("b", "3");
    m.emplace("a", "4");
    EXPECT_EQ(text(a), "4");
    EXPECT_EQ(text(b), "3");
    EXPECT_FLOAT_EQ(number(a, whole), 4.0f);

    // A copy has no bindings; a copy taken in keeps them.
    StateMap copy = m;
    EXPECT_NE(copy.bindingTable(), m.bindingTable());
    EXPECT_EQ(copy.findBound(a), copy.end());
    copy.erase("a");
    m = copy;
    EXPECT_EQ(text(a), "absent");
    EXPECT_EQ(text(b), "3");
}

// A table shared by maps: keys bound through the table itself (as another
// thread binds them) are followed by a map that held their entries before;
// a full table refuses only new keys.
TEST(StateMap, ATableOfKeysServesItsMapsUpToItsLimit) {
    KeyBindings table;
    StateMap m(table);
    EXPECT_EQ(m.bindingTable(), table.id());
    m.emplace("early", "1");
    const uint32_t early = table.bind("early");  // not through the map
    const uint32_t late = table.bind("late");
    EXPECT_EQ(m.findBound(early)->second, "1");
    EXPECT_EQ(m.findBound(late), m.end());
    m.emplace("late", "2");
    EXPECT_EQ(m.findBound(late)->second, "2");

    // A map moved away keeps the table; the one left behind is empty.
    StateMap moved = std::move(m);
    EXPECT_EQ(moved.bindingTable(), table.id());
    EXPECT_EQ(moved.findBound(late)->second, "2");
    EXPECT_NE(m.bindingTable(), table.id());
    EXPECT_TRUE(m.empty());

    for (size_t i = table.size(); i < StateMap::kMaxBindings; ++i)
        ASSERT_NE(table.bind("filler " + std::to_string(i)), StateMap::kNoBinding);
    EXPECT_EQ(table.bind("one too many"), StateMap::kNoBinding);
    EXPECT_EQ(table.size(), StateMap::kMaxBindings);
    EXPECT_EQ(table.bind("late"), late);
    moved.clear();
    moved.emplace("one too many", "3");
    moved.emplace("filler 100", "4");
    EXPECT_EQ(moved.findBound(StateMap::kNoBinding), moved.end());
    EXPECT_EQ(moved.findBound(table.find("filler 100", StateMap::hashKey("filler 100")))->second, "4");
}

// Threads that bind one new key at once all get the one handle, and the key
// is bound once. The keys are long, so the first binder copies one while the
// others have looked for it and found nothing: they must look again under
// the table's lock.
TEST(StateMap, ThreadsBindingOneNewKeyAtOnceShareItsHandle) {
    KeyBindings table;
    constexpr int kThreads = 8, kKeys = 24;
    for (int k = 0; k < kKeys; ++k) {
        SCOPED_TRACE(k);
        const std::string key = std::to_string(k) + std::string(size_t(1) << 20, 'k');
        std::atomic<int> ready{0};
        std::vector<uint32_t> got(kThreads, KeyBindings::kNone);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                ++ready;
                while (ready.load() < kThreads) std::this_thread::yield();
                got[size_t(t)] = table.bind(key);
            });
        for (std::thread& t : threads) t.join();
        EXPECT_EQ(table.size(), uint32_t(k + 1)) << "bound once";
        for (uint32_t handle : got) EXPECT_EQ(handle, uint32_t(k + 1));
        EXPECT_EQ(table.find(key, StateMap::hashKey(key)), uint32_t(k + 1));
    }
}
