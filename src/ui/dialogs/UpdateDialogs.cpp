/*
 * Shows the boxes and the progress window of the two updates, in handlers that workers queue onto
 * the main thread. What the self-update's worker needs back, such as the answer or the
 * acknowledgement, goes through the atomics in updateExchange. Texts travel as heap strings that
 * the handler takes over, while a database step is packed into the data pointer itself. The token
 * stored when a progress window opens is tested before each later change to it, so the opening
 * step has to be handled first.
 */
#include "ui/dialogs/UpdateDialogs.h"

#include <FL/fl_ask.H>

#include <cstdint>
#include <memory>

#include "core/Log.h"
#include "locale/Locale.h"
#include "telemetry/FMUpdate.h"
#include "ui/MainWindow.h"
#include "ui/MessageBox.h"
#include "ui/ProgressWindow.h"
#include "ui/UiHelpers.h"
#include "ui/dialogs/VehInfoWindow.h"

UpdateExchange updateExchange;

namespace {

// Returns a copy, so the text stays valid even if the table is replaced. An id the table lacks
// gives an empty string.
std::string sectionText(Locale::SectionId section, uint32_t id) {
    const TextTable& table = Locale::text(section);
    auto it = table.find(id);
    return it != table.end() ? it->second : std::string();
}

std::string hint(uint32_t id) { return sectionText(Locale::SecMainWindowHints, id); }

// The update's boxes: centred, titled "Update" when that text is set.
void prepareBox(bool titled) {
    // Position and title are set ahead of the box, so every caller runs this before it shows one.
    centerMessageBox();
    if (!titled) return;
    const std::string title = sectionText(Locale::SecMainWindow, 51);
    if (!title.empty()) setMessageTitle(title.c_str());
}

// Takes ownership of the posted string, which is freed when the handler returns. Null data gives
// an empty pointer, hence the callers' tests.
std::unique_ptr<std::string> takeText(void* data) { return std::unique_ptr<std::string>(static_cast<std::string*>(data)); }

}  // namespace

bool postUpdateText(void (*handler)(void*), const std::string& text) {
    auto* copy = new std::string(text);
    // Once queued, the copy belongs to the handler and must not be touched here. If posting fails,
    // no handler will free it, so it is deleted below.
    if (postToMainThread(handler, copy)) return true;
    delete copy;
    return false;
}

void updateOpenProgress(void*) { updateExchange.progressToken = ProgressWindow::show(); }

void updateShowProgress(void* data) {
    // Taken before the token test, so the string is freed even when the window is no longer held.
    auto text = takeText(data);
    if (!ProgressWindow::holds(updateExchange.progressToken.load())) return;
    ProgressWindow::setBar(0, 100, updateExchange.percent.load());
    ProgressWindow::setText(text ? *text : std::string());
    ProgressWindow::setTitle(sectionText(Locale::SecMainWindow, 51));
}

// Reads the percentage when it runs, not when it was posted: if the worker stores 40 and then 41
// before the first of two queued handlers runs, both show 41.
void updateSetPercent(void*) {
    if (ProgressWindow::holds(updateExchange.progressToken.load()))
        ProgressWindow::setValue(updateExchange.percent.load());
}

void updateAskUser(void* data) {
    auto text = takeText(data);
    prepareBox(true);
    // The buttons count from 0, so fl_yes is 1. Any other result is stored as 0, a no; the answer
    // stays pending until the box returns.
    const int pressed = askChoice(text ? text->c_str() : "", fl_no, fl_yes);
    updateExchange.answer.store(pressed == 1 ? 1 : 0);
}

void updateUpToDate(void*) {
    prepareBox(true);
    showMessage(hint(56).c_str());
}

void updateDownloadFailed(void*) {
    static const char* const text = "ERROR: Update: Failed to download zip file";
    prepareBox(true);
    // Logged before the box, so the log has the failure while the box is still open.
    logPrintf("%s\n", text);
    showMessage(text);
}

void updateRefused(void* data) {
    auto text = takeText(data);
    prepareBox(true);
    showMessage(text ? text->c_str() : "");
}

void updateOpenPage(void* data) {
    auto text = takeText(data);
    if (text) openWebPage(*text);
}

void updateCloseProgress(void*) { ProgressWindow::close(updateExchange.progressToken.load()); }

void updateUnpackFailed(void*) {
    static const char* const text = "ERROR: Update: Unable to unpack Zip file!";
    prepareBox(false);
    logPrintf("%s\n", text);
    showMessage(text);
}

void updateRestartNotice(void*) {
    prepareBox(true);
    // Only the player's press counts: a box closed by the shutdown (or from
    // its title bar) is no acknowledgement.
    updateExchange.restartAcknowledged.store(showMessage(hint(52).c_str()) == 0);
    // Cleared last: a thread that sees awaitingAck go false can already read the final
    // restartAcknowledged.
    updateExchange.awaitingAck.store(false);
}

void updateCloseMainWindow(void*) { MainWindow::close(); }

// ---------------------------------------------------------------------------
// Database update

namespace {

std::string vehicleText(uint32_t id) { return sectionText(Locale::SecVehicleInformationWindow, id); }

// The step and its text id travel in the handler's data pointer.
void runDatabaseStep(void* data) {
    // Undoes the packing of postDatabaseStep(): the step lies above bit 16 and the text id in the
    // low 16 bits. Step value 3 with id 52 travels as 0x30034; the shift gives back 3 and the mask
    // 52. Only Box uses the id.
    const auto packed = reinterpret_cast<uintptr_t>(data);
    const auto step = static_cast<FMOnline::UpdateStep>(packed >> 16);
    const auto id = static_cast<uint32_t>(packed & 0xffff);
    switch (step) {
        case FMOnline::UpdateStep::Title:
            centerMessageBox();
            setMessageTitle(vehicleText(41).c_str());
            break;
        case FMOnline::UpdateStep::Box:
            showMessage(vehicleText(id).c_str());
            break;
        case FMOnline::UpdateStep::Failure: {
            const std::string text = vehicleText(52) + " " + FMOnline::updateFailureText();
            centerMessageBox();
            setMessageTitle(vehicleText(41).c_str());
            showAlert(text.c_str());
            break;
        }
        case FMOnline::UpdateStep::Open:
            // The status text and count are fetched from FMOnline here and in the steps below, so
            // they are those of the moment the step runs, not of its posting.
            updateExchange.databaseProgress = ProgressWindow::openTask(vehicleText(41).c_str(), 0, 3, FMOnline::updateProgressCount(),
                                                        FMOnline::updateStatusText().c_str());
            break;
        case FMOnline::UpdateStep::Label:
            if (ProgressWindow::holds(updateExchange.databaseProgress)) ProgressWindow::setText(FMOnline::updateStatusText());
            break;
        case FMOnline::UpdateStep::LabelAndStep:
            if (!ProgressWindow::holds(updateExchange.databaseProgress)) break;
            ProgressWindow::setText(FMOnline::updateStatusText());
            ProgressWindow::setValue(FMOnline::updateProgressCount());
            break;
        case FMOnline::UpdateStep::Step:
            if (ProgressWindow::holds(updateExchange.databaseProgress)) ProgressWindow::setValue(FMOnline::updateProgressCount());
            break;
        case FMOnline::UpdateStep::Close:
            ProgressWindow::close(updateExchange.databaseProgress);
            // Zero means that no window is held, so the token of a closed one is not kept for
            // later steps.
            updateExchange.databaseProgress = 0;
            break;
        case FMOnline::UpdateStep::Reset:
            if (VehInfoWindow::built()) VehInfoWindow::reset();
            break;
        case FMOnline::UpdateStep::Refresh:
            if (VehInfoWindow::built()) VehInfoWindow::refreshDatabase();
            break;
    }
}

}  // namespace

void postDatabaseStep(FMOnline::UpdateStep step, int32_t textId) {
    // The mask keeps a negative id from spilling into the step: -1 becomes 0xffff. Nothing is
    // allocated, so a post that fails leaks nothing.
    const uintptr_t packed = (static_cast<uintptr_t>(step) << 16) | (static_cast<uintptr_t>(textId) & 0xffff);
    postToMainThread(runDatabaseStep, reinterpret_cast<void*>(packed));
}
