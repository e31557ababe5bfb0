// PNG pictures of the chart area.
#include <algorithm>
#include <cstring>
#include <vector>

#include <GL/gl.h>
#include <stb_image_write.h>

#include "core/FileDoor.h"
#include "core/AppState.h"
#include "core/Files.h"
#include "core/Log.h"
#include "core/Status.h"
#include "plot/PlotWindow.h"
#include "plot/PlotTexts.h"

// Reads a rectangle given from the window's top left, turns it upright, encodes it in memory and
// stores it through FileDoor. The window's OpenGL context must be current on the calling thread.
void PlotWindow::takeScreenshot(int x, int y, int width, int height) {
    // Only the part inside the window can be read.
    x = std::max(x, 0);
    y = std::max(y, 0);
    // With a display width of 1280, x 1200 and width 200 leave 80; an x past the right edge goes
    // negative and ends at the check below.
    width = std::min(width, displayWidth - x);
    height = std::min(height, displayHeight - y);
    if (width <= 0 || height <= 0) {
        logPrintf("ERROR: PlotWindow: Screenshot: Empty area\n");
        return;
    }
    const size_t row = static_cast<size_t>(width) * 3;
    std::vector<unsigned char> pixels(row * static_cast<size_t>(height), 0);
    glFlush();
    glFinish();
    // OpenGL pads rows to 4 bytes by default: a width of 101 makes 303 bytes, which would be read
    // as 304 and run past the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // OpenGL counts y from the bottom: a display height of 720, y 100 and height 200 start the
    // read at 420.
    glReadPixels(x, displayHeight - height - y, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    // Rows come bottom-up.
    std::vector<unsigned char> swap(row);
    // Swaps pairs from the outside in; with 5 rows, 0 and 4 then 1 and 3 change places and row 2
    // stays.
    for (int i = 0; i < height / 2; ++i) {
        unsigned char* a = pixels.data() + row * static_cast<size_t>(i);
        unsigned char* b = pixels.data() + row * static_cast<size_t>(height - 1 - i);
        std::memcpy(swap.data(), a, row);
        std::memcpy(a, b, row);
        std::memcpy(b, swap.data(), row);
    }

    if (screenshotFolder_.empty()) screenshotFolder_ = baseDir + "/Screenshots/";
    // The folder text ends in a slash, which is cut for the checks but needed when the file name
    // is joined on.
    const std::string folder = screenshotFolder_.substr(0, screenshotFolder_.size() - 1);
    if (!fileExists(folder)) createDirectory(folder);
    // If the folder could not be made, the picture goes straight into baseDir.
    const std::string target = isDirectory(folder) ? screenshotFolder_ : baseDir + "/";
    const std::string path = target + "shot-plot-" + getLocalTimeString('.') + ".png";
    std::string png;
    // Without captures the lambda converts to the plain function pointer the library takes; the
    // string travels as context and grows with each piece delivered.
    const auto append = [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
    };
    if (!stbi_write_png_to_func(append, &png, width, height, 3, pixels.data(), static_cast<int>(row)) ||
        !FileDoor::replace(path, png)) {
        logPrintf("ERROR: PlotWindow: Screenshot: Cannot write %s\n", path.c_str());
        return;
    }
    logPrintf("INFO: PlotWindow: Screenshot saved at: %s\n", path.c_str());
    toastSeconds = 5.0f;
    toastText = plottext::get(plottext::SavedAt) + path;
}
