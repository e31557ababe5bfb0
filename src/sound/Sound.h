#pragma once
// Alert sounds: the sound table and sound list, the audio device, and the
// alert-sound worker with its play queue. Every call takes the table's lock
// itself; a caller holds it only while it uses an Entry of the table.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <forward_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/Lock.h"
#include "indicators/ActiveAlert.h"

struct Mix_Chunk;

namespace settingsdoor {
class Watch;
}

namespace Sound {

inline constexpr uint32_t kNoSound = 0xFFFFFFFFu;

enum Kind : int32_t { KindNone = 0, Builtin = 1, Local = 2, External = 3 };

// Play mode of an alert range.
enum PlayMode : int32_t { Immediate = 0, Low = 1, Normal = 2, High = 3 };
// A non-immediate sound is not taken while the queue holds more ids.
inline constexpr size_t kQueueLimit = 15;
// Alert sounds are seconds long: a larger file, or a longer sound, is refused
// before it is decoded. A WAV file whose length cannot be read before
// decoding is cut to kMaxSoundSeconds; another such file is refused.
inline constexpr uint64_t kMaxSoundFileBytes = 8u << 20;
inline constexpr double kMaxSoundSeconds = 60.0;
// All decoded sounds together; a sound that would pass it is refused.
inline constexpr uint64_t kMaxDecodedBytes = 128u << 20;

// Bytes of decoded audio held now (every file or built-in sound once).
uint64_t decodedBytes();

// One loaded playable sound of an entry, played on a mixer channel of its
// own; the channel-finished notice (audio thread) reads the atomics. Entries
// naming the same file share one decoded chunk.
struct SoundData {
    std::shared_ptr<Mix_Chunk> chunk;
    std::atomic<int> channel{-1};   // -1: not sounding
    std::atomic<bool> loop{false};  // start another pass when this one ends
    SoundData() = default;
    SoundData(const SoundData&) = delete;
    SoundData& operator=(const SoundData&) = delete;
    ~SoundData();
};

struct Entry {
    std::shared_ptr<SoundData> sound;
    int32_t lastCycle = -1;  // worker cycle of the last evaluation; -1 none
    uint32_t id = kNoSound;
    int32_t kind = External;
    uint32_t volume = 100;
    bool repeat = true;
    bool playing = false;
    bool releaseLoop = false;
    bool queued = false;
    uint8_t repeatInterval = 0;  // worker cycles between passes; 0 seamless loop
    uint8_t countdown = 0;
    std::string file;
    std::string name;
    const unsigned char* builtinData = nullptr;
    uint32_t builtinSize = 0;
    uint64_t loadTicket = 0;  // a load asked for and not yet done; 0 none
    bool loadTaken = false;   // a loader is decoding for loadTicket

    Entry() = default;
    Entry(uint32_t id, std::string file, std::string name, int32_t kind);
    Entry(uint32_t id, std::string file, const unsigned char* data, uint32_t size, std::string name,
          int32_t kind);

    // The entry's item in the sound list.
    std::string getPath() const;
    // Where the audio is read from: the base folder is put before Local files.
    std::string fullPath() const;

    // Drops what was loaded and asks for a load, which loadPending does.
    void requestLoad();
    // requestLoad and loadPending at once; true when loaded. Called without
    // the table lock.
    bool load();
    void unload();
    void removeFromQueue();

    // Playback; each does nothing (or answers false) while nothing is loaded.
    void play();
    void stop();
    bool isLoaded() const { return sound != nullptr; }
    bool isPlaying() const { return sound && playing; }
    bool isIdle() const { return sound && !playing; }
    bool isAtEnd() const;
    bool isLooping() const;
    void setLooping(bool on);

    void setVolume(uint32_t percent);
    // Interval in worker cycles (stored modulo 256); stops the sound.
    void setRepeatInterval(uint32_t n);
    bool shouldPlay(int32_t cycle);
    void update();
};

// Guards the sound table, play queue, sound list and every entry's playback.
// Its rank is LockRank::SoundTable; while it is
// held only the audio device's lock, the mixer's own and the log's are taken.
extern Mutex<LockRank::SoundTable> tableMutex;
using TableHeld = Held<LockRank::SoundTable>;
Hold<LockRank::SoundTable> lockTable();

// The table lock held.
extern std::unordered_map<uint32_t, Entry> sounds;
extern std::deque<uint32_t> playQueue;
extern bool anyPlaying;

// --- sound table and sound list ---------------------------------------------
void loadSoundsFolder(const std::string& folder);
// Each takes the table lock; the forms with a TableHeld run under it.
void registerBuiltinSounds();
void registerBuiltinSounds(TableHeld table);
void scanFolder(const std::string& folder);
void scanFolder(TableHeld table, const std::string& folder);
void addSoundPath(const std::string& path, int32_t kind);
void addSoundPath(TableHeld table, const std::string& path, int32_t kind);
// A copy of the sound list in display order: built-in, then local, then
// external.
std::forward_list<std::string> getSoundPaths();
int32_t soundPathKind(const std::string& path);
// An entry for a stored sound name (profile form); kNoSound on failure. A file
// that is missing still gets an entry, so its name survives the next save.
uint32_t addSoundFile(std::string_view name);
// An entry for an item of the sound list (dialog form); kNoSound on failure.
uint32_t addSound(std::string_view name);
// The entry of id, created empty when absent; the table lock held while the
// reference is used.
Entry& getEntry(uint32_t id);
Entry& getEntry(TableHeld table, uint32_t id);
// What the alert editor and a profile show of an entry; an unknown id reads
// as a new entry (exists false).
struct EntryInfo {
    bool exists = false;
    bool repeat = true;
    uint8_t repeatInterval = 0;
    std::string path;  // its item in the sound list
};
EntryInfo entryInfo(uint32_t id);
// Set a choice of the entry of id, created empty when absent.
void setRepeat(uint32_t id, bool on);
void setRepeatInterval(uint32_t id, uint32_t n);
// Asks for the load of the entry of id with the alert editor's choices.
void prepareEntry(uint32_t id, bool repeat, uint32_t interval, uint32_t percent);
// kNoSound when removed; id itself when the table has no such entry.
uint32_t removeSound(uint32_t id);
void clearAll();
void clearAll(TableHeld table);
// The name a profile stores; empty for an unknown id.
std::string getSoundName(uint32_t id);

// --- audio device -------------------------------------------------------------
// The device to open for the stored choice: the device of that name when the
// list has it (id follows it), else the device at id (name follows it); -1
// opens the default device and leaves an absent choice stored for its return.
int32_t chooseDevice(const std::vector<std::string>& names, int32_t& id, std::string& name);
void init();
// The alert volume's owner: logs the volume a commit set.
void watchSettings(settingsdoor::Watch& watch);
void shutdownDevice();
void shutdown();
bool deviceReady();
uint32_t getDeviceCount();
// Name of device n, nullptr when n is not below the count.
const char* getDeviceName(uint32_t n);
void unloadAll();
// Stops every entry and asks for all of them to be loaded again.
void reloadAll();
// Reads and decodes every sound asked for, then puts each into its entry
// unless the entry was removed or asked again meanwhile. Takes the table
// lock only to collect the requests and to put the results in, so the
// reading and decoding run outside it; called without the table lock (it
// reads the published settings first). The alert-sound worker calls it
// before each cycle.
void loadPending();
// Frees what the audio library keeps for the calling thread (its error
// text); a thread of the program's own that loaded sounds calls it last.
void releaseThreadAudio();
void setAlertVolume(int32_t percent);
// The device's master volume in percent.
int32_t masterVolume();
void stopAll();

// --- alert-sound worker -------------------------------------------------------
// Without the table lock.
void startThread();
void stopThread();
bool threadRunning();
// One worker cycle; the worker's body calls it every period. Takes the
// alerts published last and plays under the table lock: called without the
// table lock.
void runCycle(int32_t cycle);
// Hands the worker the active alerts of a telemetry cycle (the caller's own
// list, copied); wakeNow lets it run its next cycle at once. Any thread;
// allocates nothing once the lists have grown to a cycle's alerts.
void publishAlerts(const std::vector<ActiveAlert>& active, bool wakeNow);
// Lets the worker run its next cycle now (any thread, no lock needed).
void wake();
// Test programs only: the worker's period; zero or less restores its own.
void setWorkerPeriodForTests(std::chrono::milliseconds period);
void finishLoop(uint32_t id);
void setChanged();
// Called without the table lock (it reads the published settings first).
void applyChanges();

}  // namespace Sound
