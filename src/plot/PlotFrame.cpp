// One frame of the chart window: title, menu bar, popups, toast, render.
#include <algorithm>
#include <functional>

#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <backends/imgui_impl_opengl3.h>

#include "core/AppState.h"
#include "core/Files.h"
#include "core/Log.h"
#include "core/MainThreadQueue.h"
#include "core/Util.h"
#include "locale/Locale.h"
#include "plot/PlotContexts.h"
#include "plot/PlotProfiles.h"
#include "plot/PlotTexts.h"
#include "plot/PlotWindow.h"
#include "settings/Settings.h"
#include "settings/SettingsDoor.h"
#include "telemetry/Benchmark.h"
#include "vehicle/Vehicle.h"

namespace {

// Overwrites single colour slots, so slots not named here keep whatever the caller set first;
// applyThemeColors lays down ImGui's dark preset before calling this.
void applyPlotDarkPalette(ImGuiStyle& style) {
    ImVec4* c = style.Colors;
    auto set = [&](ImGuiCol slot, int r, int g, int b, int a) {
        // ImGui stores colours as floats from 0 to 1, so the 0 to 255 values are divided by 255:
        // 51 becomes 0.2.
        c[slot] = ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f);
    };
    set(ImGuiCol_Text, 215, 215, 215, 255);
    set(ImGuiCol_TextDisabled, 220, 220, 220, 71);
    set(ImGuiCol_WindowBg, 32, 32, 32, 255);
    set(ImGuiCol_ChildBg, 0, 0, 0, 20);
    set(ImGuiCol_PopupBg, 32, 32, 32, 255);
    set(ImGuiCol_Border, 137, 122, 65, 41);
    set(ImGuiCol_BorderShadow, 0, 0, 0, 0);
    set(ImGuiCol_FrameBg, 42, 43, 43, 255);
    set(ImGuiCol_FrameBgHovered, 85, 33, 33, 188);
    set(ImGuiCol_FrameBgActive, 85, 33, 33, 255);
    set(ImGuiCol_TitleBg, 51, 51, 51, 255);
    set(ImGuiCol_TitleBgActive, 85, 33, 33, 255);
    set(ImGuiCol_TitleBgCollapsed, 56, 56, 56, 191);
    set(ImGuiCol_MenuBarBg, 42, 42, 42, 255);
    set(ImGuiCol_ScrollbarBg, 38, 38, 38, 255);
    set(ImGuiCol_ScrollbarGrab, 52, 52, 52, 255);
    set(ImGuiCol_ScrollbarGrabHovered, 116, 45, 45, 255);
    set(ImGuiCol_ScrollbarGrabActive, 77, 29, 29, 255);
    set(ImGuiCol_CheckMark, 164, 39, 39, 220);
    set(ImGuiCol_SliderGrab, 164, 39, 39, 186);
    set(ImGuiCol_SliderGrabActive, 55, 18, 18, 255);
    set(ImGuiCol_Button, 94, 95, 95, 36);
    set(ImGuiCol_ButtonHovered, 85, 33, 33, 163);
    set(ImGuiCol_ButtonActive, 85, 33, 33, 163);
    set(ImGuiCol_Header, 85, 33, 33, 135);
    set(ImGuiCol_HeaderHovered, 85, 33, 33, 189);
    set(ImGuiCol_HeaderActive, 85, 33, 33, 255);
    set(ImGuiCol_Separator, 109, 109, 109, 128);
    set(ImGuiCol_SeparatorHovered, 85, 33, 33, 151);
    set(ImGuiCol_SeparatorActive, 85, 33, 33, 246);
    set(ImGuiCol_ResizeGrip, 74, 31, 31, 255);
    set(ImGuiCol_ResizeGripHovered, 120, 47, 47, 255);
    set(ImGuiCol_ResizeGripActive, 91, 33, 33, 186);
    set(ImGuiCol_TabHovered, 85, 33, 33, 255);
    set(ImGuiCol_Tab, 85, 33, 33, 92);
    set(ImGuiCol_TabActive, 85, 33, 33, 195);
    set(ImGuiCol_TabUnfocused, 31, 31, 31, 248);
    set(ImGuiCol_TabUnfocusedActive, 88, 27, 27, 255);
    set(ImGuiCol_PlotLines, 225, 225, 224, 161);
    set(ImGuiCol_PlotLinesHovered, 85, 33, 33, 255);
    set(ImGuiCol_PlotHistogram, 225, 225, 225, 161);
    set(ImGuiCol_PlotHistogramHovered, 85, 33, 33, 255);
    set(ImGuiCol_TableHeaderBg, 48, 48, 51, 255);
    set(ImGuiCol_TableBorderStrong, 79, 79, 79, 255);
    set(ImGuiCol_TableBorderLight, 58, 58, 58, 255);
    set(ImGuiCol_TableRowBg, 0, 0, 0, 0);
    set(ImGuiCol_TableRowBgAlt, 255, 255, 255, 15);
    set(ImGuiCol_TextSelectedBg, 85, 33, 33, 117);
    set(ImGuiCol_DragDropTarget, 255, 255, 0, 229);
    set(ImGuiCol_NavHighlight, 128, 49, 49, 255);
    set(ImGuiCol_NavWindowingHighlight, 255, 255, 255, 178);
    set(ImGuiCol_NavWindowingDimBg, 204, 204, 204, 51);
    set(ImGuiCol_ModalWindowDimBg, 35, 35, 35, 89);
}

using plottext::get;
using plottext::label;

// Dialog buttons: 60 px wide, wider when the text needs it.
ImVec2 buttonSize(const char* text) {
    // The third argument leaves out the part of the text after "##", which ImGui does not draw, so
    // a hidden identifier does not widen the button. With a padding of 4, a text 40 px wide needs
    // 48 and gets 60, while one of 70 gets 78.
    const float need = ImGui::CalcTextSize(text, nullptr, true).x + 2.0f * ImGui::GetStyle().FramePadding.x;
    return ImVec2(std::max(60.0f, need), 25.0f);
}

// Uses one label for both the measuring and the button, so the width fits the text drawn. True
// only in the frame in which the button is clicked.
bool dialogButton(plottext::Id id, const char* key) {
    const char* text = label(id, key);
    return ImGui::Button(text, buttonSize(text));
}

}  // namespace

// Changes the style of the ImGui context that is current, so the chart window's context must be
// current on the calling thread. Theme 1 is dark; any other value gives the light colours.
void PlotWindow::applyThemeColors(int theme) {
    ImGuiStyle& style = ImGui::GetStyle();
    if (theme == 1) {
        ImGui::StyleColorsDark(&style);
        applyPlotDarkPalette(style);
    } else {
        ImGui::StyleColorsLight(&style);
    }
    // The colour presets leave these values alone, so they are set once for both themes.
    style.FrameRounding = 4.0f;
    style.FrameBorderSize = 1.0f;
    style.AntiAliasedLinesUseTex = true;
}

// Applies the colours at once and stores the choice in the chart record, which drawMenuBar reads
// to tick the current theme.
void PlotWindow::setThemeFromMenu(int theme) {
    applyThemeColors(theme);
    chartRecord().theme = theme;
    logPrintf("INFO: PlotWindow: Selected theme: %d\n", theme);
}

// Brings liveColumns_ up to date under benchmarkLogMutex, so that drawing can use the copy without
// holding that lock. Normally only new rows are copied; a changed layout or a shortened column
// forces a full copy.
void PlotWindow::copyLiveColumns() {
    std::lock_guard lock(benchmarkLogMutex);
    const std::vector<LogColumn>& live = benchmarkLog.columns;
    // A different generation or column count means the old copy can't be extended. A writer that
    // alters rows already copied must therefore change the generation, or the old values stay
    // here.
    bool whole = benchmarkLog.columnsGeneration != liveGeneration_ || live.size() != liveColumns_.size();
    // Indexing both lists is in range only because whole is already true when the sizes differ,
    // which ends the loop before its first step.
    for (size_t i = 0; !whole && i < live.size(); ++i)
        whole = live[i].values.size() < liveColumns_[i].values.size();
    // Stored while the mutex is still held, so the number belongs to exactly the rows copied
    // below.
    liveGeneration_ = benchmarkLog.columnsGeneration;
    // Columns are assigned in place, so a column keeps its place when only its rows change.
    if (whole) liveColumns_.resize(live.size());
    for (size_t i = 0; i < live.size(); ++i) {
        LogColumn& mine = liveColumns_[i];
        if (whole) {
            mine.name = live[i].name;
            mine.group = live[i].group;
            mine.values.assign(live[i].values.begin(), live[i].values.end());
        } else {
            // Appends only the tail: with 100 rows copied and 103 live, rows 100 to 102 are added.
            // Equal sizes give an empty range. The check above ensures the start is never past the
            // live end.
            mine.values.insert(mine.values.end(), live[i].values.begin() + static_cast<std::ptrdiff_t>(mine.values.size()),
                               live[i].values.end());
        }
    }
}

// Decides whether a frame is worth drawing. It first compares a stamp of the data with the last
// one, then looks at the window's state, running animations, the text cursor and at last the count
// of requested frames. A true result from that count uses up one request.
bool PlotWindow::frameDue(Held<LockRank::Plot> held) {
    if (!window || !shown) return false;
    DataStamp now;
    now.benchmark = appState.benchmarkMode.load();
    now.logging = appState.loggingEnabled.load();
    now.vehicle = appState.vehicleActive.load();
    now.csvDone = csvRead_.done;
    now.picking = picking_.load();
    // Takes benchmarkLogMutex while plotMutex is held, so code that needs both must take them in
    // this order. It runs before the minimised test, so rows are still collected while the window
    // is iconified.
    copyLiveColumns();
    now.liveColumns = liveColumns_.size();
    // The last column stands for the row count of all of them; back() on an empty list would be
    // undefined, hence the test.
    now.liveRows = liveColumns_.empty() ? 0 : liveColumns_.back().values.size();
    now.profiles = chartRecord().plot_profiles.size();
    // The hash serves only to notice that the name changed. The vehicle view is read only when the
    // flag loaded above was set; otherwise the value is 0.
    now.vehicleName = now.vehicle ? std::hash<std::string>{}(Vehicle::view()->typeName) : 0;
    if (!(now == stamp_)) {
        // Stored before frames are requested, so one change asks once instead of on every later
        // call.
        stamp_ = now;
        requestFrames();
    }
    plotctx::WindowInput input;
    if (!plotctx::inputOf(held, window, input)) return false;
    // Tested before the minimised and idle cases, because drawFrame is what passes the close
    // request on; without a frame it would go unanswered.
    if (input.closeRequested) return true;
    if (input.iconified) {
        // Nothing to draw until it is restored, which asks for frames anew.
        framePeriodMs = 100;
        animating_ = false;
        pendingFrames_ = 0;
        return false;
    }
    // The toast counts down only in drawToast, so frames must keep coming until its time is used
    // up.
    if (animating_ || toastSeconds > 0.0f) return true;
    // The text cursor blinks: a few frames a second while a field is edited.
    if (textInput_ && Util::getTimeSeconds() - lastFrameTime_ >= 0.4) return true;
    // Takes one request without losing any added meanwhile: a failed exchange reloads pending and
    // the loop tries again. After success pending still holds the old count, so 1 is stored as 0
    // and the result is true; a count of 0 skips the loop and gives false.
    int pending = pendingFrames_.load();
    while (pending > 0 && !pendingFrames_.compare_exchange_weak(pending, pending - 1)) {
    }
    return pending > 0;
}

// Draws one whole frame on the render thread with plotMutex held. The order matters: window
// record, ImGui and OpenGL contexts, state checks, widgets, rendering, optional screenshot, buffer
// swap. Work that belongs to the main thread is posted to it rather than done here.
void PlotWindow::drawFrame(Held<LockRank::Plot> held) {
    if (!window || !shown) return;
    plotctx::WindowInput input;
    if (!plotctx::inputOf(held, window, input)) return;
    // Hiding a window is a windowing call, so it is left to the main thread and this frame is
    // dropped.
    if (input.closeRequested) {
        mainThreadQueue.post(HidePlotWindow);
        return;
    }
    if (input.iconified) {
        framePeriodMs = 100;
        return;
    }
    framePeriodMs = 15;
    // Must come before plotctx::newFrame and every ImGui call below, since they act on the current
    // context.
    ImGui::SetCurrentContext(imguiContext);
    plotctx::newFrame(held, window);
    // The OpenGL back end may create its shaders and textures in its new-frame call, so the
    // window's OpenGL context has to be current by then.
    glfwMakeContextCurrent(window);
    ImGui_ImplOpenGL3_NewFrame();

    // The layout list may have been replaced or grown since the last frame.
    auto& profiles = chartRecord().plot_profiles;
    // Entry 0 is the working profile and must exist before it is addressed below. An empty list is
    // filled first and the profile marked for applying.
    if (profiles.empty()) {
        plotprofiles::prepareWorking(chartRecord());
        applyProfile = true;
    }
    // Points into a vector, so it goes stale when the list grows or is replaced. It is fetched
    // again each frame and after each operation here that changes the list.
    currentProfile = &profiles[0];

    // Title check.
    const bool benchmark = appState.benchmarkMode.load();
    const bool logging = appState.loggingEnabled.load();
    // Each seen value is the state as of the last frame. Comparing them catches changes made
    // anywhere, without the code that makes them having to mark the title.
    if (profileModified != seenModified_) {
        titleDirty = true;
        seenModified_ = profileModified;
    }
    if (benchmark != seenBenchmark_) {
        titleDirty = true;
        dataChanged = true;
        seenBenchmark_ = benchmark;
    }
    if (logging != seenLogging_) {
        titleDirty = true;
        seenLogging_ = logging;
    }
    // The language is part of the title and of the series labels, so a switch rebuilds both even
    // when no data changed.
    if (plottext::russian() != seenRussian_) {
        titleDirty = true;
        seenRussian_ = !seenRussian_;
        series_.updateLabels(sources(), vehicleName());
    }
    const int liveColumns = static_cast<int>(liveColumns_.size());
    // Only the number of columns is compared here; new rows in existing columns do not set
    // dataChanged at this point.
    if (liveColumns != seenLiveColumns_) {
        seenLiveColumns_ = liveColumns;
        dataChanged = true;
    }
    if (titleDirty) {
        titleDirty = false;
        // Only the text is built here; setting it on the window is posted to the main thread.
        title = plotprofiles::buildTitle(get(plottext::WindowTitle), profileModified, currentProfile->name, benchmark, logging);
        mainThreadQueue.post(UpdatePlotTitle);
    }

    ImGuiIO& io = ImGui::GetIO();
    // These sizes come from the window record through plotctx::newFrame, and the viewport below
    // uses them.
    displayWidth = static_cast<int>(io.DisplaySize.x);
    displayHeight = static_cast<int>(io.DisplaySize.y);

    ImGui::NewFrame();
    // The chart window is pinned to the origin and sized to the whole display each frame, so it
    // follows every resize of the native window.
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::Begin("Plot", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_MenuBar |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    if (ImGui::BeginMenuBar()) {
        drawMenuBar();
        ImGui::EndMenuBar();
    }
    // Menus run before this and popups after it, all inside the same ImGui window; the toast is a
    // window of its own and so comes after End.
    drawPlot();
    drawPopups();
    ImGui::End();
    ImGui::PopStyleVar();
    drawToast();

    // Something still moves without further events: the notice counting
    // down, a modal's dimming fading in, a drag under way, a held button.
    {
        const ImGuiContext& g = *ImGui::GetCurrentContext();
        // At exactly 0 or 1 the dimming is at rest; only values between them need another frame.
        const bool dimming = g.DimBgRatio > 0.0f && g.DimBgRatio < 1.0f;
        textInput_ = g.IO.WantTextInput;
        // A text field being edited also has an ActiveId. It is left out so that typing does not
        // force continuous drawing; frameDue then redraws every 0.4 seconds for the cursor.
        animating_ = toastSeconds > 0.0f || dimming || g.DragDropActive || (g.ActiveId != 0 && !textInput_);
    }
    ImGui::Render();
    glViewport(0, 0, displayWidth, displayHeight);
    glClearColor(0.2f, 0.2f, 0.2f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    if (screenshotRequested) {
        // Read before the swap: the back buffer still holds this frame.
        screenshotRequested = false;
        takeScreenshot(static_cast<int>(captureRect[0]), static_cast<int>(captureRect[1]),
                       static_cast<int>(captureRect[2]) - 1, static_cast<int>(captureRect[3]) - 1);
    }
    glfwSwapBuffers(window);
    // wantCursor stands first so that it runs every frame and records the shape; after a true
    // clipboardPending_ it would be skipped.
    if (plotctx::wantCursor(held, window, ImGui::GetMouseCursor()) || clipboardPending_) askMainThread();
}

void PlotWindow::drawMenuBar() {
    if (ImGui::BeginMenu(label(plottext::Profiles, "Profiles"))) {
        drawProfilesMenu();
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu(label(plottext::Data, "Data"))) {
        drawDataMenu();
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu(label(plottext::Theme, "Theme"))) {
        const int theme = chartRecord().theme;
        if (ImGui::MenuItem(label(plottext::Light, "Light"), nullptr, theme == 0)) setThemeFromMenu(0);
        if (ImGui::MenuItem(label(plottext::Dark, "Dark"), nullptr, theme == 1)) setThemeFromMenu(1);
        ImGui::EndMenu();
    }
    // The "F12" text is only displayed, as ImGui does not act on shortcuts given to a menu item.
    // The flag is looked at after rendering in this same frame.
    if (ImGui::MenuItem(label(plottext::Screenshot, "Screenshot"), "F12")) screenshotRequested = !screenshotRequested;
}

// Lists the saved profiles from index 1, since entry 0 is the working one. A current_profile of 0
// means no saved profile is selected, which is why Delete is then disabled. Create, Delete and
// Save only set requests, which drawPopups carries out.
void PlotWindow::drawProfilesMenu() {
    ChartRecord& w = chartRecord();
    for (size_t i = 1; i < w.plot_profiles.size(); ++i) {
        const bool current = static_cast<int>(i) == w.current_profile;
        // Equal or empty names still get an item of their own.
        ImGui::PushID(static_cast<int>(i));
        if (current && profileModified) {
            ImGui::TextUnformatted("* ");
            ImGui::SameLine(0.0f, 0.0f);
        }
        if (ImGui::MenuItem(w.plot_profiles[i].name.c_str(), nullptr, current)) {
            plotprofiles::load(w, static_cast<int>(i));
            // Points to the working entry again, in case loading touched the list.
            currentProfile = &w.plot_profiles[0];
            profileModified = false;
            applyProfile = true;
        }
        ImGui::PopID();
    }
    ImGui::Separator();
    if (ImGui::MenuItem(label(plottext::Create, "CreateProfile"))) {
        createRequest_ = true;
        if (profileModified) {
            // Unsaved changes would be lost, so the question is asked first and the request waits
            // for its answer.
            confirmText_ = get(plottext::CreateUnsaved);
            openConfirm_ = true;
        } else {
            // Nothing to lose, so the answer is preset to yes and drawPopups creates the profile
            // in this same frame without a question.
            confirmAnswer_ = 1;
        }
    }
    if (ImGui::MenuItem(label(plottext::Delete, "DeletProfile"), nullptr, false, w.current_profile != 0)) {
        deleteRequest_ = true;
        confirmText_ = get(plottext::DeleteProfile) + currentProfile->name;
        openConfirm_ = true;
    }
    if (ImGui::MenuItem(label(plottext::Save, "SaveProfile"), nullptr, false, profileModified)) saveRequest_ = true;
}

void PlotWindow::drawDataMenu() {
    if (ImGui::BeginMenu(label(plottext::RecentLogs, "RecentCSVLogs"))) {
        // The configured folder wins; when it is empty, "/Logs" under baseDir is used.
        recent_.setFolder(logsDir.empty() ? baseDir + "/Logs" : logsDir);
        const auto& files = recent_.refresh();
        // Shows the first ten entries at most, in the order the list gives them.
        for (size_t i = 0; i < files.size() && i < 10; ++i) {
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::MenuItem(getPathFileName(files[i]).c_str())) {
                pendingPath_ = files[i];
                // Cleared so that the load dialog derives a new name from this path instead of
                // keeping the one of an earlier file.
                pendingName_.clear();
                loadRequest_ = true;
            }
            ImGui::PopID();
        }
        ImGui::EndMenu();
    }
    ImGui::Separator();
    if (ImGui::MenuItem(label(plottext::LoadCsv, "LoadCSVData"))) loadRequest_ = true;
}

// Turns the requests set by the menus into popups and actions. ImGui ties a popup to the ID stack
// where it is opened, so opening it inside a menu would not match the BeginPopupModal calls here.
// Answers are read before the dialogs are drawn, so a click takes effect in the next frame.
void PlotWindow::drawPopups() {
    ChartRecord& w = chartRecord();
    // Profiles.
    if (openConfirm_) {
        openConfirm_ = false;
        // -1 means still waiting, 0 no and 1 yes. The reset must precede the request checks below,
        // or a yes left from an earlier question would answer this one.
        confirmAnswer_ = -1;
        ImGui::OpenPopup(label(plottext::AreYouSure, "Are You Sure?"));
    }
    if (createRequest_ && confirmAnswer_ != -1) {
        if (confirmAnswer_ == 1) {
            plotprofiles::create(w);
            profileModified = false;
            applyProfile = true;
        }
        createRequest_ = false;
    }
    if (deleteRequest_ && confirmAnswer_ != -1) {
        if (confirmAnswer_ == 1) {
            plotprofiles::removeCurrent(w);
            profileModified = false;
            applyProfile = true;
        }
        deleteRequest_ = false;
    }
    // Same question and answer as above, but benchmark mode is switched off by a task on the main
    // thread.
    if (disableRequest_ && confirmAnswer_ != -1) {
        if (confirmAnswer_ == 1) mainThreadQueue.post(BenchmarkOff);
        disableRequest_ = false;
    }
    // Creating or removing a profile may have moved the vector's storage.
    currentProfile = &w.plot_profiles[0];
    // A save asked for while a create is undecided keeps its flag and opens later.
    if (saveRequest_ && !createRequest_) {
        ImGui::OpenPopup(label(plottext::SaveProfile, "Save profile"));
        const std::string& name = w.current_profile != 0 ? currentProfile->name : std::string("NewProfile");
        // Leaves room for the terminator, which string::copy does not write; a longer name is cut
        // to fit. A name of 3 characters gets its zero at index 3.
        const size_t n = std::min(name.size(), sizeof saveName_ - 1);
        name.copy(saveName_, n);
        saveName_[n] = '\0';
        saveRequest_ = false;
    }
    if (ImGui::BeginPopupModal(label(plottext::AreYouSure, "Are You Sure?"), nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoResize)) {
        ImGui::Spacing();
        ImGui::TextUnformatted(confirmText_.c_str());
        ImGui::Spacing();
        ImGui::Separator();
        if (dialogButton(plottext::Yes, "Yes")) {
            confirmAnswer_ = 1;
            ImGui::CloseCurrentPopup();
        }
        ImGui::SameLine();
        if (dialogButton(plottext::No, "No")) {
            confirmAnswer_ = 0;
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    if (ImGui::BeginPopupModal(label(plottext::SaveProfile, "Save profile"), nullptr, ImGuiWindowFlags_NoResize)) {
        ImGui::Spacing();
        ImGui::InputText(label(plottext::Name, "save_profile_input"), saveName_, sizeof saveName_);
        ImGui::Spacing();
        ImGui::Separator();
        if (dialogButton(plottext::Ok, "save_profile_ok")) {
            // An empty name saves nothing, yet the dialog closes all the same.
            if (saveName_[0] != '\0') {
                plotprofiles::save(w, saveName_);
                currentProfile = &w.plot_profiles[0];
                profileModified = false;
                // The title check of this frame has already run, so the new name reaches the title
                // with the next one.
                titleDirty = true;
            }
            ImGui::CloseCurrentPopup();
        }
        ImGui::SameLine();
        if (dialogButton(plottext::Cancel, "save_profile_cancel")) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }

    // Data.
    if (loadRequest_ && !createRequest_ && !deleteRequest_ && !disableRequest_) {
        loadRequest_ = false;
        closeLoadPopup_ = false;
        ImGui::OpenPopup(label(plottext::LoadCsvFile, "Load CSV file"));
    }
    // A file read between frames is taken here, under the locks.
    if (csvRead_.active && csvRead_.done) {
        // A failure keeps the pending path and name, so the dialog still offers the same file when
        // opened again. Success moves the data into logs and clears them.
        if (!csvRead_.ok) {
            loadError_ = std::move(csvRead_.error);
            loadFailed_ = true;
        } else {
            csvRead_.data.name = csvRead_.name;
            logs.push_back(std::move(csvRead_.data));
            logPrintf("INFO: PlotWindow: Added CSV Data: %s\n", csvRead_.name.c_str());
            customName_ = false;
            customNameBuf_[0] = '\0';
            dataChanged = true;
            pendingName_.clear();
            pendingPath_.clear();
            // CloseCurrentPopup works only between the popup's begin and end, so the closing is
            // left to a flag read there.
            closeLoadPopup_ = true;
        }
        // Starting afresh keeps the next frame from taking the same result twice.
        csvRead_ = CsvRead{};
    }
    if (ImGui::BeginPopupModal(label(plottext::LoadCsvFile, "Load CSV file"), nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoResize)) {
        ImGui::Spacing();
        const bool picking = picking_.load();
        const bool busy = picking || csvRead_.active;
        // Covers the whole dialog, Cancel included, so path and name can't change while a file is
        // being chosen or read.
        ImGui::BeginDisabled(busy);
        if (dialogButton(plottext::Pick, "open_button") && !busy) startFilePick();
        ImGui::SameLine();
        // The chooser on the main thread owns the pending texts until it is done.
        if (!picking && pendingName_.empty() && !pendingPath_.empty()) pendingName_ = getFileStem(pendingPath_);
        // The name goes through "%s", so a percent sign in a file name is not taken as a format.
        ImGui::Text("%s%s", get(plottext::NameValue), picking ? "" : pendingName_.c_str());
        ImGui::Spacing();
        ImGui::Checkbox(label(plottext::Custom, "Custom"), &customName_);
        ImGui::BeginDisabled(!customName_);
        ImGui::InputText("##override_name", customNameBuf_, sizeof customNameBuf_);
        ImGui::EndDisabled();
        ImGui::Spacing();
        ImGui::Separator();
        if (dialogButton(plottext::Ok, "ok_button") && !busy) {
            std::string dataName = pendingName_;
            if (customName_) {
                logPrintf("INFO: PlotWindow: Override CSV Data Name: %s -> %s\n", pendingName_.c_str(), customNameBuf_);
                dataName = customNameBuf_;
            }
            bool taken = false;
            // Names in logs are kept unique. An empty or taken name starts no read and leaves the
            // dialog open for another try.
            for (const LogData& log : logs) taken = taken || log.name == dataName;
            if (!dataName.empty() && !taken) {
                // Read after this frame, with no lock held.
                csvRead_ = CsvRead{};
                // Only describes the read to be done. From the next frame the dialog is disabled
                // through busy, until the finished result is taken above.
                csvRead_.active = true;
                csvRead_.path = pendingPath_;
                csvRead_.name = dataName;
            }
        }
        ImGui::SameLine();
        if (dialogButton(plottext::Cancel, "cancel_button") && !busy) {
            customName_ = false;
            customNameBuf_[0] = '\0';
            pendingName_.clear();
            pendingPath_.clear();
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndDisabled();
        if (closeLoadPopup_) {
            closeLoadPopup_ = false;
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    // Opened after the load dialog's end, at the same popup level, so ImGui puts the error in that
    // dialog's place instead of nesting it inside.
    if (loadFailed_) {
        loadFailed_ = false;
        ImGui::OpenPopup(label(plottext::Error, "err_popup"));
    }
    if (ImGui::BeginPopupModal(label(plottext::Error, "err_popup"), nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoResize)) {
        ImGui::Spacing();
        ImGui::TextUnformatted(loadError_.c_str());
        ImGui::Spacing();
        ImGui::Separator();
        if (dialogButton(plottext::Ok, "err_close")) {
            loadError_.clear();
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
}

// Keeps the frame clock and draws the notice while it has time left. It must run in every frame,
// because frameDue measures the cursor's blink from lastFrameTime_.
void PlotWindow::drawToast() {
    const double now = Util::getTimeSeconds();
    // Frames are not drawn while idle: a long gap counts as one frame.
    float dt = lastFrameTime_ > 0.0 ? static_cast<float>(now - lastFrameTime_) : 1.0f / 60.0f;
    // A frame 0.02 seconds after the last counts in full, but one after 5 idle seconds counts as
    // 1/60, so a new notice is not used up at once.
    if (dt > 0.1f) dt = 1.0f / 60.0f;
    // Set before the early return, so the clock also advances when there is no notice.
    lastFrameTime_ = now;
    if (toastSeconds <= 0.0f) return;
    toastSeconds -= dt;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x + 5.0f, viewport->WorkPos.y + 25.0f), ImGuiCond_Always,
                            ImVec2(0.0f, 0.0f));
    // Borrows the check mark colour, so the notice follows the theme. The push is undone after
    // End, leaving other windows as they were.
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImGui::GetStyle().Colors[ImGuiCol_CheckMark]);
    ImGui::Begin("Notif", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                     ImGuiWindowFlags_NoNav);
    ImGui::TextUnformatted(toastText.c_str());
    ImGui::End();
    ImGui::PopStyleColor();
}
