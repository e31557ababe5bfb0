/*
 * Runs a single progress window and tells the tasks that use it apart by token. openTask fills the
 * bar, text and title and calls show, which issues a new token and records it as the owner. close
 * acts only while holds confirms the caller's token, and onClose, run when the user closes the
 * window, resets the owner so that holds turns false for the task. Until ui is set, no token is
 * given out.
 */
#include "ui/ProgressWindow.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Progress.H>

#include "core/Log.h"
#include "ui/MainWindow.h"
#include "ui/MainWindowUI.h"

MainWindowUI* ProgressWindow::ui = nullptr;
WindowGeometry ProgressWindow::geometry;
std::string ProgressWindow::title;
std::atomic<bool> ProgressWindow::open{false};

namespace {
// The status label keeps only a pointer, so its text has to live here.
std::string statusText;
// Token of the task that holds the window, 0 when none.
std::atomic<unsigned> owner{0};
unsigned lastToken = 0;  // main thread
}  // namespace

unsigned ProgressWindow::show() {
    if (!ui || !ui->progressWindow || ui->progressWindow->visible()) return 0;
    Fl_Double_Window* window = ui->progressWindow;
    window->callback(onClose);
    // Taken before the window is shown, so it names another window; with none visible, there is
    // nothing to be modal over.
    Fl_Window* reference = Fl::first_window();
    if (reference && reference->visible()) {
        window->set_modal();
    } else {
        window->clear_modal_states();
    }
    showDialog(window, geometry, reference);
    window->copy_label(title.c_str());
    // 0 means no task, so the counter skips it when it wraps round.
    if (++lastToken == 0) lastToken = 1;
    owner.store(lastToken);
    open.exchange(true);
    return lastToken;
}

void ProgressWindow::onClose(Fl_Widget*, void*) {
    if (ui && ui->progressWindow) ui->progressWindow->hide();
    owner.store(0);
    open.exchange(false);
    logPrintf("INFO: ProgressWindow: Shutdown!\n");
}

void ProgressWindow::close(unsigned token) {
    // A late close from an earlier task carries an old token and must not hide the window of the
    // current one.
    if (!holds(token) || !ui || !ui->progressWindow) return;
    ui->progressWindow->hide();
    logPrintf("INFO: ProgressWindow: Closed!\n");
    owner.store(0);
    open.exchange(false);
}

bool ProgressWindow::holds(unsigned token) {
    return token != 0 && owner.load() == token;
}

void ProgressWindow::setTitle(const std::string& text) {
    title = text;
    if (ui && ui->progressWindow) ui->progressWindow->copy_label(title.c_str());
}

void ProgressWindow::setText(const std::string& text) {
    statusText = text;
    if (ui && ui->progressStatus) {
        ui->progressStatus->label(statusText.c_str());
        ui->progressStatus->redraw();
    }
}

void ProgressWindow::setBar(int minimum, int maximum, int value) {
    if (!ui || !ui->progressBar) return;
    ui->progressBar->minimum(static_cast<float>(minimum));
    ui->progressBar->maximum(static_cast<float>(maximum));
    setValue(value);
}

void ProgressWindow::setValue(int value) {
    if (!ui || !ui->progressBar) return;
    ui->progressBar->value(static_cast<float>(value));
    ui->progressBar->redraw();
}

unsigned ProgressWindow::openTask(const char* windowTitle, int minimum, int maximum, int value, const char* text) {
    // Checked before anything is set, so a refused task does not overwrite the display of the
    // running one.
    if (!ui || !ui->progressWindow || ui->progressWindow->visible()) return 0;
    setBar(minimum, maximum, value);
    setText(text ? text : "");
    setTitle(windowTitle ? windowTitle : "");
    return show();
}

int progressPercent(uint64_t received, uint64_t total, int lastPercent) {
    if (total == 0) return lastPercent < 0 ? 0 : (lastPercent > 100 ? 100 : lastPercent);
    if (received >= total) return 100;
    // 50 of 200 gives 25; fractions are cut, so 100 appears only when all has arrived.
    return static_cast<int>(received * 100 / total);
}
