#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

// The alert-sound table. No audio output exists yet: entries are kept so
// that profiles round-trip their sounds and repeat settings; nothing plays.
namespace Sound {

inline constexpr uint32_t kNoSound = 0xFFFFFFFFu;

enum Kind : int32_t { KindNone = 0, Builtin = 1, Local = 2, External = 3 };

// Play-queue modes of an alert range.
enum QueueMode : int32_t { QueueDirect = 0, QueueLow = 1, QueueNormal = 2, QueueHigh = 3 };
inline constexpr size_t kPlayQueueMax = 16;

// A loaded playable sound; empty until an audio device exists.
struct SoundData {};

struct Entry {
    std::shared_ptr<SoundData> sound;
    int32_t lastCycle = -1;
    uint32_t id = kNoSound;
    int32_t kind = External;
    uint32_t volume = 100;
    bool repeat = true;
    bool playing = false;
    bool releaseLoop = false;
    bool queued = false;
    uint8_t repeatInterval = 0;
    uint8_t countdown = 0;
    std::string file;
    std::string name;
    const unsigned char* builtinData = nullptr;
    uint32_t builtinSize = 0;

    Entry() = default;
    Entry(uint32_t id, std::string file, std::string name, int32_t kind);
    Entry(uint32_t id, std::string file, const unsigned char* data, uint32_t size, std::string name,
          int32_t kind);

    // Repeat interval in alert ticks (0 = seamless loop); clears the countdown.
    void setRepeatInterval(uint8_t n);
    // The entry's item in the sound list.
    std::string getPath() const;
};

extern std::unordered_map<uint32_t, Entry> sounds;
extern std::deque<uint32_t> playQueue;

// All calls below expect globalMutex held by the caller.
void loadSoundsFolder(const std::string& folder);
void init();
void clearAll();
void reloadAll();
// Adds an entry for a stored sound name; kNoSound when it cannot be added.
uint32_t addSoundFile(std::string_view name);
// The name a profile stores; empty for an unknown id.
std::string getSoundName(uint32_t id);
// The entry of id, created with the defaults when absent.
Entry& getEntry(uint32_t id);
uint32_t removeSound(uint32_t id);
void stopThread();
// Stops every playing sound.
void stopAll();
void shutdown();

}  // namespace Sound
