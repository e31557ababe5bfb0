#include "ui/FileDialog.h"
#include "ui/MessageBox.h"

// Where the program's modal boxes get their answers: from the user. Kept in
// a file of its own so the test build can link scripted answers instead.
int runMessageBox(MessageBoxKind kind, const char* title, const char* text, const char* const buttons[3]) {
    return showMessageWindow(kind, title, text, buttons);
}

int runFileDialog(FileDialog& dialog) { return dialog.show(); }
