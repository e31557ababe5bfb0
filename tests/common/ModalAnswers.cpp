// Modal boxes and file dialogs of a test program answered from the file
// $VORKA_TEST_ANSWERS, one line per question: "box N" (button N; -1 closes
// the box), "file PATH", "cancel", "show" (the box itself, or the toolkit's
// own file chooser, comes up for the test to answer). Each question is also written to
// standard error. Linked as an object, so it stands in for the program's own
// answers (src/ui/ModalAnswers.cpp).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "TestSupport.h"
#include "ui/FileDialog.h"
#include "ui/MessageBox.h"

namespace {

// Lines used of the answer file named by answersPath; another file starts afresh.
std::string answersPath;
size_t answersTaken = 0;

// The next unused answer line; empty when none is queued.
std::string nextAnswer() {
    const char* path = std::getenv("VORKA_TEST_ANSWERS");
    if (!path) return {};
    if (answersPath != path) {
        answersPath = path;
        answersTaken = 0;
    }
    const std::string text = testsupport::readText(path);
    size_t pos = 0;
    for (size_t i = 0; i < answersTaken && pos < text.size(); ++i) {
        const size_t end = text.find('\n', pos);
        pos = end == std::string::npos ? text.size() : end + 1;
    }
    if (pos >= text.size()) return {};
    const size_t end = text.find('\n', pos);
    ++answersTaken;
    return text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
}

}  // namespace

int runMessageBox(MessageBoxKind kind, const char* title, const char* text, const char* const buttons[3]) {
    std::fprintf(stderr, "TEST-BOX: %s | %s\n", title ? title : "", text ? text : "");
    const std::string answer = nextAnswer();
    if (answer.rfind("box ", 0) == 0) return std::atoi(answer.c_str() + 4);
    if (answer == "show") return showMessageWindow(kind, title, text, buttons);
    std::fprintf(stderr, "TEST-UNANSWERED\n");
    return kind == MessageBoxKind::Choice ? -1 : 0;
}

int runFileDialog(FileDialog& dialog) {
    std::fprintf(stderr, "TEST-FILE: %s | %s | %s\n", dialog.title.c_str(), dialog.folder.c_str(),
                 dialog.path.c_str());
    const std::string answer = nextAnswer();
    if (answer.rfind("file ", 0) == 0) {
        dialog.path = answer.substr(5);
        return 0;
    }
    if (answer == "show") return dialog.show();
    if (answer.empty()) std::fprintf(stderr, "TEST-UNANSWERED\n");
    return 1;
}

