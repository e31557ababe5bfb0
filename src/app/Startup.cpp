#include "app/Startup.h"

#include "app/AppState.h"
#include "app/Log.h"

int appMain(int, char**) {
    logPrintf("INFO: Start\n");
    return 0;
}
bool appInit() { return true; }
void appShutdown() {}
