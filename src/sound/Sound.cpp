/*
 * Keeps a table of alert sounds keyed by number and translates stored sound names into entries and
 * back. loadSoundsFolder has to run before addSoundFile can resolve a name that starts with an
 * asterisk, because it fills the two maps that link a built-in's stem to its key. addSoundFile
 * sorts each name into built-in, local or external, and getSoundName rebuilds a storable name from
 * the entry. clearAll empties the table and the queue but leaves the built-in maps in place.
 */
#include "sound/Sound.h"

#include <filesystem>
#include <system_error>

#include "core/AppState.h"
#include "core/Log.h"
#include "settings/Settings.h"

namespace Sound {

std::unordered_map<uint32_t, Entry> sounds;
std::deque<uint32_t> playQueue;

namespace {
uint32_t nextId = 0;
std::unordered_map<std::string, std::string> builtinStemToKey;
std::unordered_map<std::string, std::string> builtinKeyToStem;

const char* const kBuiltinFiles[] = {"soft tone.mp3", "beep.mp3", "metal drum.mp3", "alarm.mp3"};

// The file name is appended as is, then every slash is turned, so a temp directory of C:/T/ and
// beep.mp3 give C:\T\beep.mp3. Lookups compare this text exactly.
std::string builtinKey(const std::string& fileName) {
    std::string key = getTempDirectory() + fileName;
    for (char& c : key)
        if (c == '/') c = '\\';
    return key;
}

void registerBuiltinSounds() {
    for (const char* f : kBuiltinFiles) {
        std::string stem(f);
        // Cuts from the last dot, so "soft tone.mp3" becomes "soft tone". Each listed name needs a
        // dot, since erase throws when rfind finds none.
        stem.erase(stem.rfind('.'));
        const std::string key = builtinKey(f);
        builtinKeyToStem[key] = stem;
        builtinStemToKey[stem] = key;
    }
}

bool exists(const std::string& path) {
    // With an error code the test answers false on a file system error instead of throwing.
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

bool startsWith(const std::string& s, const std::string& prefix) {
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}
}  // namespace

Entry::Entry(uint32_t id_, std::string file_, std::string name_, int32_t kind_)
    : id(id_), kind(kind_), file(std::move(file_)), name(std::move(name_)) {}

Entry::Entry(uint32_t id_, std::string file_, const unsigned char* data, uint32_t size, std::string name_,
             int32_t kind_)
    : id(id_), kind(kind_), file(std::move(file_)), name(std::move(name_)), builtinData(data),
      builtinSize(size) {}

void Entry::setRepeatInterval(uint8_t n) {
    repeatInterval = n;
    countdown = 0;
}

std::string Entry::getPath() const {
    if (kind == Builtin) {
        auto it = builtinKeyToStem.find(file);
        if (it != builtinKeyToStem.end()) return it->second;
    }
    return file;
}

void loadSoundsFolder(const std::string& folder) {
    registerBuiltinSounds();
    std::error_code ec;
    if (!std::filesystem::exists(folder, ec)) {
        std::filesystem::create_directory(folder, ec);
        if (ec) logPrintf("ERROR: FS: %s\n", ec.message().c_str());
    }
    logPrintf("INFO: Sound: Alert Volume: %d\n", settings.alert_audio_volume);
}

void init() {}

void clearAll() {
    sounds.clear();
    playQueue.clear();
    nextId = 0;
}

void reloadAll() { playQueue.clear(); }

uint32_t addSoundFile(std::string_view nameView) {
    const std::string name(nameView);
    if (name.size() < 4) {
        logPrintf("ERROR: Sound: Invalid Path: %s\n", name.c_str());
        return kNoSound;
    }
    std::string file;
    int32_t kind;
    if (name[0] == '*') {
        auto it = builtinStemToKey.find(name.substr(1));
        if (it == builtinStemToKey.end()) return kNoSound;
        file = it->second;
        kind = Builtin;
    } else {
        std::string path = name;
        for (char& c : path)
            if (c == '\\') c = '/';
        // Dropping the leading ./ lets "./Sounds/a.wav" match the Sounds/ test below and become a
        // local file.
        if (startsWith(path, "./")) path.erase(0, 2);
        std::string full;
        if (startsWith(path, "Sounds/")) {
            kind = Local;
            file = path;
            full = baseDir + "/" + path;
        } else if (startsWith(path, baseDir + "/")) {
            kind = Local;
            // The file is kept relative to baseDir: with C:/app, "C:/app/Sounds/a.wav" loses 7
            // characters and becomes "Sounds/a.wav".
            file = path.substr(baseDir.size() + 1);
            full = path;
        } else {
            kind = External;
            file = path;
            full = path;
        }
        if (!exists(full)) {
            logPrintf("ERROR: Sound: %s File: %s: not exists\n", kind == Local ? "Local" : "External",
                      full.c_str());
            return kNoSound;
        }
    }
    const uint32_t id = nextId++;
    // getEntry can create an entry under any number, so the next id may already be taken; the old
    // entry gives way, as emplace would not replace it.
    if (sounds.erase(id)) logPrintf("WARNING: Sound: Found a Sound with the same ID: %u\n", id);
    sounds.emplace(id, Entry(id, file, "snd" + std::to_string(id), kind));
    return id;
}

std::string getSoundName(uint32_t id) {
    auto it = sounds.find(id);
    if (it == sounds.end()) return {};
    if (it->second.kind == Builtin) return "*" + builtinKeyToStem[it->second.file];
    return it->second.file;
}

Entry& getEntry(uint32_t id) { return sounds.try_emplace(id).first->second; }

// Answers kNoSound on success and the unchanged id when nothing was erased, so a caller can assign
// the result back to its own id.
uint32_t removeSound(uint32_t id) {
    if (id == kNoSound) return kNoSound;
    if (!sounds.erase(id)) return id;
    return kNoSound;
}

void stopThread() {}

void stopAll() {}

void shutdown() { clearAll(); }

}  // namespace Sound
