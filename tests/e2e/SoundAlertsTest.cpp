// Alert sounds of the running program: the stand-in game moves a value in and
// out of an alert range, the disk audio driver records what is played.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CoreHarness.h"
#include "locale/Locale.h"
#include "sound/AudioWatch.h"
#include "sound/SquareWav.h"

using namespace coretest;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kClipMs = 60;
constexpr size_t kClipFrames = 44100 * kClipMs / 1000;

void writeScenario(const std::string& dir, double mach) {
    testsupport::writeText(dir + "/map_info.json", "{\"valid\": true, \"grid_steps\": [4096.0, 4096.0]}");
    testsupport::writeText(dir + "/indicators", "{\"valid\": true, \"army\": \"air\", \"type\": \"p-51d-5\"}");
    testsupport::writeText(dir + "/state", "{\"valid\": true, \"H, m\": 1000, \"TAS, km/h\": 400, \"IAS, km/h\": 360, "
                                           "\"M\": " + std::to_string(mach) + ", \"RPM 1\": 2600, "
                                           "\"throttle 1, %\": 100}");
}

// The program with one displayed indicator (Mach number) whose range above
// 0.5 plays a 60 ms clip, against a stand-in game at Mach 0.3.
struct AlertRun {
    Scratch s{"sound-e2e"};
    std::unique_ptr<FakeGame> game;
    std::unique_ptr<soundtest::AudioWatch> audio;
    std::optional<Process> p;

    explicit AlertRun(bool repeat) {
        writeScenario(s.root + "/sc/calm", 0.3);
        writeScenario(s.root + "/sc/alert", 0.8);
        game = std::make_unique<FakeGame>(s, s.root + "/sc/calm");
        testsupport::writeText(s.bin + "/Sounds/tone.wav", soundtest::squareWav(kClipMs));
        const std::string hash = Locale::indicatorHashNames.at(17);
        testsupport::writeText(s.bin + "/Profiles/VORKA.cfg",
                               "[Settings]\nosd_type=-1\nwt_server=127.0.0.1:" + std::to_string(game->port) +
                                   "\nindicators=" + hash + "\n[Group0]\nname=Flight\nosd_x=0\nosd_y=0\n[" + hash +
                                   "]\nalert_exprs=2\nalert_values=0.5\nalert_play_sound=Sounds/tone.wav\n"
                                   "alert_repeat_sound=" + (repeat ? "1" : "0") +
                                   "\nalert_repeat_sound_interval=0\nalert_play_sound_in_queue=0\n");
        const std::string raw = s.root + "/audio.raw";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
        p.emplace(start(s, {"--no-gui"}));
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        audio = std::make_unique<soundtest::AudioWatch>(raw);
    }
    ~AlertRun() {
        if (p && p->pid > 0) {
            kill(p->pid, SIGTERM);
            waitExit(*p, 120s);
        }
    }
    bool ready() {
        return game->port > 0 && p->pid > 0 &&
               waitFor([&] { return s.log().find("INFO: Vehicle: Type Name: p-51d-5\n") != std::string::npos; },
                       120s) &&
               s.log().find("INFO: Sound: Device Initialized") != std::string::npos;
    }
    void scenario(const char* name) { EXPECT_EQ(gameGet(game->port, std::string("/__scenario/") + name), "ok"); }
};

}  // namespace

TEST(SoundAlertsE2E, EnteringARangeSounds) {
    if (std::string(FAKE_GAME_BINARY).empty()) GTEST_SKIP() << "no stand-in game built";
    for (bool repeat : {false, true}) {
        SCOPED_TRACE(repeat ? "repeat, seamless loop" : "no repeat");
        AlertRun run(repeat);
        ASSERT_TRUE(run.ready()) << run.s.log();
        // Time in and out of the range is counted in the program's own
        // telemetry cycles, which a busy machine stretches alike.
        auto cycles = [&](size_t n) {
            const size_t from = stateRequests(run.game->port);
            ASSERT_TRUE(waitFor([&] { return stateRequests(run.game->port) >= from + n; }, 60s));
        };
        cycles(10);
        EXPECT_TRUE(run.audio->runs().empty()) << "silence before the alert";
        for (int entry = 0; entry < 2; ++entry) {
            const size_t before = run.audio->onsets().size();
            run.scenario("alert");
            ASSERT_TRUE(waitFor([&] { return run.audio->onsets().size() > before; }, 60s)) << "the alert sounds";
            cycles(20);
            run.scenario("calm");
            cycles(5);
            EXPECT_TRUE(waitFor([&] { return !run.audio->sounding(); }, 60s)) << "silence after leaving";
        }
        const auto runs = run.audio->runs();
        ASSERT_EQ(runs.size(), 2u) << "one sound per entry";
        for (const auto& r : runs) {
            // Whole passes only: a loop is never cut short.
            const size_t passes = (r.frames + kClipFrames / 2) / kClipFrames;
            EXPECT_NEAR(static_cast<double>(r.frames), static_cast<double>(passes * kClipFrames), 2.0);
            if (repeat)
                EXPECT_GE(passes, 12u) << "the loop lasts while the range is entered";
            else
                EXPECT_EQ(passes, 1u);
        }
        EXPECT_EQ(run.s.log().find("ERROR: Sound"), std::string::npos) << run.s.log();
    }
}

// From the game's answer that enters the range to the first sound sample,
// counted in the program's own telemetry cycles (its state requests): the
// cycle waits before it processes values, the alert tick comes every second
// cycle, then the sound path. A busy machine stretches all of them alike.
TEST(SoundAlertsE2E, AlertLatency) {
    if (std::string(FAKE_GAME_BINARY).empty()) GTEST_SKIP() << "no stand-in game built";
    AlertRun run(false);
    ASSERT_TRUE(run.ready()) << run.s.log();
    auto calmCycles = [&](size_t n) {
        const size_t from = stateRequests(run.game->port);
        ASSERT_TRUE(waitFor([&] { return stateRequests(run.game->port) >= from + n; }, 60s));
    };
    calmCycles(10);
    constexpr int kEntries = 50;
    std::vector<Clock::time_point> refs;
    for (int i = 0; i < kEntries; ++i) {
        const size_t before = run.audio->onsets().size();
        const std::string n = std::to_string(i);
        gameGet(run.game->port, "/state?mark=" + n);
        run.scenario("alert");
        const auto t0 = Clock::now();
        gameGet(run.game->port, "/state?ref=" + n);
        refs.push_back(t0 + (Clock::now() - t0) / 2);
        ASSERT_TRUE(waitFor([&] { return run.audio->onsets().size() > before; }, 60s)) << "entry " << i;
        calmCycles(2);
        run.scenario("calm");
        calmCycles(5 + i % 3);
        // The last sound has ended, so the next one is an onset.
        ASSERT_TRUE(waitFor([&] { return !run.audio->sounding(); }, 60s)) << "entry " << i;
    }
    const auto onsets = run.audio->onsets();
    ASSERT_EQ(onsets.size(), static_cast<size_t>(kEntries));

    // The stand-in's request log ("ms path") places each onset among the
    // program's state requests, through the reference request.
    std::istringstream log(gameGet(run.game->port, "/__log"));
    std::vector<int> latencies;
    std::string line;
    int entry = -1;
    long mark = -1, ref = -1, first = -1, onset = -1;
    int cycles = 0;
    auto finish = [&] {
        if (entry < 0) return;
        ASSERT_GE(first, 0) << "entry " << entry;
        ASSERT_GE(ref, 0) << "entry " << entry;
        latencies.push_back(cycles);
    };
    while (std::getline(log, line)) {
        long ms = 0;
        char path[256] = {};
        if (std::sscanf(line.c_str(), "%ld %255s", &ms, path) != 2) continue;
        const std::string pth(path);
        if (pth.rfind("/state?mark=", 0) == 0) {
            finish();
            entry = std::atoi(path + 12);
            mark = ms;
            ref = first = onset = -1;
            cycles = 0;
        } else if (pth.rfind("/state?ref=", 0) == 0) {
            ref = ms;
            const auto shift = onsets[static_cast<size_t>(entry)] - refs[static_cast<size_t>(entry)];
            onset = ref + std::chrono::duration_cast<std::chrono::milliseconds>(shift).count();
        } else if (pth == "/state" && entry >= 0 && ms >= mark) {
            // Requests after the entering one, made before the sound began.
            if (first < 0) first = ms;
            else if (onset >= 0 && ms < onset) ++cycles;
        }
    }
    finish();
    ASSERT_EQ(latencies.size(), static_cast<size_t>(kEntries));
    std::sort(latencies.begin(), latencies.end());
    std::printf("game answer to sound over %d entries: median %d cycles, worst %d\n", kEntries,
                latencies[kEntries / 2], latencies.back());
    // The entering cycle or the next processes the value on an alert tick
    // and the sound mostly starts before the cycle after that. Each entry is
    // heard; how late the rarest ones are says how the machine shares its
    // cores between the telemetry thread and the sound's, so it is not judged.
    EXPECT_LE(latencies[kEntries / 2], 2);
}
