#pragma once
// The chart window opened from the main window of a program in battle, with
// benchmark mode and logging on, for the tests that watch the recording
// outlast (or end at) an edit elsewhere.
#include <string>
#include <system_error>

#include "GuiHarness.h"

namespace guitest {

struct ChartRecording {
    TestDisplay& d;
    Program& p;
    unsigned long plot = 0;

    // Opens the chart, turns on benchmark mode and then logging, and waits
    // for the CSV log to grow. Call through ASSERT_NO_FATAL_FAILURE.
    void start(unsigned long main) {
        // The chart's own switches (window coordinates).
        d.click(main, 337, 317);
        plot = d.waitWindow("^Plot \\| ", 120s);
        ASSERT_NE(plot, 0u) << p.log();
        ASSERT_TRUE(p.waitLog("INFO: PlotWindow: Initialization complete\n", 120s));
        d.click(plot, 40, 61);
        ASSERT_TRUE(waitFor([&] { return d.title(plot).find("Benchmark mode: enabled") != std::string::npos; }, 120s))
            << d.title(plot);
        d.click(plot, 30, 112);
        ASSERT_TRUE(waitFor([&] { return d.title(plot).find(" | Logging...") != std::string::npos; }, 120s))
            << d.title(plot);
        ASSERT_TRUE(grows()) << p.log();
    }

    // The CSV logs written so far, in bytes.
    size_t csvSize() const {
        size_t size = 0;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(p.bin + "/Logs", ec))
            if (e.path().extension() == ".csv") size += testsupport::readText(e.path().string()).size();
        return size;
    }

    // Whether the CSV logs grow from now on.
    bool grows() const {
        const size_t now = csvSize();
        return waitFor([&] { return csvSize() > now; }, 120s);
    }
};

}  // namespace guitest
