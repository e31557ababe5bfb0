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
    static std::atomic<int> percent;            // last bar value, 0..100
    static std::atomic<int> answer;             // -2 pending, 1 yes, else no
    static std::atomic<bool> downloadCancelled; // the progress window was closed
    static std::atomic<bool> awaitingAck;       // the restart notice is on screen
    static std::atomic<bool> restartAcknowledged;  // the player pressed the notice's button
    static std::atomic<bool> updateRunning;     // one self-update at a time
    static std::atomic<bool> guiClosed;         // the GUI loop has ended
    static std::atomic<unsigned> progressToken; // the progress window's, 0 while not held
};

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
