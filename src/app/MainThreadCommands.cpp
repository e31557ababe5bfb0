/*
 * Turns numeric codes from the main-thread queue into calls on the chart window and the benchmark
 * and logging switches, and offers the file picker for chart logs. initMainThreadQueue belongs
 * before the first post, because it resets the queue as it installs the handler.
 */
#include "app/MainThreadCommands.h"

#include "core/AppState.h"
#include "core/MainThreadQueue.h"
#include "plot/PlotWindow.h"
#include "telemetry/BenchmarkSwitches.h"
#include "ui/FileDialog.h"

int chooseCsvLog(std::string& path, const std::string& folder) {
    FileDialog dialog = makeFileDialog(0, "CSV file", "CSV\t*.csv", folder);
    const int result = runFileDialog(dialog);
    // On cancel or failure the caller's path stays untouched.
    if (result == 0) path = dialog.path;
    return result;
}

void initMainThreadQueue() {
    mainThreadQueue.reset(MainThreadQueue::kDefaultSlots);
    mainThreadQueue.setHandler(onMainThreadCommand);
}

void onMainThreadCommand(int32_t code) {
    switch (code) {
    case OpenPlotWindow:
        appState.plotWindowOpen = true;
        if (PlotWindow::init()) PlotWindow::show();
        break;
    case HidePlotWindow:
        appState.plotWindowOpen = false;
        PlotWindow::hide();
        break;
    case UpdatePlotTitle: PlotWindow::setTitle(); break;
    case ApplyPlotTheme: PlotWindow::setTheme(); break;
    case BenchmarkOn: setBenchmarkMode(true); break;
    case BenchmarkOff: setBenchmarkMode(false); break;
    case LoggingOn: setLoggingEnabled(true); break;
    case LoggingOff: setLoggingEnabled(false); break;
    default: break;
    }
}
