#include "app/GuiRun.h"

#include "app/RunLoop.h"
#include "core/Log.h"

int runGui() {
    logPrintf("WARNING: Main Window: Not available in this build, running without GUI\n");
    return runHeadless();
}
