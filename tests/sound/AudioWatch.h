/*
 * A background thread polls a growing file of raw audio and splits it into loud and silent
 * stretches, while a test asks for the result from its own thread. The thread starts in the
 * constructor and alone touches the file until the destructor has joined it. Frame count, onset
 * times and runs cross between the threads under one mutex. The getters return copies, so a caller
 * never refers into data that is still changing.
 */
#pragma once
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace soundtest {

// Follows the disk driver's output file (float32 stereo): notes when sound
// starts, as seen from this process, and keeps every non-silent run.
class AudioWatch {
public:
    struct Run {
        size_t start;
        size_t frames;
    };

    explicit AudioWatch(std::string path) : path_(std::move(path)), thread_([this] { loop(); }) {}
    ~AudioWatch() {
        // The loop must have ended before the file is closed, as it may be inside fread.
        stop_ = true;
        thread_.join();
        if (file_) std::fclose(file_);
    }

    std::vector<std::chrono::steady_clock::time_point> onsets() {
        std::lock_guard lock(mutex_);
        return onsets_;
    }
    std::vector<Run> runs() {
        std::lock_guard lock(mutex_);
        auto out = runs_;
        // A run still sounding is reported with its length so far: started at frame 100 with 250
        // frames read, it gives {100, 150}.
        if (inRun_) out.push_back({runStart_, frame_ - runStart_});
        return out;
    }
    bool sounding() {
        std::lock_guard lock(mutex_);
        return inRun_;
    }
    size_t frames() {
        std::lock_guard lock(mutex_);
        return frame_;
    }

private:
    void loop() {
        float buf[2 * 1024];
        while (!stop_) {
            if (!file_) file_ = std::fopen(path_.c_str(), "rb");
            size_t got = file_ ? std::fread(buf, sizeof(float) * 2, 1024, file_) : 0;
            if (got == 0) {
                // End of file is sticky on a stream; clearing it lets the next fread see what was
                // appended since.
                if (file_) std::clearerr(file_);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            // One time serves the whole block of up to 1024 frames, so onsets within a block share
            // it.
            const auto now = std::chrono::steady_clock::now();
            std::lock_guard lock(mutex_);
            for (size_t i = 0; i < got; ++i, ++frame_) {
                const bool loud = std::fabs(buf[2 * i]) > 1e-4f || std::fabs(buf[2 * i + 1]) > 1e-4f;
                if (loud && !inRun_) {
                    inRun_ = true;
                    runStart_ = frame_;
                    onsets_.push_back(now);
                } else if (!loud && inRun_) {
                    inRun_ = false;
                    runs_.push_back({runStart_, frame_ - runStart_});
                }
            }
        }
    }

    std::string path_;
    std::FILE* file_ = nullptr;
    std::mutex mutex_;
    std::vector<std::chrono::steady_clock::time_point> onsets_;
    std::vector<Run> runs_;
    bool inRun_ = false;
    size_t runStart_ = 0;
    size_t frame_ = 0;
    std::atomic<bool> stop_{false};
    // Declared last: members are built in this order, and loop() uses the others at once.
    std::thread thread_;
};

}  // namespace soundtest
