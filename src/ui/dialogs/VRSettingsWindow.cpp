/*
 * Edits the VR overlay's options in a modal window that is built once and refilled each time it
 * opens. Filling copies the published settings, or the overlay's live placement, into the
 * controls; applying commits them and passes them on to VR. A widget's argument() is 1 once the
 * user has edited it. Unedited values come from the settings or from the unrounded numbers kept at
 * the last fill, not from the rounded text on screen. The tracked device in mode decides where the
 * position comes from and whether the rotation can be edited.
 */
#include "ui/dialogs/VRSettingsWindow.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Float_Input.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Slider.H>
#include <FL/fl_ask.H>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "core/AppState.h"
#include "core/Log.h"
#include "locale/Locale.h"
#include "overlay/vr/VR.h"
#include "profiles/Profiles.h"
#include "settings/Settings.h"
#include "settings/SettingsDoor.h"
#include "ui/MainWindow.h"
#include "ui/MessageBox.h"
#include "ui/Widgets.h"

namespace {

// VR angles are in radians and the inputs show degrees: 1.5708 is displayed as 90.00.
constexpr float kToDegrees = 57.29578f;
constexpr float kToRadians = 0.017453292f;

Fl_Float_Input* floatInput(int x, int y, int w) {
    auto* in = new Fl_Float_Input(x, y, w, 22);
    // Reports each keystroke instead of waiting for the input to lose focus, so an edit is noticed
    // at once.
    in->when(FL_WHEN_CHANGED);
    return in;
}

Fl_Slider* percentSlider(int x, int y, int w) {
    auto* s = new Fl_Slider(x, y, w, 22);
    s->type(FL_HOR_NICE_SLIDER);
    s->callback([](Fl_Widget* w, void*) { VRSettingsWindow::instance().sliderChanged(static_cast<Fl_Slider*>(w)); });
    return s;
}

void setText(Fl_Float_Input* input, const char* format, float value) {
    char text[64];
    std::snprintf(text, sizeof text, format, static_cast<double>(value));
    input->value(text);
    // Clears the edit mark, so text set by the program is not taken for the user's by changed().
    input->argument(0);
}

// Text that is not a number reads as 0.
float parsed(const char* text) {
    // Reading stops at the first character that does not fit, so "1.5abc" gives 1.5. An overflow
    // such as "1e99" becomes infinity and also reads as 0.
    char* end = nullptr;
    const float v = std::strtof(text, &end);
    return end == text || !std::isfinite(v) ? 0.0f : v;
}

bool changed(const Fl_Widget* w) { return w->argument() == 1; }

void setActive(Fl_Widget* w, bool on) {
    if (on)
        w->activate();
    else
        w->deactivate();
}

}  // namespace

VRSettingsWindow& VRSettingsWindow::instance() {
    // Made on first use and never deleted, so no destructor runs for it at exit.
    static VRSettingsWindow* w = new VRSettingsWindow;
    return *w;
}

void VRSettingsWindow::make() {
    window = new Fl_Double_Window(310, 365, "Setttings");
    window->size_range(310, 355, 310, 355);
    window->set_modal();

    generalGroup = framedGroup(5, 20, 300, 30, "General");
    profileCheck = new Fl_Check_Button(10, 24, 290, 22, "VR sett in profile");
    generalGroup->end();

    trackedGroup = framedGroup(5, 70, 300, 30, "Tracked");
    const char* modeLabels[4] = {"None", "HMD", "Left", "Right"};
    for (int i = 0; i < 4; ++i) {
        modeButtons[i] = new Fl_Round_Button(10 + 73 * i, 74, 70, 22, modeLabels[i]);
        modeButtons[i]->type(FL_RADIO_BUTTON);
        // The button's index, 0 to 3, travels as its user data and is the same number as the
        // tracked device in the settings.
        modeButtons[i]->callback([](Fl_Widget*, void* m) { instance().selectMode(static_cast<int>(reinterpret_cast<intptr_t>(m))); },
                                 reinterpret_cast<void*>(static_cast<intptr_t>(i)));
    }
    trackedGroup->end();

    overlayGroup = framedGroup(5, 120, 300, 160, "Overlay");
    positionLabel = labelBox(10, 125, 80, 22, "Position");
    for (int i = 0; i < 3; ++i) position[i] = floatInput(90 + 71 * i, 125, 68);
    rotationLabel = labelBox(10, 150, 80, 22, "Rotation");
    for (int i = 0; i < 3; ++i) rotation[i] = floatInput(90 + 71 * i, 150, 68);
    sizeLabel = labelBox(10, 175, 80, 22, "Size");
    sizeInput = floatInput(90, 175, 68);
    opacityLabel = labelBox(10, 200, 80, 22, "Opacity");
    opacitySlider = percentSlider(90, 200, 210);
    curvatureLabel = labelBox(10, 225, 80, 22, "Curva");
    curvatureSlider = percentSlider(90, 225, 210);
    sideBySideLabel = labelBox(10, 250, 92, 22, "Side By Side");
    sideBySideChoice = new Fl_Choice(104, 250, 130, 22);
    sideBySideChoice->add("Disabled");
    sideBySideChoice->add("Enabled");
    sideBySideChoice->add("Crossed");
    sideBySideChoice->value(0);
    overlayGroup->end();

    runtimeNote = new Fl_Box(5, 287, 300, 38);
    runtimeNote->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT | FL_ALIGN_WRAP);
    runtimeNote->labelfont(FL_HELVETICA_BOLD);

    applyButton = new Fl_Button(10, 330, 90, 25, "Apply");
    applyButton->shortcut(FL_CTRL + 's');
    applyButton->callback([](Fl_Widget*, void*) { instance().apply(); });
    closeButton = new Fl_Button(110, 330, 90, 25, "Close");
    closeButton->callback([](Fl_Widget*, void*) { instance().close(); });
    resetButton = new Fl_Button(210, 330, 90, 25, "Reset");
    resetButton->callback([](Fl_Widget*, void*) { instance().reset(); });
    window->end();
    // Closing from the title bar takes the same path as the Close button, so the position is kept
    // and currentApplyButton is released.
    window->callback([](Fl_Widget*, void*) { instance().close(); });

    // The tracked group is left out: its buttons hold their mode number in the user data, the very
    // slot where changed() looks for the mark. selectMode() enables Apply for them instead.
    trackChildChanges(generalGroup);
    trackChildChanges(overlayGroup);
}

void VRSettingsWindow::show() {
    VRSettingsWindow& w = instance();
    if (!w.window) {
        w.make();
        updateTexts();
    }
    // An open window is only raised. Filling it again would throw away edits not yet applied.
    if (w.window->shown()) {
        w.window->show();
        logPrintf("INFO: VR Settings: Shown\n");
        return;
    }
    // Filled while still hidden, because sliderChanged() marks a slider as edited only in a shown
    // window.
    w.fill();
    showDialog(w.window, w.geometry, nullptr);
}

void VRSettingsWindow::updateTexts() {
    VRSettingsWindow& w = instance();
    if (!w.window) return;
    // Built on the first call that gets past the test above, when the widgets exist. The stored
    // pointers stay good because make() runs only once.
    static const WidgetTextTable table = makeWidgetTextTable({
        {w.generalGroup, 2},       {w.profileCheck, 3},    {w.trackedGroup, 4},     {w.modeButtons[0], 5},
        {w.modeButtons[1], 6},     {w.modeButtons[2], 7},  {w.modeButtons[3], 8},   {w.overlayGroup, 9},
        {w.positionLabel, 10},     {w.rotationLabel, 11},  {w.sizeLabel, 18},       {w.opacityLabel, 19},
        {w.curvatureLabel, 20},    {w.sideBySideLabel, 21}, {w.resetButton, 23},    {w.closeButton, 24},
        {w.applyButton, 25},    {w.runtimeNote, 29},
    });
    static const WidgetTextTable hints = makeWidgetTextTable({
        {w.profileCheck, 3},     {w.modeButtons[0], 5}, {w.modeButtons[1], 6}, {w.modeButtons[2], 7},
        {w.modeButtons[3], 8},   {w.position[0], 12},   {w.position[1], 13},   {w.position[2], 14},
        {w.rotation[0], 15},     {w.rotation[1], 16},   {w.rotation[2], 17},   {w.sizeLabel, 18},
        {w.sizeInput, 18},       {w.sideBySideLabel, 21}, {w.sideBySideChoice, 21},
    });
    const TextTable& texts = Locale::text(Locale::SecVRSettingsWindow);
    applyLabels(table, texts);
    // Text ids 26, 27 and 28 belong to entries 0, 1 and 2. An entry without a text keeps its
    // present label.
    for (int i = 0; i < 3; ++i)
        if (auto it = texts.find(26 + i); it != texts.end()) w.sideBySideChoice->replace(i, it->second.c_str());
    applyTooltips(hints, Locale::text(Locale::SecVRSettingsWindowHints));
    const TextTable& main = Locale::text(Locale::SecMainWindow);
    // FLTK keeps the pointer and does not copy the title, so this has to run again whenever the
    // text tables are replaced.
    if (auto it = main.find(23); it != main.end()) w.window->label(it->second.c_str());
}

// Loads position and rotation for the current mode. With a tracked device the position comes from
// the settings and the rotation is zero and locked; in mode 0 both are read from the overlay. Any
// typed but unapplied values are overwritten and their marks cleared.
void VRSettingsWindow::fillForMode() {
    if (mode != 0) {
        // The published copy: the VR hotkeys commit the position too.
        const auto options = settingsdoor::snapshot();
        editedPosition[0] = options->vr.pos_x;
        editedPosition[1] = options->vr.pos_y;
        editedPosition[2] = options->vr.pos_z;
        std::fill(std::begin(editedRotation), std::end(editedRotation), 0.0f);
    } else {
        VR::getOverlayTranslation(editedPosition);
        VR::getOverlayRotation(editedRotation);
    }
    for (int i = 0; i < 3; ++i) {
        // The text is rounded, but editedPosition keeps the full value: 0.123456 shows as 0.1235,
        // and apply() still uses 0.123456 unless the input was edited.
        setText(position[i], "%.4f", editedPosition[i]);
        setActive(rotation[i], mode == 0);
    }
    // Inputs X, Y, Z are the rotations about those axes: the third, first
    // and second angle.
    setText(rotation[0], "%.2f", editedRotation[2] * kToDegrees);
    setText(rotation[1], "%.2f", editedRotation[0] * kToDegrees);
    setText(rotation[2], "%.2f", editedRotation[1] * kToDegrees);
}

void VRSettingsWindow::fill() {
    {
        const auto options = settingsdoor::snapshot();
        profileCheck->value(options->vr_settings_in_profile);
        // The mode indexes the four buttons below, so a stored value out of range is limited: 7
        // becomes 3.
        mode = std::clamp(options->vr.tracked_device, 0, 3);
        shownSize = options->vr.size;
        shownOpacity = options->vr.opacity;
        shownCurvature = options->vr.curvature;
    }
    modeButtons[mode]->setonly();
    fillForMode();
    logPrintf("INFO: VR Settings: Updated\n");
    if (VR::runtimeRunning())
        runtimeNote->hide();
    else
        runtimeNote->show();
    setText(sizeInput, "%g", shownSize);
    // Rounded, so an unchanged window never lowers the stored value.
    opacitySlider->bounds(10, 100);
    opacitySlider->step(1);
    // A stored opacity of 0.04 is shown as 10, the slider's lowest value. It stays 0.04 in the
    // settings unless the slider is moved, since apply() reads only edited sliders.
    opacitySlider->value(std::clamp(std::lroundf(shownOpacity * 100.0f), 10L, 100L));
    curvatureSlider->bounds(0, 30);
    curvatureSlider->step(1);
    curvatureSlider->value(std::clamp(std::lroundf(shownCurvature * 100.0f), 0L, 30L));
    // Called for the tooltip alone: the window is not shown yet, so the call returns before it
    // marks the slider or enables Apply.
    sliderChanged(opacitySlider);
    sliderChanged(curvatureSlider);
    sideBySideLabel->deactivate();
    sideBySideChoice->deactivate();
    // Comes after the last value is set, so that filling the controls does not count as an edit.
    takeChangeMarks(generalGroup);
    takeChangeMarks(overlayGroup);
    currentApplyButton = applyButton;
    applyButton->deactivate();
}

// Switches the inputs to the new mode's values at once, but commits nothing; the mode reaches the
// settings and VR in apply().
void VRSettingsWindow::selectMode(int newMode) {
    mode = std::clamp(newMode, 0, 3);
    fillForMode();
    logPrintf("INFO: VR Settings: Updated\n");
    if (window->shown()) applyButton->activate();
}

void VRSettingsWindow::sliderChanged(Fl_Slider* slider) {
    char text[16];
    std::snprintf(text, sizeof text, "%d%%", static_cast<int>(slider->value()));
    // The tooltip must be copied, as the buffer ends with this call.
    slider->copy_tooltip(text);
    if (!window->shown()) return;
    slider->argument(1);
    applyButton->activate();
}

void VRSettingsWindow::apply() {
    commitTypedInput();
    bool inProfile;
    {
        // Starts from a fresh copy of the whole section, because the commits below replace all of
        // it. Fields not set here keep their current values.
        Settings::VR vr = settingsdoor::snapshot()->vr;
        float pos[3], rot[3];
        bool posEdited = false, rotEdited = false;
        for (int i = 0; i < 3; ++i) {
            // One edited coordinate is enough to send all three, so the untouched ones are filled
            // in at full precision.
            pos[i] = changed(position[i]) ? parsed(position[i]->value()) : editedPosition[i];
            posEdited = posEdited || changed(position[i]);
        }
        const int angleOf[3] = {2, 0, 1};  // input X, Y, Z -> angle index
        for (int i = 0; i < 3; ++i) {
            const int a = angleOf[i];
            // Reverses the mapping of fillForMode(): 90 typed into input X goes to rot[2] as about
            // 1.5708.
            rot[a] = changed(rotation[i]) ? parsed(rotation[i]->value()) * kToRadians : editedRotation[a];
            rotEdited = rotEdited || changed(rotation[i]);
        }
        if (mode != 0) {
            vr.pos_x = pos[0];
            vr.pos_y = pos[1];
            vr.pos_z = pos[2];
        } else {
            // The fixed placement is written only where it was edited: a
            // rotation read back and set again would drift by rounding.
            if (posEdited) VR::setOverlayTranslation(pos);
            if (rotEdited) VR::setOverlayRotation(rot);
        }
        settingsdoor::commit(&Settings::vr_settings_in_profile, profileCheck->value() != 0, settingsdoor::Mark::Quiet);
        // The controller is looked up from the stored device.
        vr.tracked_device = mode;
        settingsdoor::commit(&Settings::vr, vr, settingsdoor::Mark::Quiet);
        VR::setTrackedDevice(mode);
        // Reads the device back in case setTrackedDevice() stored another one. Without this the
        // second commit would overwrite it with the requested mode. The result also goes into
        // mode, so the radio button shows the device in force.
        vr.tracked_device = settingsdoor::snapshot()->vr.tracked_device;
        // Percent back to a fraction: 45 becomes 0.45.
        if (changed(opacitySlider)) vr.opacity = static_cast<float>(opacitySlider->value()) * 0.01f;
        if (changed(curvatureSlider)) vr.curvature = static_cast<float>(curvatureSlider->value()) * 0.01f;
        if (changed(sizeInput)) vr.size = parsed(sizeInput->value());
        settingsdoor::commit(&Settings::vr, vr, settingsdoor::Mark::Quiet);
        // VR gets the same values that were just committed, whether edited or not.
        VR::setOverlayWidth(vr.size);
        VR::setOverlayCurvature(vr.curvature);
        VR::setOverlayAlpha(vr.opacity);
        mode = vr.tracked_device;
        shownSize = vr.size;
        shownOpacity = vr.opacity;
        shownCurvature = vr.curvature;
        inProfile = settingsdoor::snapshot()->vr_settings_in_profile;
    }
    modeButtons[mode]->setonly();
    // Reloads the inputs, so in mode 0 they show the placement the overlay now reports rather than
    // the typed text.
    fillForMode();
    takeChangeMarks(generalGroup);
    takeChangeMarks(overlayGroup);
    // Depends on the check box as just committed: ticking it in this same apply already counts.
    if (inProfile) setSettingsModified();
    applyButton->deactivate();
}

void VRSettingsWindow::reset() {
    centerMessageBox();
    const TextTable& hints = Locale::text(Locale::SecVRSettingsWindowHints);
    auto it = hints.find(22);
    // Any result but the yes button leaves everything as it was.
    if (askChoice(it != hints.end() ? it->second.c_str() : "", fl_no, fl_yes) != 1) return;
    // Replaces the whole section with its defaults, the tracked device included. The profile check
    // box is a separate setting and keeps its value.
    settingsdoor::commit(&Settings::vr, Settings::VR{}, settingsdoor::Mark::Quiet);
    VR::resetOverlayPosition();
    // Hidden first because show() only raises an open window; this way it fills the controls from
    // the defaults.
    window->hide();
    show();
}

void VRSettingsWindow::close() {
    // Released only while it is still this window's button, so another window that has set its own
    // keeps it.
    if (currentApplyButton == applyButton) currentApplyButton = nullptr;
    // Only the position is kept for the next opening. Edits not applied are lost, since show()
    // fills the controls anew.
    geometry.x = window->x();
    geometry.y = window->y();
    window->hide();
}
