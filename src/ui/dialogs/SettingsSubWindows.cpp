// The settings window's sub-windows: Font (with the font list and the
// download of a locale's font), Status bar and Default profiles; and the
// game shortcut.
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Color_Chooser.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Spinner.H>
#include <FL/Fl_Value_Slider.H>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "core/AppState.h"
#include "core/DownloadPolicy.h"
#include "core/Files.h"
#include "core/Log.h"
#include "core/OwnedThread.h"
#include "core/Status.h"
#include "core/Util.h"
#include "locale/BoxTexts.h"
#include "overlay/GameWindow.h"
#include "indicators/Group.h"
#include "overlay/OSD.h"
#include "overlay/vecgfx/FontCheck.h"
#include "platform/Fonts.h"
#include "settings/Settings.h"
#include "settings/SettingsDoor.h"
#include "telemetry/Telemetry.h"
#include "vehicle/Vehicle.h"
#include "ui/FileDialog.h"
#include "ui/MainWindow.h"
#include "ui/MessageBox.h"
#include "ui/ProgressWindow.h"
#include "ui/UiHelpers.h"
#include "ui/dialogs/ColorMenu.h"
#include "ui/dialogs/SettingsTabs.h"
#include "ui/dialogs/SettingsWindow.h"

namespace SettingsTabs {
namespace {

// Downloads larger than this are refused.
constexpr uint64_t kMaxFontDownload = 32u * 1024u * 1024u;

// Edits stay in these widgets until onFontOk commits them.
struct FontUi {
    Fl_Double_Window* window = nullptr;
    Fl_Choice *font = nullptr, *style = nullptr;
    Fl_Spinner *outline = nullptr, *vspace = nullptr, *size = nullptr;
    Fl_Button *ok = nullptr, *cancel = nullptr;
    WindowGeometry geometry;
};

struct StatusUi {
    Fl_Double_Window* window = nullptr;
    Fl_Group *positionGroup = nullptr, *colorGroup = nullptr, *showGroup = nullptr;
    Fl_Box *position = nullptr, *scaleLabel = nullptr, *preview = nullptr, *previewLabel = nullptr;
    Fl_Input *x = nullptr, *y = nullptr, *format = nullptr;
    Fl_Spinner* scale = nullptr;
    Fl_Button* swatch = nullptr;
    Fl_Value_Slider* opacity = nullptr;
    Fl_Box* meanings[4] = {};
    Fl_Button *ok = nullptr, *cancel = nullptr;
    WindowGeometry geometry;
    // Backs the preview label, which points into this string instead of copying it.
    std::string previewText;
};

// The two member pointers tell a row which pair of settings it edits, so one loop can serve all
// the rows. The name and the path belong together and are written as a pair.
struct DefaultRow {
    std::string Settings::*name;
    std::string Settings::*path;
    uint32_t labelId;
    int y;
    Fl_Box* label = nullptr;
    Fl_Button* clear = nullptr;
    Fl_Choice* choice = nullptr;
};
struct DefaultsUi {
    Fl_Double_Window* window = nullptr;
    Fl_Group *byType = nullptr, *byPropulsion = nullptr;
    Fl_Button *ok = nullptr, *cancel = nullptr;
    WindowGeometry geometry;
};

}  // namespace

// The Font, Status bar and Default profiles windows, and the font download.
struct SubWindows {
    FontUi f;
    // Parallel to the items of the font choice: item k stands for fontNames[k]. The item text may
    // be translated or escaped, so code takes the name from here and not from the widget.
    std::vector<std::string> fontNames;
    StatusUi st;
    // The status bar window's colour and the format it previews.
    uint32_t statusColor = 0xFFFF0000;
    std::string statusFormat;
    // Order matters: makeDefaultsWindow puts indexes 0 to 3 in the first frame and 4 and 5 in the
    // second.
    DefaultRow rows[6] = {
        {&Settings::def_fighter_profile_name, &Settings::def_fighter_profile_path, 5, 32},
        {&Settings::def_strike_profile_name, &Settings::def_strike_profile_path, 7, 62},
        {&Settings::def_bomber_profile_name, &Settings::def_bomber_profile_path, 9, 92},
        {&Settings::def_helicopter_profile_name, &Settings::def_helicopter_profile_path, 11, 122},
        {&Settings::def_prop_profile_name, &Settings::def_prop_profile_path, 1, 187},
        {&Settings::def_jet_profile_name, &Settings::def_jet_profile_path, 3, 218},
    };
    DefaultsUi dp;

    // Lets the worker tell a cancelled transfer from one that failed or was refused for its size.
    std::atomic<bool> fontDownloadCancelled{false};
    // The progress window's token once it has opened for the download (0 while
    // not, or when another task had it); closing it after that cancels.
    std::atomic<unsigned> progressToken{0};
    // The last percentage posted to the main thread, kept to avoid posting the same number again.
    std::atomic<int> lastPercent{0};
    std::string progressText;
    // Written by the worker before it posts onFontDownloaded, which then reads it on the main
    // thread.
    std::string downloadedFontName;
    // Declared after what a download uses, so destroyed before it.
    OwnedThread fontDownload;
};
SubWindows* newSubWindows() { return new SubWindows; }

namespace {

SubWindows& sub() { return subWindows(); }

// Dialogs are placed against the settings window while it is shown, otherwise against the main
// window.
Fl_Window* reference() {
    Fl_Window* w = settingsWindow();
    return w && w->shown() ? w : MainWindow::window();
}

void showSubWindow(Fl_Double_Window* window, WindowGeometry& geometry) {
    showDialog(window, geometry, reference());
    // Read back after showing, so that geometry holds the place where the window really ended up.
    geometry.x = window->x();
    geometry.y = window->y();
}

Fl_Spinner* spinnerAbove(int x, int y, int w, double lo, double hi, double step) {
    auto* s = new Fl_Spinner(x, y, w, 25);
    s->range(lo, hi);
    s->step(step);
    s->align(FL_ALIGN_TOP_LEFT);
    return s;
}

// The alpha byte is dropped: 0xFFFF0000 gives red 255, green 0, blue 0. Black goes by its FLTK
// index, because a packed value of zero would mean colour index 0, the foreground colour.
Fl_Color toFl(uint32_t color) {
    const uint32_t rgb = color & 0xffffff;
    return rgb == 0 ? FL_BLACK : fl_rgb_color((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff);
}

// --- Font window and font list ---

// "osd_font_name" := the name the overlay uses for `name`; main thread.
void storeCurrentFont(const std::string& name) {
    if (name.empty() || name == settings().osd_font_name) return;
    settingsdoor::commit(&Settings::osd_font_name, OSD::setFontName(name), settingsdoor::Mark::Quiet);
    // Logs the setting after the commit, so the line shows the name OSD::setFontName returned,
    // which need not be the one asked for.
    logPrintf("INFO: Font: Current Font: %s\n", settings().osd_font_name.c_str());
}

// An exact, case-sensitive match against the names gathered by the last fillFontList, so a font
// added since then is not found.
bool fontListed(const std::string& name) {
    for (const std::string& n : sub().fontNames)
        if (n == name) return true;
    return false;
}

void onFontOk(Fl_Widget*, void*) {
    commitTypedInput();
    {
        using settingsdoor::commit;
        using settingsdoor::Mark;
        // A choice without a selection returns -1, which is stored as style 0.
        commit(&Settings::osd_font_style, sub().f.style->value() < 0 ? 0 : sub().f.style->value(), Mark::Quiet);
        commit(&Settings::osd_font_outline, static_cast<int32_t>(sub().f.outline->value()), Mark::Quiet);
        commit(&Settings::osd_font_vspace, static_cast<int32_t>(sub().f.vspace->value()), Mark::Quiet);
        commit(&Settings::osd_font_size, static_cast<float>(sub().f.size->value()), Mark::Quiet);
        const int k = sub().f.font->value();
        // The bounds check also covers -1, when no font is selected; the stored font then stays as
        // it is.
        if (k >= 0 && k < static_cast<int>(sub().fontNames.size())) storeCurrentFont(sub().fontNames[static_cast<size_t>(k)]);
    }
    sub().f.window->hide();
}

// A locale's font name becomes a file name: a plain stem only.
bool plainFontStem(const std::string& name) {
    // Two dots in a row are refused anywhere in the name: "a.b" passes and "a..b" does not. The
    // length is counted in bytes, so 128 passes and 129 is refused.
    if (name.empty() || name.size() > 128 || name == "." || name == ".." || name.find("..") != std::string::npos)
        return false;
    // Unsigned, so that the bytes of non-ASCII UTF-8 letters, 0x80 and up, pass. As negative
    // values of a signed char they would fall below 0x20 and be refused.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\' || c == ':') return false;
    return true;
}

// --- Font download ---

void onDownloadOpen(void*) { sub().progressToken = ProgressWindow::openTask("Font", 0, 100, 0, sub().progressText.c_str()); }
void onDownloadClose(void*) { ProgressWindow::close(sub().progressToken.load()); }
// The percentage travels in the pointer value itself, so there is nothing to free. An update that
// arrives when the token no longer holds the progress window is dropped.
void onDownloadPercent(void* data) {
    if (ProgressWindow::holds(sub().progressToken.load()))
        ProgressWindow::setValue(static_cast<int>(reinterpret_cast<intptr_t>(data)));
}

// The font is stored first because fillFontList selects the entry that matches the setting.
// Refilling also rereads the Fonts folder, which brings the new file into the list.
void onFontDownloaded(void*) {
    storeCurrentFont(sub().downloadedFontName);
    fillFontList();
}

// Carries the locale's name from the worker to the main thread on the heap. A successful post
// hands ownership to onFontDownloadFailed; after a failed one the worker deletes it.
struct LocaleFontLost {
    std::string locale;
};
void onFontDownloadFailed(void* data) {
    std::unique_ptr<LocaleFontLost> lost(static_cast<LocaleFontLost*>(data));
    // Applying the language again does not retry.
    Locale::locales[lost->locale].osd_font_name.clear();
}

// Called as the transfer advances; false asks for it to stop. A refusal for size leaves
// fontDownloadCancelled unset, so it is not logged as a cancel too.
bool onDownloadProgress(uint64_t received, uint64_t total) {
    // Both numbers are checked, since total can be 0 and then says nothing about the size. The
    // limit is 33554432 bytes: exactly that many pass, one more is refused.
    if (received > kMaxFontDownload || total > kMaxFontDownload) {
        logPrintf("ERROR: Font: Download larger than %llu bytes refused\n",
                  static_cast<unsigned long long>(kMaxFontDownload));
        return false;
    }
    if (total > 0) {
        // Cut to a whole number: 1000 of 3000 bytes gives 33.
        const int percent = static_cast<int>(static_cast<double>(received) * 100.0 / static_cast<double>(total));
        // exchange() stores the new value and returns the old one in a single step, so the main
        // thread gets one message per changed percentage and not one per received block.
        if (percent != sub().lastPercent.exchange(percent))
            postToMainThread(onDownloadPercent, reinterpret_cast<void*>(static_cast<intptr_t>(percent)));
    }
    const unsigned token = sub().progressToken.load();
    // A token of 0 does not count as cancelled, so the transfer runs on while the main thread has
    // yet to open the progress window.
    sub().fontDownloadCancelled = token != 0 && !ProgressWindow::holds(token);
    return !sub().fontDownloadCancelled;
}

// Worker: the font of `locale` from `url` into Fonts/<stem>.ttf.
void downloadFontByURL(std::string locale, std::string stem, std::string url) {
    // This state is set before onDownloadOpen is posted, because that handler reads progressText
    // and stores the new token. Clearing progressToken afterwards could wipe out a token just
    // received.
    sub().progressText = "Downloading: " + stem;
    sub().lastPercent = 0;
    sub().fontDownloadCancelled = false;
    sub().progressToken = 0;
    postToMainThread(onDownloadOpen, nullptr);
    // Stays empty unless the file was written, and so decides at the end between the success and
    // the failure handler.
    std::string fontPath;
    std::vector<char> body;
    const int length = downloadFileURL(body, url.c_str(), onDownloadProgress, DownloadKind::File);
    if (length > 0 && !sub().fontDownloadCancelled) {
        const char* why = nullptr;
        FontCheckResult check;
        const std::string folder = baseDir + "/Fonts";
        // The bytes are checked in memory before anything is written, so a file that fails the
        // check does not reach the Fonts folder.
        if (!fontCheckFile(reinterpret_cast<const uint8_t*>(body.data()), static_cast<size_t>(length), 0, &check,
                           &why)) {
            logPrintf("ERROR: Font: %s is not a usable font (%s)\n", url.c_str(), why ? why : "unknown");
        } else if (!isDirectory(folder) && !createDirectory(folder)) {
            logPrintf("ERROR: Font: Cannot create the folder %s\n", folder.c_str());
        } else if (Util::writeFileAtomic(folder + "/" + stem + ".ttf", body.data(), static_cast<size_t>(length))) {
            // The name leaves out the extension, in the form fillFontList builds. For a stem "Abc"
            // the file is Fonts/Abc.ttf and the font name "Fonts/Abc".
            fontPath = "Fonts/" + stem;
            logPrintf("INFO: Font: Downloaded: %s\n", fontPath.c_str());
        }
    } else if (sub().fontDownloadCancelled) {
        logPrintf("INFO: Font: Download cancelled: %s\n", stem.c_str());
    }
    // Posted on every outcome, and ahead of the result, so the progress window does not outlast
    // the transfer.
    postToMainThread(onDownloadClose, nullptr);
    if (!fontPath.empty()) {
        sub().downloadedFontName = fontPath;
        postToMainThread(onFontDownloaded, nullptr);
    } else {
        // A cancel ends here just like a failure, since fontPath is empty in both cases.
        auto* lost = new LocaleFontLost{std::move(locale)};
        if (!postToMainThread(onFontDownloadFailed, lost)) delete lost;
    }
}

// --- Status bar window ---

void onFormat(Fl_Widget*, void*) {
    sub().statusFormat = sub().st.format->value();
    StatusLineValues sample;
    {
        // The vehicle in flight when there is one, else sample values.
        const std::shared_ptr<const VehicleView> vehicle = Vehicle::view();
        // Refers into the object that the vehicle pointer keeps alive, so the name stays valid
        // while the sample is filled. The type name stands in for an empty display name.
        const std::string& name = vehicle->displayName.empty() ? vehicle->typeName : vehicle->displayName;
        if (appState.vehicleActive.load() && !name.empty()) {
            const std::time_t t = std::time(nullptr);
            // localtime_r fills the local struct, where localtime would use a buffer shared
            // between threads.
            std::tm local{};
            localtime_r(&t, &local);
            sample.vehicleName = name;
            sample.profileName = settings().profile_name;
            // Multiplied by 1000 to match the scale of the fixed sample: 0.2 becomes 200.
            sample.updateTime = appState.updateTime.load() * 1000.0f;
            sample.hour = static_cast<uint32_t>(local.tm_hour);
            sample.minute = static_cast<uint32_t>(local.tm_min);
        } else {
            sample.vehicleName = "yak-3";
            sample.profileName = "TestProfile";
            sample.updateTime = 200.0f;
            sample.hour = 12;
            sample.minute = 0;
        }
    }
    sub().st.previewText = formatStatusInfo(sample, sub().statusFormat);
    // '@' would start a symbol in a label.
    std::string shown;
    // FLTK draws a doubled '@' as a single one, so "a@b" becomes "a@@b" and shows as typed.
    for (char c : sub().st.previewText) {
        shown += c;
        if (c == '@') shown += '@';
    }
    sub().st.previewText = shown;
    // The label must be set again after each change, because the assignment above can move the
    // buffer the old label pointed to.
    sub().st.preview->label(sub().st.previewText.c_str());
    sub().st.preview->redraw();
}

void onStatusOpacity(Fl_Widget*, void*) {
    // Static because FLTK's tooltip() keeps the pointer and does not copy the text. With the
    // slider at 75 the tip ends in ": 75%".
    static std::string tip;
    tip = sectionText(Locale::SecSettingsWindow, 17) + ": " + std::to_string(static_cast<int>(sub().st.opacity->value())) +
          "%";
    sub().st.opacity->tooltip(tip.c_str());
}

void onStatusColor(Fl_Widget*, void*) {
    const uint32_t c = sub().statusColor;
    uchar r = (c >> 16) & 0xff, g = (c >> 8) & 0xff, b = c & 0xff;
    // Returns 0 when the user cancels, and nothing has been changed by then.
    if (!fl_color_chooser(sectionText(Locale::SecStatusBarSettingsWindow, 5).c_str(), r, g, b, 2)) return;
    // Only the colour bytes are replaced and the alpha byte is kept: choosing pure green turns
    // 0x80FF0000 into 0x8000FF00. The setting itself waits for onStatusOk.
    sub().statusColor = (c & 0xff000000u) | (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
    sub().st.swatch->color(toFl(sub().statusColor));
    sub().st.swatch->redraw();
}

// A position formula: trimmed; empty stores "0"; a grammar error leaves
// the stored one and sets the error text.
void storePosition(Fl_Input* in, std::string& target, std::string& error) {
    std::string text = in->value();
    Util::ltrim(text);
    Util::rtrim(text);
    const int at = evaluatePositionExpression(text, nullptr);
    // A result above zero is the position of the error and goes into the message, below zero
    // stores "0", and zero stores the trimmed text. On success error is left untouched, so a
    // caller can test it between two fields.
    if (at > 0) {
        error = Locale::boxFill(Locale::boxText(Locale::Box::GrammarError), {std::to_string(at)});
        return;
    }
    target = at < 0 ? "0" : text;
}

void onStatusOk(Fl_Widget*, void*) {
    commitTypedInput();
    std::string error;
    {
        // The door's lock around each copy and commit: the worker's placing
        // and the run loop's status text commit this section too.
        {
            const settingsdoor::Hold door;
            Settings::StatusInfo s = settings().status_info;
            storePosition(sub().st.x, s.osd_pos_x, error);
            // Checked only if X was accepted, so the user sees one error at a time. With a valid X
            // and a faulty Y, the new X is still stored.
            if (error.empty()) storePosition(sub().st.y, s.osd_pos_y, error);
            settingsdoor::commit(door, &Settings::status_info, std::move(s), settingsdoor::Mark::Quiet);
        }
        // Called after the new positions are committed and the first hold has been released.
        OSD::updateGeometry();
        // A fresh copy is taken under a new hold. Reusing the first one would write back old
        // values over whatever was committed to this section in between.
        const settingsdoor::Hold door;
        Settings::StatusInfo s = settings().status_info;
        // The spinner works in percent and the setting in factors: 150 is stored as 1.5.
        s.osd_font_scale = static_cast<float>(sub().st.scale->value() * 0.01);
        // The slider takes effect only here. The colour chooser leaves the alpha byte alone, so
        // the two controls can be used in either order.
        sub().statusColor =
            (sub().statusColor & 0xffffffu) | (opacityToAlpha(sub().st.opacity->value()) << 24);
        s.osd_color = sub().statusColor;
        s.format_str = sub().st.format->value();
        settingsdoor::commit(door, &Settings::status_info, std::move(s), settingsdoor::Mark::Quiet);
    }
    // The hold ended with the block above, so the door is not kept locked while the message is
    // open. The window stays up for a correction, with scale, colour and format already stored.
    if (!error.empty()) {
        centerMessageBox();
        Util::errorMessage(error.c_str(), Locale::boxText(Locale::Box::ErrorTitle));
        return;
    }
    sub().st.window->hide();
}

// --- Default profiles window ---

void onClearRow(Fl_Widget*, void* data) { static_cast<DefaultRow*>(data)->choice->value(-1); }

void onDefaultsOk(Fl_Widget*, void*) {
    commitTypedInput();
    for (DefaultRow& row : sub().rows) {
        // text() is read only with an item selected; a cleared row gives nullptr and empties both
        // of its settings.
        const char* chosen = row.choice->value() >= 0 ? row.choice->text() : nullptr;
        if (!chosen) {
            settingsdoor::commit(row.name, std::string(), settingsdoor::Mark::Quiet);
            settingsdoor::commit(row.path, std::string(), settingsdoor::Mark::Quiet);
        } else if (settings().*row.name != chosen) {
            // Reached only when the name differs, so an unchanged choice keeps its stored path as
            // it is. Choosing "Abc" stores the path profilesDir/Abc.cfg.
            settingsdoor::commit(row.name, chosen, settingsdoor::Mark::Quiet);
            settingsdoor::commit(row.path, profilesDir + "/" + chosen + ".cfg", settingsdoor::Mark::Quiet);
        }
    }
    sub().dp.window->hide();
}

// Runs for the window's own close action. Setting a callback replaces FLTK's default, which hides
// the window, so hide() has to be called here.
void onDefaultsClose(Fl_Widget*, void*) {
    sub().dp.geometry.x = sub().dp.window->x();
    sub().dp.geometry.y = sub().dp.window->y();
    sub().dp.window->hide();
}

// Shared by the Cancel buttons, which pass their window as the data. Nothing is committed, so the
// settings keep their values.
void hideWindow(Fl_Widget*, void* window) { static_cast<Fl_Window*>(window)->hide(); }

// A new window becomes FLTK's current group and collects the widgets created up to end(). The
// callbacks need no open group and are set after it.
void makeFontWindow() {
    sub().f.window = new Fl_Double_Window(535, 95);
    sub().f.font = new Fl_Choice(5, 25, 215, 25);
    sub().f.style = new Fl_Choice(225, 25, 100, 25);
    sub().f.outline = spinnerAbove(330, 25, 65, 0, 100, 5);
    sub().f.vspace = spinnerAbove(400, 25, 60, -4, 64, 1);
    sub().f.size = spinnerAbove(465, 25, 65, 8, 64, 1);
    for (Fl_Choice* c : {sub().f.font, sub().f.style}) c->align(FL_ALIGN_TOP_LEFT);
    sub().f.ok = new Fl_Button(345, 62, 90, 25);
    sub().f.cancel = new Fl_Button(440, 62, 85, 25);
    sub().f.window->end();
    sub().f.window->set_modal();
    sub().f.ok->callback(onFontOk);
    sub().f.cancel->callback(hideWindow, sub().f.window);
}

void makeStatusWindow() {
    sub().st.window = new Fl_Double_Window(290, 400);
    // FLTK groups do not shift their children: all the coordinates below are relative to the
    // window, not to the frame around them.
    sub().st.positionGroup = new Fl_Group(5, 5, 280, 65);
    sub().st.position = new Fl_Box(10, 10, 125, 25);
    sub().st.position->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT);
    sub().st.x = new Fl_Input(140, 10, 67, 25);
    sub().st.y = new Fl_Input(213, 10, 67, 25);
    sub().st.scaleLabel = new Fl_Box(10, 40, 125, 25);
    sub().st.scaleLabel->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT);
    sub().st.scale = new Fl_Spinner(140, 40, 140, 25);
    // In percent, so the stored factor runs from 0.25 to 2.
    sub().st.scale->range(25, 200);
    sub().st.scale->step(5);
    sub().st.positionGroup->end();
    sub().st.colorGroup = new Fl_Group(5, 95, 280, 45);
    sub().st.colorGroup->box(FL_THIN_DOWN_FRAME);
    sub().st.colorGroup->align(FL_ALIGN_TOP_LEFT);
    sub().st.swatch = new Fl_Button(11, 105, 120, 25);
    sub().st.swatch->box(FL_BORDER_BOX);
    sub().st.opacity = new Fl_Value_Slider(150, 105, 131, 25);
    sub().st.opacity->type(FL_HOR_NICE_SLIDER);
    sub().st.opacity->bounds(0, 100);
    sub().st.opacity->step(1);
    sub().st.opacity->value(100);
    sub().st.colorGroup->end();
    sub().st.showGroup = new Fl_Group(5, 165, 280, 110);
    sub().st.showGroup->box(FL_THIN_DOWN_FRAME);
    sub().st.showGroup->align(FL_ALIGN_TOP_LEFT);
    static const char* const placeholders[4] = {"%V", "%P", "%U", "%T"};
    // Each placeholder gets a row 25 pixels below the last, at 170, 195, 220 and 245, with its
    // meaning beside it. The order of meanings[] must therefore follow that of placeholders.
    for (int i = 0; i < 4; ++i) {
        auto* key = new Fl_Box(10, 170 + i * 25, 40, 25, placeholders[i]);
        key->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT);
        sub().st.meanings[i] = new Fl_Box(50, 170 + i * 25, 230, 25);
        sub().st.meanings[i]->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT);
    }
    sub().st.showGroup->end();
    sub().st.previewLabel = new Fl_Box(11, 280, 270, 20);
    sub().st.previewLabel->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT);
    sub().st.preview = new Fl_Box(11, 302, 270, 25);
    sub().st.preview->box(FL_THIN_DOWN_BOX);
    // Clipping keeps a long status line from being drawn outside the preview box.
    sub().st.preview->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT | FL_ALIGN_CLIP);
    sub().st.format = new Fl_Input(11, 335, 270, 25);
    // Makes the callback run on each edit, so the preview follows the typing; by default an input
    // reports later, for example when it loses focus.
    sub().st.format->when(FL_WHEN_CHANGED);
    sub().st.ok = new Fl_Button(60, 370, 90, 25);
    sub().st.cancel = new Fl_Button(155, 370, 85, 25);
    sub().st.window->end();
    sub().st.window->set_modal();
    sub().st.format->callback(onFormat);
    sub().st.opacity->callback(onStatusOpacity);
    sub().st.swatch->callback(onStatusColor);
    sub().st.ok->callback(onStatusOk);
    sub().st.cancel->callback(hideWindow, sub().st.window);
}

void makeDefaultsWindow() {
    sub().dp.window = new Fl_Double_Window(385, 285);
    sub().dp.byType = new Fl_Group(5, 27, 375, 125);
    sub().dp.byType->box(FL_THIN_DOWN_FRAME);
    sub().dp.byType->align(FL_ALIGN_TOP_LEFT);
    for (int i = 0; i < 6; ++i) {
        // The first frame has to be closed and the second opened before this row's widgets are
        // created, or they would become children of the wrong group.
        if (i == 4) {
            sub().dp.byType->end();
            sub().dp.byPropulsion = new Fl_Group(5, 181, 375, 66);
            sub().dp.byPropulsion->box(FL_THIN_DOWN_FRAME);
            sub().dp.byPropulsion->align(FL_ALIGN_TOP_LEFT);
        }
        DefaultRow& row = sub().rows[i];
        row.label = new Fl_Box(10, row.y, 135, 25);
        row.label->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT);
        row.clear = new Fl_Button(150, row.y, 20, 25, "X");
        // The row's address can be kept as callback data because rows is an array inside the
        // SubWindows object and its elements do not move.
        row.clear->callback(onClearRow, &row);
        row.choice = new Fl_Choice(175, row.y, 200, 25);
    }
    sub().dp.byPropulsion->end();
    sub().dp.ok = new Fl_Button(105, 255, 90, 25);
    sub().dp.cancel = new Fl_Button(200, 255, 85, 25);
    sub().dp.window->end();
    sub().dp.window->set_modal();
    sub().dp.ok->callback(onDefaultsOk);
    sub().dp.cancel->callback(hideWindow, sub().dp.window);
    sub().dp.window->callback(onDefaultsClose);
}

}  // namespace

void makeSubWindows() {
    Fl_Group* current = Fl_Group::current();
    // With no current group the new windows become top-level windows. Otherwise they would be
    // added as children to whatever group the caller is building. The caller's group is put back
    // at the end.
    Fl_Group::current(nullptr);
    makeFontWindow();
    makeStatusWindow();
    makeDefaultsWindow();
    Fl_Group::current(current);
}

void fillFontList() {
    sub().fontNames = Win32::listTrueTypeFonts();
    sub().fontNames.insert(sub().fontNames.begin(), "Default");
    const std::string folder = baseDir + "/Fonts";
    if (isDirectory(folder)) {
        std::vector<std::string> files;
        listDirectory(files, folder + "/*.ttf");
        // Each file goes to the very front, ahead of "Default". If the folder lists a.ttf and then
        // b.ttf, the result is "Fonts/b", "Fonts/a", "Default" and then the system fonts.
        for (const std::string& file : files) sub().fontNames.insert(sub().fontNames.begin(), "Fonts/" + getFileStem(file));
    }
    // The items are rebuilt in the order of fontNames, because onFontOk uses the selected index to
    // look up the name.
    sub().f.font->clear();
    for (const std::string& name : sub().fontNames)
        sub().f.font->add(escapeMenuLabel(name == "Default" ? defaultChoiceText() : name).c_str());
    // The position of "Default" depends on how many files precede it, so it is searched for as
    // well; with two files it is 2. It is selected when the stored font is not in the list.
    int selected = -1, fallback = 0;
    for (size_t i = 0; i < sub().fontNames.size(); ++i) {
        if (sub().fontNames[i] == settings().osd_font_name) selected = static_cast<int>(i);
        if (sub().fontNames[i] == "Default") fallback = static_cast<int>(i);
    }
    sub().f.font->value(selected >= 0 ? selected : fallback);
}

void showFont() {
    // A stored style outside 0 to 2 has no item in the list and is shown as style 0.
    sub().f.style->value(settings().osd_font_style >= 0 && settings().osd_font_style <= 2 ? settings().osd_font_style : 0);
    sub().f.outline->value(settings().osd_font_outline);
    sub().f.vspace->value(settings().osd_font_vspace);
    sub().f.size->value(settings().osd_font_size);
    showSubWindow(sub().f.window, sub().f.geometry);
}

void showStatusBar() {
    const Settings::StatusInfo& s = settings().status_info;
    sub().st.x->value(s.osd_pos_x.c_str());
    sub().st.y->value(s.osd_pos_y.c_str());
    // The stored float times 100 need not be a whole number, so it is rounded to give the spinner
    // a clean percentage.
    sub().st.scale->value(std::round(s.osd_font_scale * 100.0f));
    sub().st.format->value(s.format_str.c_str());
    // Setting a value from code does not run the callback, so it is called by hand to refresh
    // statusFormat and the preview.
    sub().st.format->do_callback();
    // Reloaded on each opening, so a colour picked earlier and then cancelled is not stored by a
    // later OK.
    sub().statusColor = s.osd_color;
    sub().st.swatch->color(toFl(s.osd_color));
    sub().st.opacity->value(alphaToOpacity(s.osd_color >> 24));
    sub().st.opacity->do_callback();
    showSubWindow(sub().st.window, sub().st.geometry);
}

void showDefaultProfiles() {
    for (DefaultRow& row : sub().rows) {
        row.choice->clear();
        int found = -1;
        const std::string& name = settings().*row.name;
        // The names come from the first slot of the Hotkeys tab, so that tab must have been filled
        // for this list to be current.
        for (int i = 0; i < profileChoiceCount(); ++i) {
            const char* text = profileChoiceText(i);
            row.choice->add(escapeMenuLabel(text ? text : "").c_str());
            if (text && !name.empty() && name == text) found = i;
        }
        // With an empty stored name, or one no longer listed, nothing is selected, and
        // onDefaultsOk then stores an empty name and path for the row.
        row.choice->value(found);
    }
    showSubWindow(sub().dp.window, sub().dp.geometry);
}

void chooseGameShortcut() {
    FileDialog dialog = makeFileDialog(2, sectionText(Locale::SecMainWindowHints, 24), {}, {});
    // Any result but 0 ends here without a message; the path is used only after a 0.
    if (runFileDialog(dialog) != 0) return;
    centerMessageBox();
    setMessageTitle(sectionText(Locale::SecMainWindow, 24).c_str());
    if (createGameShortcut(dialog.path)) {
        showMessage(sectionText(Locale::SecMainWindowHints, 25).c_str());
    } else {
        centerMessageBox();
        setMessageTitle(sectionText(Locale::SecMainWindow, 24).c_str());
        showAlert(sectionText(Locale::SecMainWindowHints, 26).c_str());
    }
}

// Tries the cheapest way first: a font already in the list is used at once, and only a missing one
// with an accepted address is downloaded. On each early return before that, the current font stays
// in use.
void useLocaleFont(const std::string& locale, const std::string& fontName, const std::string& fontUrl) {
    if (fontName.empty()) return;
    if (!plainFontStem(fontName)) {
        logPrintf("ERROR: Font: Locale %s: font name refused: %s\n", locale.c_str(), fontName.c_str());
        return;
    }
    // The Fonts folder is tried first, so a font file there wins over an installed font of the
    // same name.
    for (const std::string& name : {"Fonts/" + fontName, fontName}) {
        if (fontListed(name)) {
            storeCurrentFont(name);
            fillFontList();
            return;
        }
    }
    if (fontUrl.empty()) return;
    if (!fontAddressAllowed(fontUrl)) {
        logPrintf("ERROR: Font: Locale %s: font address refused: %s\n", locale.c_str(), fontUrl.c_str());
        return;
    }
    try {
        // The strings are captured by value, because the caller's references may be gone before
        // the worker reads them. The font name, checked above, becomes the file's stem.
        sub().fontDownload.start([locale, fontName, fontUrl] { downloadFontByURL(locale, fontName, fontUrl); });
    } catch (const std::system_error& e) {
        logPrintf("ERROR: Font: Download thread: %s\n", e.what());
    }
}

void updateSubWindowTexts() {
    // Filled once, on the first call, and kept with the widget pointers of that moment, so
    // makeSubWindows must have run before.
    static const WidgetTextTable fontTexts = makeWidgetTextTable(
        {{sub().f.font, 2}, {sub().f.style, 3}, {sub().f.outline, 8}, {sub().f.vspace, 4}, {sub().f.size, 6}, {sub().f.ok, 11}, {sub().f.cancel, 12}});
    applyLabels(fontTexts, Locale::text(Locale::SecFontSettingsWindow));
    applyTooltips(fontTexts, Locale::text(Locale::SecFontSettingsWindowHints));
    // Clearing the list also loses the selection, so the index is saved and set again once the
    // items exist in the new language. With nothing selected it becomes 0.
    const int style = sub().f.style->value();
    sub().f.style->clear();
    for (uint32_t id : {0u, 1u, 2u}) sub().f.style->add(escapeMenuLabel(sectionText(Locale::SecOsdFontStyle, id)).c_str());
    sub().f.style->value(style < 0 ? 0 : style);

    static const WidgetTextTable statusTexts = makeWidgetTextTable({
        {sub().st.position, 2}, {sub().st.scaleLabel, 7}, {sub().st.colorGroup, 5}, {sub().st.showGroup, 9}, {sub().st.meanings[0], 10},
        {sub().st.meanings[1], 11}, {sub().st.meanings[2], 12}, {sub().st.meanings[3], 13}, {sub().st.previewLabel, 14}, {sub().st.ok, 16},
        {sub().st.cancel, 17},
    });
    applyLabels(statusTexts, Locale::text(Locale::SecStatusBarSettingsWindow));
    applyTooltips(statusTexts, Locale::text(Locale::SecStatusBarSettingsWindowHints));
    // The opacity tooltip combines a translated word with the value, so its own callback rebuilds
    // it instead of a text table.
    sub().st.opacity->do_callback();

    static const WidgetTextTable defaultTexts = [] {
        WidgetTextTable t = makeWidgetTextTable({{sub().dp.byType, 13}, {sub().dp.byPropulsion, 14}, {sub().dp.ok, 15}, {sub().dp.cancel, 16}});
        // The row labels take their text ids from rows, so a new row needs no entry in the table
        // above.
        for (DefaultRow& row : sub().rows) t[row.label] = row.labelId;
        return t;
    }();
    applyLabels(defaultTexts, Locale::text(Locale::SecDefaultProfileSettingsWindow));
    applyTooltips(defaultTexts, Locale::text(Locale::SecDefaultProfileSettingsWindowHints));

    sub().st.window->label(sectionText(Locale::SecSettingsWindow, 74).c_str());
    sub().f.window->label(sectionText(Locale::SecSettingsWindow, 72).c_str());
    sub().dp.window->label(sectionText(Locale::SecSettingsWindow, 62).c_str());
}

}  // namespace SettingsTabs

// Blocks the caller until the worker has ended, and sets no cancel flag itself. The worker reads
// and writes the SubWindows object throughout, so that object must outlive it.
void SettingsWindow::waitForFontDownload() { SettingsTabs::subWindows().fontDownload.join(); }
