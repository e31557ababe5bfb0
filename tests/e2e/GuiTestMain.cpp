// The test program doubles as the program under test: started with
// VORKA_GUI_CHILD=1 in its environment it runs the real start-up (a restart
// of itself inherits that), with its modal boxes and file dialogs answered
// as tests/common/ModalAnswers.cpp says, its widgets described to the click
// helper (WidgetProbe.h), and the grace a hung instance gets
// to close from $VORKA_TEST_END_GRACE_MS when set.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "LayoutWalk.h"
#include "WidgetProbe.h"
#include "app/Startup.h"
#include "core/DownloadPolicy.h"
#include "platform/InstanceHandover.h"

// The tests serve locale fonts from a local server over plain http.
bool fontAddressAllowed(const std::string& url) {
    return url.compare(0, 8, "https://") == 0 || url.compare(0, 17, "http://127.0.0.1:") == 0;
}

int main(int argc, char** argv) {
    const char* child = std::getenv("VORKA_GUI_CHILD");
    if (child && std::strcmp(child, "1") == 0) {
        if (const char* report = std::getenv("VORKA_LAYOUT_REPORT")) layoutwalk::schedule(report);
        // Clicks of the tests wait for the widget they aim at.
        widgetprobe::start();
        // The time a hung instance gets to close, as the test chose.
        if (const char* grace = std::getenv("VORKA_TEST_END_GRACE_MS")) setEndGraceForTests(std::atoi(grace));
        return appMain(argc, argv);
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
