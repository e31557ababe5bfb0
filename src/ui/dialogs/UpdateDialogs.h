#pragma once
// Main-thread handlers of the self-update and the flight-model database
// update. The workers post them (postToMainThread) and never touch widgets.
#include <atomic>
#include <cstdint>
#include <string>

#include "telemetry/FMUpdate.h"

// State shared by the self-update thread and its handlers. Texts travel with
// the posted handler, so a worker never writes a text a handler reads.
struct UpdateExchange {
    std::atomic<int> percent{0};               // last bar value, 0..100
    std::atomic<int> answer{-2};               // -2 pending, 1 yes, else no
    std::atomic<bool> downloadCancelled{false};  // the progress window was closed
    std::atomic<bool> awaitingAck{false};      // the restart notice is on screen
    std::atomic<bool> restartAcknowledged{false};  // the player pressed the notice's button
    std::atomic<bool> updateRunning{false};    // one self-update at a time
    std::atomic<bool> guiClosed{false};        // the GUI loop has ended
    std::atomic<unsigned> progressToken{0};    // the progress window's, 0 while not held
    // The database update's progress window token (main thread); 0 when
    // another task had the window, then the update shows no progress.
    unsigned databaseProgress = 0;
};
extern UpdateExchange updateExchange;

// Handlers; `text` ones take a heap std::string (postUpdateText) and free it.
void updateOpenProgress(void* = nullptr);
void updateShowProgress(void* text);
void updateSetPercent(void* = nullptr);
void updateAskUser(void* text);
void updateUpToDate(void* = nullptr);
void updateDownloadFailed(void* = nullptr);
void updateRefused(void* text);
// Opens the release page (data: the address as a new std::string).
void updateOpenPage(void* text);
void updateCloseProgress(void* = nullptr);
void updateUnpackFailed(void* = nullptr);
void updateRestartNotice(void* = nullptr);
void updateCloseMainWindow(void* = nullptr);

// Posts a text handler with its own copy of text.
bool postUpdateText(void (*handler)(void*), const std::string& text);

// Queues a database update's display step onto the main thread (any thread).
void postDatabaseStep(FMOnline::UpdateStep step, int32_t textId);
