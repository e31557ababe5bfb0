// The profile bar under the tree: the profile choice with its "*" mark,
// save, save as and open.
#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/fl_ask.H>

#include <filesystem>
#include <mutex>
#include <string>

#include "core/AppState.h"
#include "core/Files.h"
#include "core/Log.h"
#include "locale/BoxTexts.h"
#include "locale/Locale.h"
#include "profiles/Config.h"
#include "profiles/Profiles.h"
#include "settings/Settings.h"
#include "settings/SettingsDoor.h"
#include "vehicle/Vehicle.h"
#include "ui/FileDialog.h"
#include "ui/MainWindow.h"
#include "ui/MainWindowParts.h"
#include "ui/MainWindowUI.h"
#include "ui/MessageBox.h"
#include "ui/ProfileBar.h"

namespace {

Fl_Choice* choiceWidget() { return MainWindow::ui ? MainWindow::ui->profileChoice : nullptr; }

// size() counts the terminating entry as well, hence the minus one; a choice with no menu yet
// gives 0.
int itemCount(const Fl_Choice* choice) { return choice->size() > 0 ? choice->size() - 1 : 0; }

// The index is not checked here: callers keep it below itemCount or take it from the widget's own
// value.
const char* itemText(const Fl_Choice* choice, int index) {
    const char* text = choice->menu()[index].label();
    return text ? text : "";
}

int appendItem(Fl_Choice* choice, const std::string& text) {
    // The text is set raw afterwards, so '/', '&' and '_' stay as typed.
    const int index = choice->add("x");
    choice->replace(index, text.c_str());
    return index;
}

// Matches the entry that stands for a profile without a name: empty, or a lone star once it is
// modified.
bool isPlaceholder(const char* text) { return text[0] == 0 || (text[0] == '*' && text[1] == 0); }

void refuseMainConfiguration(const std::string& path) {
    logPrintf("WARNING: CFG: The main configuration cannot be a profile: %s\n", path.c_str());
    const TextTable& hints = Locale::text(Locale::SecMainWindowHints);
    const auto it = hints.find(90);
    centerMessageBox();
    showAlert(it != hints.end() ? it->second.c_str() : "The main configuration cannot be a profile.");
}

void reportSaveFailure(const std::string& path) {
    logPrintf("ERROR: CFG: Profile not saved: %s\n", path.c_str());
    const std::string text = Locale::boxFill(Locale::boxText(Locale::Box::ProfileNotSaved), {path});
    centerMessageBox();
    setMessageTitle(Locale::boxText(Locale::Box::ErrorTitle));
    showAlert(text.c_str());
}

// Maps a list name to its file, so "Truck" becomes Truck.cfg inside profilesDir.
std::string profileFileFor(const std::string& name) { return profilesDir + "/" + name + ".cfg"; }

// Save as; true when the profile was written.
bool saveProfileAs() {
    // The vehicle record is published; the profile name is written on this
    // thread only.
    const auto view = Vehicle::view();
    // A reference into the record, valid only while view holds it.
    const std::string& vehicle = view->typeName;
    // The proposed name is the vehicle's type, else the current profile's name, else "Profile".
    std::string proposed = !vehicle.empty()                 ? vehicle
                           : !settings().profile_name.empty() ? settings().profile_name
                                                            : std::string("Profile");
    // A slash would turn the name into a subdirectory path, so "a/b" is proposed as "a_b".
    for (char& c : proposed)
        if (c == '/') c = '_';
    if (isMainConfiguration(profileFileFor(proposed))) proposed = "Profile";
    std::string path;
    // Asks again until the path is not the main configuration; cancelling the dialog is the only
    // way out without writing. The check comes after the extension is added, so it sees the path
    // that would be written: "run" is tested as "run.cfg".
    while (true) {
        FileDialog dialog =
            makeFileDialog(1, Locale::text(Locale::SecMainWindow).at(61), "Cfg\t*.cfg", profilesDir, proposed);
        if (runFileDialog(dialog) != 0) return false;
        path = dialog.path;
        if (path.find(".cfg") == std::string::npos) path += ".cfg";
        if (!isMainConfiguration(path)) break;
        refuseMainConfiguration(path);
    }
    const bool written = writeCfg(path.c_str(), true);
    listProfileFiles(profileFiles);
    // The rebuild forgets the selection and the shown name, so for a named profile the
    // setProfileName call that follows cannot return early and selects the entry again. Both run
    // even when the write failed.
    MainWindow::updateProfileList();
    MainWindow::setProfileName(settings().profile_name, settings().modified);
    if (!written) reportSaveFailure(path);
    return written;
}

void onSave(Fl_Widget*, void*) {
    // The profile name is written on this thread only.
    const std::string name = settings().profile_name;
    // Alt with a named profile writes straight to that profile's file; anything else goes through
    // the save dialog.
    if (Fl::event_state(FL_ALT) && !name.empty()) {
        const std::string path = profileFileFor(name);
        const bool written = writeCfg(path.c_str(), true);
        if (written) {
            std::lock_guard state(profileStateMutex);
            appliedProfile = path;
        }
        MainWindow::setProfileName(settings().profile_name, settings().modified);
        if (!written) reportSaveFailure(path);
        return;
    }
    saveProfileAs();
}

// Offers to save the current profile first, and stops if a wanted save did not happen.
void onOpen(Fl_Widget*, void*) {
    if (!saveProfile()) return;
    FileDialog dialog = makeFileDialog(0, Locale::text(Locale::SecMainWindow).at(60), "Cfg\t*.cfg", profilesDir);
    if (runFileDialog(dialog) != 0) return;
    const std::string path = dialog.path;
    if (isMainConfiguration(path)) {
        refuseMainConfiguration(path);
        return;
    }
    const std::string mainPath = mainConfigPath();
    bool mainInForce;
    {
        // The lock covers only the comparison and is released before CFG::save runs.
        std::lock_guard state(profileStateMutex);
        mainInForce = appliedProfile == mainPath;
    }
    // When the main configuration is the one applied, it is saved before the opened file replaces
    // the settings.
    if (mainInForce) CFG::save();
    if (!isRegularFile(path)) {
        logPrintf("ERROR: CFG: %s : Failed to load\n", path.c_str());
        return;
    }
    const CfgFile file = readCfgFile(path.c_str());
    // Each step takes the locks it needs (applyCfg and the tree's rebuild).
    applyCfg(file, true);
    profileChanged = true;
    MainWindow::updateProfileList();
    MainWindow::resetProfile();
}

void onProfileChosen(Fl_Widget* w, void*) {
    auto* choice = static_cast<Fl_Choice*>(w);
    const int chosen = choice->value();
    // Choosing the entry already selected does nothing, and -1 means the widget has no selection.
    if (chosen == MainWindow::selectedIndex || chosen < 0) return;
    // The name is copied out before saveProfile, which may go through save as and rebuild the
    // list, leaving the index and the item text stale. The mark is dropped on the way: "*Truck"
    // gives "Truck".
    std::string name;
    for (const char* c = itemText(choice, chosen); *c; ++c)
        if (*c != '*') name += *c;
    if (!saveProfile()) {
        // Nothing was lost: stay on the profile that could not be saved.
        if (MainWindow::selectedIndex >= 0 && MainWindow::selectedIndex < itemCount(choice))
            choice->value(MainWindow::selectedIndex);
        return;
    }
    {
        settingsdoor::setChanged(false);
        const std::string previous = settings().profile_name;
        // setProfileName rewrites only the entry it selects, so the old profile's star has to be
        // removed here, before the name changes.
        MainWindow::setProfileName(previous, false);
        if (!previous.empty()) {
            // A profile without a file was in the list only because setProfileName added it;
            // rebuilding from the files drops it.
            if (!fileExists(profileFileFor(previous))) MainWindow::updateProfileList();
        } else if (itemCount(choice) > 0 && isPlaceholder(itemText(choice, 0))) {
            // Removing entry 0 moves the others down by one, so the remembered index is no longer
            // valid.
            choice->remove(0);
            MainWindow::selectedIndex = -1;
            choice->redraw();
        }
    }
    CFG::loadProfile(profileFileFor(name));
}

}  // namespace

bool isMainConfiguration(const std::string& path) {
    std::error_code ec1, ec2;
    // weakly_canonical resolves links in the part of the path that exists, so a file not yet
    // written can be compared too. If either path fails to resolve, the comparison is by text
    // alone, after "." and ".." are folded.
    const auto a = std::filesystem::weakly_canonical(std::filesystem::path(path), ec1);
    const auto b = std::filesystem::weakly_canonical(std::filesystem::path(mainConfigPath()), ec2);
    if (ec1 || ec2) return std::filesystem::path(path).lexically_normal() == std::filesystem::path(mainConfigPath()).lexically_normal();
    return a == b;
}

bool saveProfile() {
    if (!settings().modified) return true;
    centerMessageBox();
    const int answer = askChoice(Locale::text(Locale::SecMainWindowHints).at(34).c_str(), fl_no, fl_yes);
    // No is button 0 and Yes is button 1. No and a closed box (-1) both let the caller go on
    // without saving.
    if (answer != 1) return true;
    // The profile's name and path are written on this thread only.
    const std::string name = settings().profile_name;
    std::string path = settings().profile_path;
    // A profile without a name has no file to write to, so the user picks one.
    if (name.empty()) return saveProfileAs();
    if (path.empty()) path = profileFileFor(name);
    const bool written = writeCfg(path.c_str(), true);
    // The changed flag and the star are cleared only after a successful write; a failed one leaves
    // the profile marked as modified.
    if (written) {
        settingsdoor::setChanged(false);
        MainWindow::setProfileName(settings().profile_name, false);
    }
    if (!written) reportSaveFailure(path);
    return written;
}

void wireProfileBar(MainWindowUI& ui) {
    ui.profileChoice->callback(onProfileChosen);
    ui.saveButton->callback(onSave);
    ui.openButton->callback(onOpen);
}

// Leaves nothing selected: a setProfileName call has to follow to show the current profile.
void MainWindow::updateProfileList() {
    Fl_Choice* choice = choiceWidget();
    if (!choice) return;
    choice->clear();
    std::vector<std::string> files;
    listProfileFiles(files);
    for (const std::string& file : files) appendItem(choice, getFileStem(file));
    shownName.clear();
    shownMark = false;
    selectedIndex = -1;
    if (choice->visible_r()) choice->redraw();
}

// Finds the entry by its plain name, then by its starred one, since it may carry either from the
// last call. For "Truck" becoming modified, the entry "Truck" is found and rewritten as "*Truck";
// when saved, the second search finds it and takes the star off. A name not in the list is
// appended.
void MainWindow::setProfileName(const std::string& name, bool modified) {
    if (name == shownName && modified == shownMark) return;
    Fl_Choice* choice = choiceWidget();
    if (!choice) return;
    const std::string starred = "*" + name;
    int index = -1;
    const int count = itemCount(choice);
    if (!name.empty()) {
        for (int i = 0; i < count && index < 0; ++i)
            if (name == itemText(choice, i)) index = i;
        for (int i = 0; i < count && index < 0; ++i)
            if (starred == itemText(choice, i)) index = i;
    } else if (count > 0 && isPlaceholder(itemText(choice, 0))) {
        index = 0;
    } else {
        index = appendItem(choice, "");
    }
    const std::string& text = modified ? starred : name;
    if (index >= 0)
        choice->replace(index, text.c_str());
    else
        index = appendItem(choice, text);
    selectedIndex = index;
    shownName = name;
    shownMark = modified;
    choice->value(index);
    choice->redraw();
}
