// The sound table (one entry per alert range that plays a sound) and the
// sound list the user chooses from.
#include <algorithm>
#include <vector>

#include "core/AppState.h"
#include "core/Files.h"
#include "core/Log.h"
#include "core/Resources.h"
#include "settings/Settings.h"
#include "settings/SettingsDoor.h"
#include "sound/Sound.h"

namespace Sound {

Mutex<LockRank::SoundTable> tableMutex;
std::unordered_map<uint32_t, Entry> sounds;
std::deque<uint32_t> playQueue;
bool anyPlaying = false;

namespace {

// One embedded sound. data stays null and size 0 when the resource was not found, yet the sound is
// still registered and listed.
struct BuiltinSound {
    std::string fileName;
    const unsigned char* data = nullptr;
    uint32_t size = 0;
};

uint32_t nextId = 0;
std::forward_list<std::string> soundPaths;
// Kind of each path in soundPaths. It also serves as the membership test that keeps a path from
// being listed twice, so both must change together.
std::unordered_map<std::string, int32_t> soundPathKinds;
// Set by each addition and cleared by sortSoundPaths, so a run of additions costs one sort when
// the list is next read.
bool soundPathsUnsorted = false;
std::unordered_map<std::string, BuiltinSound> builtinSounds;
// The two maps are inverses: stem to key when a name is read, key to stem when it is shown or
// stored.
std::unordered_map<std::string, std::string> builtinStemToKey;
std::unordered_map<std::string, std::string> builtinKeyToStem;

const char* const kBuiltinFiles[] = {"soft tone.mp3", "beep.mp3", "metal drum.mp3", "alarm.mp3"};

// substr clamps the length, so a string shorter than the prefix simply compares unequal.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Expects the table lock to be held already; soundPathKind is the form that takes it.
int32_t pathKind(const std::string& path) {
    auto it = soundPathKinds.find(path);
    return it == soundPathKinds.end() ? KindNone : it->second;
}

// Orders by kind first and by byte value within a kind. "beep" (Builtin, 1) comes before
// "Sounds/a.wav" (Local, 2), although a plain text comparison would put the capital S first.
void sortSoundPaths() {
    soundPaths.sort([](const std::string& a, const std::string& b) {
        const int32_t ka = pathKind(a), kb = pathKind(b);
        return ka != kb ? ka < kb : a < b;
    });
    soundPathsUnsorted = false;
}

std::string entryName(uint32_t id) { return "snd" + std::to_string(id); }

using Lock = Hold<LockRank::SoundTable>;

}  // namespace

Hold<LockRank::SoundTable> lockTable() { return Hold<LockRank::SoundTable>(tableMutex); }

Entry::Entry(uint32_t id_, std::string file_, std::string name_, int32_t kind_)
    : id(id_), kind(kind_), file(std::move(file_)), name(std::move(name_)) {}

Entry::Entry(uint32_t id_, std::string file_, const unsigned char* data, uint32_t size, std::string name_,
             int32_t kind_)
    : id(id_), kind(kind_), file(std::move(file_)), name(std::move(name_)), builtinData(data),
      builtinSize(size) {}

std::string Entry::getPath() const {
    if (kind == Builtin) {
        auto it = builtinKeyToStem.find(file);
        if (it != builtinKeyToStem.end()) return it->second;
    }
    return file;
}

std::string Entry::fullPath() const { return kind == Local ? baseDir + "/" + file : file; }

// Stops before the sound is released, because stop does nothing once nothing is loaded. Leaving
// the queue as well keeps the id of an unloaded entry from waiting there.
void Entry::unload() {
    if (sound) stop();
    sound.reset();
    if (queued) removeFromQueue();
}

// Searches the queue by the entry's own id and takes out the first match; the flag is cleared only
// when one was found.
void Entry::removeFromQueue() {
    auto it = std::find(playQueue.begin(), playQueue.end(), id);
    if (it == playQueue.end()) return;
    playQueue.erase(it);
    queued = false;
}

void registerBuiltinSounds() {
    Lock lock(tableMutex);
    registerBuiltinSounds(lock);
}

// Can run again: the maps are overwritten with the same keys, and a stem already in the list is
// not added a second time.
void registerBuiltinSounds(TableHeld table) {
    for (const char* fileName : kBuiltinFiles) {
        std::string key = toBackslashPath(getTempDirectory() + fileName);
        const std::string stem = getFileStem(fileName);
        const Resource* res = findResource((std::string("sounds/") + fileName).c_str());
        if (!res) logPrintf("ERROR: Sound: Built-in sound missing: %s\n", fileName);
        builtinKeyToStem[key] = stem;
        BuiltinSound& b = builtinSounds[stem];
        b.fileName = fileName;
        b.data = res ? res->data : nullptr;
        b.size = res ? static_cast<uint32_t>(res->size) : 0;
        // Moves the key away, so this has to come after the copy stored in builtinKeyToStem.
        builtinStemToKey[stem] = std::move(key);
        if (!soundPathKinds.count(stem)) addSoundPath(table, stem, Builtin);
    }
}

void scanFolder(const std::string& folder) {
    Lock lock(tableMutex);
    scanFolder(lock, folder);
}

void scanFolder(TableHeld table, const std::string& folder) {
    std::vector<std::string> found;
    for (const char* pattern : {"/*.wav", "/*.mp3", "/*.ogg"}) {
        findFilesByExtension(found, folder + pattern, baseDir);
        for (std::string& path : found) {
            path = toSlashPath(std::move(path));
            // Compared after the slashes are unified, so a path left in found by an earlier
            // pattern, or met in an earlier scan, is skipped.
            if (!soundPathKinds.count(path)) addSoundPath(table, path, Local);
        }
    }
}

// One lock covers the whole load, which is why the forms taking the held lock are called. A folder
// that is absent is created and not scanned; a plain file of that name is left alone.
void loadSoundsFolder(const std::string& folder) {
    Lock lock(tableMutex);
    registerBuiltinSounds(lock);
    if (isDirectory(folder))
        scanFolder(lock, folder);
    else if (!fileExists(folder))
        createDirectory(folder);
    logPrintf("INFO: Sound: Alert Volume: %d\n", settings().alert_audio_volume);
    sortSoundPaths();
}

void addSoundPath(const std::string& path, int32_t kind) {
    Lock lock(tableMutex);
    addSoundPath(lock, path, kind);
}

// Does not look for duplicates: adding a path twice would list it twice, so callers check
// soundPathKinds first.
void addSoundPath(TableHeld, const std::string& path, int32_t kind) {
    soundPaths.push_front(path);
    soundPathKinds[path] = kind;
    soundPathsUnsorted = true;
    logPrintf("INFO: Sound: Added SoundPath: %s\n", path.c_str());
}

// Sorts only when something was added since the last sort, and copies under the lock so the caller
// can walk the result without it.
std::forward_list<std::string> getSoundPaths() {
    Lock lock(tableMutex);
    if (soundPathsUnsorted) sortSoundPaths();
    return soundPaths;
}

int32_t soundPathKind(const std::string& path) {
    Lock lock(tableMutex);
    return pathKind(path);
}

// Turns a stored name into a new entry under the next id. A name under four characters or an
// unknown built-in gets no entry, while a file that fails the checks gets a silent one. Calling it
// twice with one name makes two entries.
uint32_t addSoundFile(std::string_view nameView) {
    Lock lock(tableMutex);
    const std::string name(nameView);
    if (name.size() < 4) {
        logPrintf("ERROR: Sound: Invalid Path: %s\n", name.c_str());
        return kNoSound;
    }
    std::string file;
    int32_t kind;
    const unsigned char* data = nullptr;
    uint32_t size = 0;
    bool missing = false;
    if (name[0] == '*') {
        const std::string stem = name.substr(1);
        auto key = builtinStemToKey.find(stem);
        if (key == builtinStemToKey.end()) return kNoSound;
        file = key->second;
        // The entry receives the pointer and size of the embedded audio, not a copy of the bytes.
        if (auto b = builtinSounds.find(stem); b != builtinSounds.end()) {
            data = b->second.data;
            size = b->second.size;
        }
        kind = Builtin;
    } else {
        std::string path = toSlashPath(name);
        if (startsWith(path, "./")) path.erase(0, 2);
        std::string full;
        if (startsWith(path, "Sounds/")) {
            kind = Local;
            file = path;
            full = baseDir + "/" + path;
        } else if (startsWith(path, baseDir + "/")) {
            kind = Local;
            // Stores the part after baseDir and its slash: with /app, "/app/Sounds/a.wav" loses 5
            // characters and is kept as "Sounds/a.wav", the same as if the relative form had been
            // given. fullPath puts the folder back.
            file = path.substr(baseDir.size() + 1);
            full = path;
        } else {
            kind = External;
            file = path;
            full = path;
        }
        if (!fileExists(full)) {
            logPrintf("ERROR: Sound: %s File: %s: not exists\n", kind == Local ? "Local" : "External", full.c_str());
            // The entry stays (silent) so the range keeps its sound name.
            missing = true;
        } else if (!isRegularFile(full)) {
            // A FIFO or device would block or never end: kept silent like a missing file.
            logPrintf("ERROR: Sound: %s File: %s: not a regular file\n", kind == Local ? "Local" : "External",
                      full.c_str());
            missing = true;
        }
    }
    const uint32_t id = nextId++;
    if (auto old = sounds.find(id); old != sounds.end()) {
        logPrintf("WARNING: Sound: Found a Sound with the same ID: %u\n", id);
        // Unloading first stops the old sound and takes its id out of the queue; otherwise the
        // queued id would refer to the new entry.
        old->second.unload();
        sounds.erase(old);
    }
    if (kind == Builtin)
        sounds.emplace(id, Entry(id, file, data, size, entryName(id), kind));
    else
        sounds.emplace(id, Entry(id, file, entryName(id), kind));
    // A path that failed the checks is kept out of the list the user chooses from, and built-ins
    // were listed at registration.
    if (kind != Builtin && !missing && !soundPathKinds.count(file)) addSoundPath(lock, file, kind);
    return id;
}

uint32_t addSound(std::string_view nameView) {
    Lock lock(tableMutex);
    if (nameView.empty()) {
        logPrintf("ERROR: Sound: Filename is empty\n");
        return kNoSound;
    }
    const std::string name(nameView);
    std::string file;
    int32_t kind;
    const unsigned char* data = nullptr;
    uint32_t size = 0;
    // Items of the list carry a built-in's bare stem, without the asterisk that addSoundFile
    // expects, so the stems are tried before the name is taken as a path.
    if (auto key = builtinStemToKey.find(name); key != builtinStemToKey.end()) {
        file = key->second;
        kind = Builtin;
        if (auto b = builtinSounds.find(name); b != builtinSounds.end()) {
            data = b->second.data;
            size = b->second.size;
        }
    } else {
        file = name;
        kind = pathKind(name);
        // A local item is relative to baseDir, so testing it as it stands could miss it; the other
        // kinds must exist under the name given.
        if (kind != Local && !fileExists(file)) return kNoSound;
    }
    if (file.empty()) return kNoSound;
    const uint32_t id = nextId++;
    if (kind == Builtin)
        sounds.try_emplace(id, id, file, data, size, entryName(id), kind);
    else
        sounds.try_emplace(id, id, file, entryName(id), kind);
    return id;
}

Entry& getEntry(uint32_t id) {
    Lock lock(tableMutex);
    return getEntry(lock, id);
}

// An existing entry comes back unchanged; try_emplace builds a default one only when the id is
// absent.
Entry& getEntry(TableHeld, uint32_t id) { return sounds.try_emplace(id).first->second; }

// Looks up with find, so asking about an unknown id does not create an entry, unlike the setters
// below.
EntryInfo entryInfo(uint32_t id) {
    Lock lock(tableMutex);
    EntryInfo info;
    auto it = sounds.find(id);
    if (it == sounds.end()) return info;
    info.exists = true;
    info.repeat = it->second.repeat;
    info.repeatInterval = it->second.repeatInterval;
    info.path = it->second.getPath();
    return info;
}

void setRepeat(uint32_t id, bool on) {
    Lock lock(tableMutex);
    getEntry(lock, id).repeat = on;
}

void setRepeatInterval(uint32_t id, uint32_t n) {
    Lock lock(tableMutex);
    getEntry(lock, id).setRepeatInterval(n);
}

// Holds one lock over all the steps, so the worker, which plays under the same lock, cannot meet
// an entry with only some of the new choices.
void prepareEntry(uint32_t id, bool repeat, uint32_t interval, uint32_t percent) {
    Lock lock(tableMutex);
    Entry& e = getEntry(lock, id);
    e.requestLoad();
    e.repeat = repeat;
    e.setRepeatInterval(interval);
    e.setVolume(percent);
}

uint32_t removeSound(uint32_t id) {
    Lock lock(tableMutex);
    if (id == kNoSound) return kNoSound;
    auto it = sounds.find(id);
    if (it == sounds.end()) return id;
    it->second.unload();
    sounds.erase(it);
    return kNoSound;
}

void clearAll() {
    Lock lock(tableMutex);
    clearAll(lock);
}

// Unloading changes playQueue but not sounds, so the loop stays valid. Numbering restarts at 0, so
// an id kept from before the call may later name a different sound. The sound list and the
// built-in maps are kept.
void clearAll(TableHeld) {
    for (auto& [id, e] : sounds) e.unload();
    sounds.clear();
    playQueue.clear();
    nextId = 0;
}

// The reverse of addSoundFile: a built-in gives "*beep", a local file its path relative to
// baseDir. A built-in whose key is not registered gives a lone asterisk, which addSoundFile
// refuses as too short.
std::string getSoundName(uint32_t id) {
    Lock lock(tableMutex);
    auto it = sounds.find(id);
    if (it == sounds.end()) return {};
    if (it->second.kind == Builtin) {
        auto stem = builtinKeyToStem.find(it->second.file);
        std::string key = "*";
        if (stem != builtinKeyToStem.end()) key += stem->second;
        return key;
    }
    return it->second.file;
}

}  // namespace Sound
