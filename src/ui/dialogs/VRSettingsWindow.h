#pragma once
// The VR settings window: the tracked device the VR overlay follows, its
// placement, size, opacity and curvature, committed with Apply.
#include "ui/UiHelpers.h"

class Fl_Box;
class Fl_Button;
class Fl_Check_Button;
class Fl_Choice;
class Fl_Double_Window;
class Fl_Float_Input;
class Fl_Group;
class Fl_Round_Button;
class Fl_Slider;

class VRSettingsWindow {
public:
    static VRSettingsWindow& instance();
    // Opens the window, filled from the settings, or raises it.
    static void show();
    static void updateTexts();

    // Actions, public for the tests.
    void selectMode(int mode);
    void apply();
    void reset();
    void close();
    void sliderChanged(Fl_Slider* slider);

    Fl_Double_Window* window = nullptr;
    Fl_Group* generalGroup = nullptr;
    Fl_Check_Button* profileCheck = nullptr;
    Fl_Group* trackedGroup = nullptr;
    Fl_Round_Button* modeButtons[4] = {};
    Fl_Group* overlayGroup = nullptr;
    Fl_Box* positionLabel = nullptr;
    Fl_Float_Input* position[3] = {};
    Fl_Box* rotationLabel = nullptr;
    Fl_Float_Input* rotation[3] = {};
    Fl_Box* sizeLabel = nullptr;
    Fl_Float_Input* sizeInput = nullptr;
    Fl_Box* opacityLabel = nullptr;
    Fl_Slider* opacitySlider = nullptr;
    Fl_Box* curvatureLabel = nullptr;
    Fl_Slider* curvatureSlider = nullptr;
    Fl_Box* sideBySideLabel = nullptr;
    Fl_Choice* sideBySideChoice = nullptr;
    // Says that no VR runtime runs; hidden while one does.
    Fl_Box* runtimeNote = nullptr;
    Fl_Button* applyButton = nullptr;
    Fl_Button* closeButton = nullptr;
    Fl_Button* resetButton = nullptr;

    // The tracked device edited here (0 none, 1 HMD, 2 left, 3 right).
    int mode = 1;
    // The values the controls were filled with; a control left alone
    // gives back exactly these on Apply.
    float editedPosition[3] = {};
    float editedRotation[3] = {};  // radians: about Y, Z, X
    float shownSize = 0.0f, shownOpacity = 0.0f, shownCurvature = 0.0f;
    WindowGeometry geometry{-1, -1, -1, -1};

private:
    VRSettingsWindow() = default;
    void make();
    void fillForMode();
    void fill();
};
