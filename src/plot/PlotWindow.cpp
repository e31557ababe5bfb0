#include "plot/PlotWindow.h"

#include "core/Log.h"

namespace PlotWindow {
bool init() {
    logPrintf("WARNING: PlotWindow: Not available in this build\n");
    return false;
}
void show() {}
void hide() {}
void setTitle() {}
void setTheme() {}
void shutdown() {}
bool created() { return false; }
}  // namespace PlotWindow
