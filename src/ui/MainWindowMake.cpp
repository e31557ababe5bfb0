// Builds the main window and the Welcome, progress, State and About windows
// with their fixed geometry and English builder labels.
#include <FL/Fl_Box.H>
#include <FL/Fl_Browser.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Menu_Button.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Select_Browser.H>

#include "ui/MainWindowUI.h"
#include "ui/MainWindowParts.h"
#include "ui/Widgets.h"

// The one instance. Its pointers are null until make() runs and stay valid after the window
// closes, unlike MainWindow::ui, which is set only from show() to the close.
MainWindowUI mainWindowUI;

namespace {
// The new button joins whichever FLTK group is open at the call, so where it is called decides the
// parent.
Fl_Button* iconButton(int x, int y, const char* label) {
    auto* b = new Fl_Button(x, y, 25, 25, label);
    b->align(FL_ALIGN_INSIDE | FL_ALIGN_CENTER | FL_ALIGN_IMAGE_BACKDROP);
    return b;
}

}  // namespace

// In FLTK a window or group becomes the current parent when constructed, and widgets created next
// join it until its end(). The order of the lines therefore builds the hierarchy, and a missing
// end() would put the next window inside the previous one. Nothing is shown here; show() wires the
// callbacks and places the main window.
void MainWindowUI::make() {
    // No link buttons: the program has no web site to point to.
    welcomeWindow = new Fl_Double_Window(400, 230, "Welcome");
    welcomeWindow->user_data(this);
    welcomeText = new Fl_Box(5, 4, 390, 188, "label");
    welcomeText->labelfont(FL_HELVETICA_BOLD);
    welcomeText->labelsize(13);
    welcomeText->align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
    // Has no label until updateTexts sets one.
    welcomeOk = new Fl_Button(305, 198, 85, 25);
    welcomeOk->callback([](Fl_Widget* w, void*) { w->window()->hide(); });
    welcomeWindow->set_modal();
    welcomeWindow->end();

    progressWindow = new Fl_Double_Window(300, 85);
    progressWindow->user_data(this);
    progressStatus = new Fl_Box(5, 15, 290, 25, "STATUS");
    progressBar = new Fl_Progress(15, 50, 270, 24);
    progressBar->align(FL_ALIGN_CENTER | FL_ALIGN_INSIDE);
    progressBar->label("");
    progressWindow->set_modal();
    progressWindow->end();

    stateWindow = new Fl_Double_Window(342, 362, "State");
    stateWindow->user_data(this);
    stateMenu = new Fl_Menu_Bar(0, 0, 342, 20);
    // FLTK uses the item array in place without copying it, so it must live as long as the menu.
    // The same holds for treeMenu below.
    stateMenu->menu(stateMenuItems());
    stateList = new Fl_Select_Browser(0, 20, 342, 345);
    // The list takes all extra height, and the menu bar keeps its own.
    stateWindow->resizable(stateList);
    stateWindow->end();

    aboutWindow = new Fl_Double_Window(345, 370, "About VORKA");
    aboutWindow->user_data(this);
    aboutTitle = new Fl_Box(5, 5, 335, 25, "VORKA");
    aboutTitle->labelfont(FL_HELVETICA_BOLD);
    aboutTitle->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    aboutVersion = new Fl_Box(5, 25, 335, 25, "ver.");
    aboutVersion->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    aboutInfo[0] = new Fl_Box(5, 50, 335, 25, "A");
    aboutInfo[1] = new Fl_Box(5, 75, 145, 25, "A");
    aboutInfo[2] = new Fl_Box(5, 100, 335, 25, "A");
    for (Fl_Box* b : aboutInfo) b->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    aboutSupporters = new Fl_Browser(5, 125, 335, 240, "Supporters:");
    aboutSupporters->align(FL_ALIGN_TOP_LEFT);
    // Keeps the label text on the widget but stops FLTK from drawing it.
    aboutSupporters->labeltype(FL_NO_LABEL);
    aboutWindow->set_modal();
    aboutWindow->end();

    mainWindow = new CustomEventWindow(355, 455, "VORKA");
    mainWindow->user_data(this);
    // Created before the hint box, since FLTK draws siblings in order of creation and the later
    // one lies on top.
    tree = new IndcDragTree(5, 5, 315, 415);
    // Over the tree's foot, shown only while a ground vehicle's data is off.
    groundHint = new OwnerPlacedBox(8, 355, 309, 62);
    groundHint->box(FL_BORDER_BOX);
    groundHint->color(FL_BACKGROUND2_COLOR);
    groundHint->labelcolor(FL_FOREGROUND_COLOR);
    groundHint->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT | FL_ALIGN_WRAP);
    groundHint->hide();
    buttonColumn = new Fl_Group(325, 5, 25, 417);
    addButton = iconButton(325, 5, "AD");
    deleteButton = iconButton(325, 35, "DL");
    upButton = iconButton(325, 70, "UP");
    downButton = iconButton(325, 100, "DW");
    settingsButton = iconButton(325, 135, "ST");
    resetButton = iconButton(325, 165, "RS");
    aboutButton = iconButton(325, 200, "i");
    toolButtons = new Fl_Group(325, 275, 25, 145);
    vrButton = new Fl_Button(325, 275, 25, 25, "VR");
    vrButton->labelfont(FL_HELVETICA_BOLD);
    // FLTK groups do not close gaps, so the buttons below keep their places whether this one is
    // shown or not.
    vrButton->hide();
    plotButton = iconButton(325, 305, "PL");
    vehicleButton = iconButton(325, 335, "VH");
    battleLogButton = iconButton(325, 365, "BL");
    chatButton = iconButton(325, 395, "GC");
    // Makes buttonColumn the current group again, so the spacer below becomes a child of the
    // column and can be its resizable.
    toolButtons->end();
    {
        // Takes the column's extra height, so the buttons keep their places.
        auto* spacer = new Fl_Box(325, 420, 25, 2);
        spacer->box(FL_NO_BOX);
        buttonColumn->resizable(spacer);
    }
    buttonColumn->end();
    profileBar = new Fl_Group(5, 425, 345, 25);
    profileChoice = new Fl_Choice(5, 425, 255, 25);
    saveButton = iconButton(265, 425, "SV");
    openButton = iconButton(295, 425, "OP");
    // Extra width goes to the choice: with the window 100 pixels wider, it grows from 255 to 355
    // and the two buttons move right by 100.
    profileBar->resizable(profileChoice);
    profileBar->end();
    // Lies outside the window's area, so it is never seen, but it must not be hidden: FLTK offers
    // shortcuts only to visible widgets. show() gives this one F2 and the next F9.
    stateShortcut = new Fl_Button(-100, -100, 10, 10, "button");
    reloadShortcut = new Fl_Button(-100, -100, 10, 10, "button");
    treeMenu = new Fl_Menu_Button(5, 400, 1, 1, "RMB on list");
    treeMenu->menu(treeMenuItems());
    // Hidden, so it cannot be clicked itself; its items appear only when code pops the menu up.
    treeMenu->hide();
    // The tree takes the growth both ways, while the button column keeps its width and the profile
    // bar its height.
    mainWindow->resizable(tree);
    mainWindow->size_range(355, 460);
    mainWindow->withoutMaximize = true;
    mainWindow->end();
}
