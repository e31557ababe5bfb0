#include "ui/MainWindow.h"

namespace {
bool closeWithGame = false;
std::string profileName;
bool profileModified = false;
}  // namespace

bool MainWindow::exists() { return false; }
bool MainWindow::closeWithGameRequested() { return closeWithGame; }
void MainWindow::requestCloseWithGame() { closeWithGame = true; }

void MainWindow::setProfileName(const std::string& name, bool modified) {
    profileName = name;
    profileModified = modified;
}

// Only acts on a built window.
void MainWindow::resetProfile() {}
void MainWindow::rebuildIndicatorTree() {}
void MainWindow::updateProfileList() {}
void MainWindow::updateTexts() {}
const std::string& MainWindow::shownProfileName() { return profileName; }
bool MainWindow::shownModified() { return profileModified; }
