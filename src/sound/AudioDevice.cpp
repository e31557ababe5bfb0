// The audio device (SDL audio with the mixer) and the playable sounds of the
// sound table's entries.
#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "core/AppState.h"
#include "core/Log.h"
#include "platform/AudioErrors.h"
#include "settings/Settings.h"
#include "settings/SettingsDoor.h"
#include "sound/Sound.h"

namespace Sound {

namespace {

constexpr int kMaxChannels = 256;
constexpr int kFirstChannels = 32;
constexpr int kChunkFrames = 512;  // about 12 ms at 44.1 kHz

// Each piece of the chain is released on its own, so a failed start leaves
// nothing half-open for the next one.
bool audioSubsystem = false;
int mixerDecoders = 0;
bool mixerOpen = false;
std::atomic<bool> ready{false};

// Guards the device and the mixer: held while the device opens or closes,
// while a sound is decoded for it and around each playback call, so a
// decoder or a player never meets a closing mixer. Taken after the table
// lock, never the other way round.
Mutex<LockRank::AudioDevice> deviceMutex;
using DeviceLock = Hold<LockRank::AudioDevice>;
using DeviceHeld = Held<LockRank::AudioDevice>;

std::atomic<bool> loadsPending{false};
std::atomic<uint64_t> heldBytes{0};
uint64_t lastTicket = 0;  // table lock

std::vector<std::string> deviceNames;
int channelCount = 0;
int32_t masterPercent = 100;
std::string lastFailure;

// The sound each mixer channel plays; read by the channel-finished notice on
// the audio thread. Only the caller of play (table lock held) claims one.
std::array<std::atomic<SoundData*>, kMaxChannels> channelOwner{};

// Failures repeat on every configuration load while no device exists: a
// line is logged only when it differs from the previous one.
void logFailure(const char* fmt, ...) {
    char line[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    if (lastFailure == line) return;
    lastFailure = line;
    logPrintf("%s", line);
}

// The end of one pass: another pass starts at once while the loop is wanted.
void SDLCALL onChannelFinished(int channel) {
    if (channel < 0 || channel >= kMaxChannels) return;
    SoundData* d = channelOwner[static_cast<size_t>(channel)].load();
    if (!d) return;
    if (d->loop.load() && Mix_PlayChannel(channel, d->chunk.get(), 0) == channel) return;
    channelOwner[static_cast<size_t>(channel)].store(nullptr);
    d->channel.store(-1);
}

void releaseChain() {
    if (mixerOpen) {
        for (auto& owner : channelOwner)
            if (SoundData* d = owner.load()) d->loop.store(false);
        Mix_HaltChannel(-1);
        Mix_ChannelFinished(nullptr);
        Mix_CloseAudio();
        mixerOpen = false;
        channelCount = 0;
        for (auto& owner : channelOwner) owner.store(nullptr);
    }
    if (mixerDecoders) {
        Mix_Quit();
        mixerDecoders = 0;
    }
    if (audioSubsystem) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        audioSubsystem = false;
    }
}

void applyMasterVolume(DeviceHeld, uint32_t percent) {
    masterPercent = static_cast<int32_t>(percent > 100 ? 100 : percent);
    if (mixerOpen) Mix_MasterVolume((masterPercent * MIX_MAX_VOLUME + 50) / 100);
}

int claimChannel(SoundData* d) {
    for (int round = 0; round < 2; ++round) {
        for (int c = 0; c < channelCount; ++c) {
            SoundData* none = nullptr;
            if (Mix_Playing(c) == 0 && channelOwner[static_cast<size_t>(c)].compare_exchange_strong(none, d))
                return c;
        }
        if (channelCount >= kMaxChannels) break;
        channelCount = Mix_AllocateChannels(std::min(channelCount * 2, kMaxChannels));
    }
    return -1;
}

void applyMasterVolume(uint32_t percent) {
    DeviceLock device(deviceMutex);
    applyMasterVolume(device, percent);
}

void haltData(DeviceHeld, SoundData& d) {
    d.loop.store(false);
    const int c = d.channel.load();
    if (c >= 0) Mix_HaltChannel(c);
}

void haltData(SoundData& d) {
    DeviceLock device(deviceMutex);
    haltData(device, d);
}

}  // namespace

SoundData::~SoundData() { haltData(*this); }

int32_t chooseDevice(const std::vector<std::string>& names, int32_t& id, std::string& name) {
    const int32_t count = static_cast<int32_t>(names.size());
    if (!name.empty()) {
        for (int32_t i = 0; i < count; ++i)
            if (names[static_cast<size_t>(i)] == name) {
                id = i;
                return i;
            }
        logPrintf("WARNING: Sound: Device not present: %s: using the default device\n", name.c_str());
        return -1;
    }
    if (id < 0) return -1;
    if (id < count) {
        name = names[static_cast<size_t>(id)];
        return id;
    }
    logPrintf("WARNING: Sound: Device %d not present: using the default device\n", id);
    return -1;
}

static void openDevice(DeviceHeld device, int32_t& id, std::string& name);
static void shutdownDevice(DeviceHeld device);
static void reportOpenErrors();

void watchSettings(settingsdoor::Watch& watch) {
    watch.listen<&Settings::alert_audio_volume>([](const Settings&, const Settings& now) {
        logPrintf("INFO: Sound: Alert Volume: %d\n", now.alert_audio_volume);
    });
}

void init() {
    // The device choice is settled on copies; the door's lock is not held
    // while the device opens.
    int32_t id = settings().sound_playback_device_id;
    std::string name = settings().sound_playback_device_name;
    {
        DeviceLock device(deviceMutex);
        AudioErrors::install();
        AudioErrors::beginCollect();
        openDevice(device, id, name);
        reportOpenErrors();
    }
    if (id != settings().sound_playback_device_id)
        settingsdoor::commit(&Settings::sound_playback_device_id, id, settingsdoor::Mark::Quiet);
    if (name != settings().sound_playback_device_name)
        settingsdoor::commit(&Settings::sound_playback_device_name, std::move(name), settingsdoor::Mark::Quiet);
}

// Logs what the audio library reported while the device was opened; deviceMutex held.
static void reportOpenErrors() {
    std::string first;
    const int errors = AudioErrors::endCollect(first);
    // One line per distinct failure: a start without a device repeats it on every configuration load.
    static std::string lastReport;
    if (errors > 0 && first != lastReport)
        logPrintf("WARNING: Sound: ALSA reported %d error(s) while opening the device, the first: %s\n", errors,
                  first.c_str());
    lastReport = first;
}

static void openDevice(DeviceHeld device, int32_t& id, std::string& name) {
    if (ready) shutdownDevice(device);
    ready = false;
    releaseChain();

    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        logFailure("ERROR: Sound: Failed to create Context: Error: %s\n", SDL_GetError());
        return;
    }
    audioSubsystem = true;
    const int wanted = MIX_INIT_MP3 | MIX_INIT_OGG | MIX_INIT_FLAC;
    mixerDecoders = Mix_Init(wanted);
    if ((mixerDecoders & wanted) != wanted)
        logFailure("WARNING: Sound: Some decoders are missing: 0x%X of 0x%X\n", mixerDecoders, wanted);

    deviceNames.clear();
    const int count = SDL_GetNumAudioDevices(0);
    if (count < 0) logPrintf("INFO: Sound: The audio driver lists no devices\n");
    for (int i = 0; i < count; ++i) {
        const char* n = SDL_GetAudioDeviceName(i, 0);
        deviceNames.emplace_back(n ? n : "");
        logPrintf("INFO: Sound: Device: %d : %s\n", i, deviceNames.back().c_str());
    }

    const int32_t chosen =
        chooseDevice(deviceNames, id, name);
    const char* deviceName = chosen >= 0 ? deviceNames[static_cast<size_t>(chosen)].c_str() : nullptr;
    if (Mix_OpenAudioDevice(MIX_DEFAULT_FREQUENCY, AUDIO_F32SYS, 2, kChunkFrames, deviceName,
                            SDL_AUDIO_ALLOW_ANY_CHANGE) != 0) {
        logFailure("ERROR: Sound: Failed to open playback device: Error: %s\n", SDL_GetError());
        releaseChain();
        return;
    }
    mixerOpen = true;
    channelCount = Mix_AllocateChannels(kFirstChannels);
    Mix_ChannelFinished(onChannelFinished);
    applyMasterVolume(device, static_cast<uint32_t>(masterPercent));

    int freq = 0, channels = 0;
    Uint16 format = 0;
    Mix_QuerySpec(&freq, &format, &channels);
    ready = true;
    lastFailure.clear();
    logPrintf("INFO: Sound: Device Initialized: %s: %d Hz, %d channels\n", deviceName ? deviceName : "<default>",
              freq, channels);
}

void shutdownDevice() {
    DeviceLock device(deviceMutex);
    shutdownDevice(device);
}

static void shutdownDevice(DeviceHeld) {
    if (!ready) return;
    releaseChain();
    ready = false;
    logPrintf("INFO: Sound: Shutdown Device Finished\n");
}

void shutdown() {
    auto table = lockTable();
    // The entries go first: a sound stops under the device lock it takes.
    clearAll(table);
    DeviceLock device(deviceMutex);
    shutdownDevice(device);
    // A failed start may have left nothing open; release it all the same.
    releaseChain();
}

bool deviceReady() { return ready; }

uint32_t getDeviceCount() { return static_cast<uint32_t>(deviceNames.size()); }

const char* getDeviceName(uint32_t n) { return n < deviceNames.size() ? deviceNames[n].c_str() : nullptr; }

int32_t masterVolume() {
    DeviceLock device(deviceMutex);
    if (!mixerOpen) return masterPercent;
    return (Mix_MasterVolume(-1) * 100 + MIX_MAX_VOLUME / 2) / MIX_MAX_VOLUME;
}

namespace {

// A sound is read only from a regular file (links followed) of at most
// kMaxSoundFileBytes. The open never waits, so a FIFO or device named in a
// profile cannot stall the loader. Null when refused (logged here) or absent.
SDL_RWops* openSoundFile(const std::string& path, bool& logged) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        logPrintf("ERROR: Sound: Not a regular file: %s\n", path.c_str());
        logged = true;
        ::close(fd);
        return nullptr;
    }
    if (static_cast<uint64_t>(st.st_size) > kMaxSoundFileBytes) {
        logPrintf("ERROR: Sound: File too large for an alert sound (%llu bytes, at most %llu): %s\n",
                  static_cast<unsigned long long>(st.st_size), static_cast<unsigned long long>(kMaxSoundFileBytes),
                  path.c_str());
        logged = true;
        ::close(fd);
        return nullptr;
    }
    FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        ::close(fd);
        return nullptr;
    }
    SDL_RWops* rw = SDL_RWFromFP(f, SDL_TRUE);
    if (!rw) std::fclose(f);
    return rw;
}

// What one load needs, copied out of the entry under the table lock. Entries
// naming the same sound share one job.
struct LoadJob {
    std::vector<std::pair<uint32_t, uint64_t>> entries;  // id and ticket
    const unsigned char* data = nullptr;
    uint32_t size = 0;
    std::string path;
    std::string label;
    Mix_Chunk* chunk = nullptr;
};

// What names a sound: the built-in data or the full path.
std::string soundKey(const Entry& e) {
    if (e.builtinData) return std::string("*").append(std::to_string(reinterpret_cast<uintptr_t>(e.builtinData)));
    return e.file.empty() ? std::string() : e.fullPath();
}

void writeLE(std::vector<Uint8>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<Uint8>(value >> (8 * i)));
}

// A WAV file whose length the probe could not read (ADPCM, say): decoded
// to samples at its own rate (at most a few times the file's size), cut to
// kMaxSoundSeconds and only then converted for the device.
Mix_Chunk* decodeCutWav(SDL_RWops* rw, const std::string& label) {
    SDL_AudioSpec decoded{};
    Uint8* samples = nullptr;
    Uint32 length = 0;
    if (!SDL_LoadWAV_RW(rw, 0, &decoded, &samples, &length)) return nullptr;
    const bool isFloat = SDL_AUDIO_ISFLOAT(decoded.format);
    const int bits = SDL_AUDIO_BITSIZE(decoded.format);
    const uint32_t frameBytes = static_cast<uint32_t>(bits / 8) * decoded.channels;
    // The WAV written below holds unsigned 8-bit or signed little-endian samples.
    const bool writable = frameBytes > 0 && !SDL_AUDIO_ISBIGENDIAN(decoded.format) &&
                          (bits == 8 ? !SDL_AUDIO_ISSIGNED(decoded.format) : SDL_AUDIO_ISSIGNED(decoded.format) || isFloat);
    if (!writable) {
        SDL_FreeWAV(samples);
        return nullptr;
    }
    const uint64_t maxBytes = static_cast<uint64_t>(decoded.freq) * frameBytes * static_cast<uint64_t>(kMaxSoundSeconds);
    uint32_t keep = length - length % frameBytes;
    if (keep > maxBytes) {
        keep = static_cast<uint32_t>(maxBytes);
        logPrintf("WARNING: Sound: Length not known before decoding: cut to %.0f s: %s\n", kMaxSoundSeconds,
                  label.c_str());
    }
    std::vector<Uint8> wav;
    wav.reserve(44 + keep);
    wav.insert(wav.end(), {'R', 'I', 'F', 'F'});
    writeLE(wav, 36 + keep, 4);
    wav.insert(wav.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    writeLE(wav, 16, 4);
    writeLE(wav, isFloat ? 3 : 1, 2);
    writeLE(wav, decoded.channels, 2);
    writeLE(wav, static_cast<uint32_t>(decoded.freq), 4);
    writeLE(wav, static_cast<uint32_t>(decoded.freq) * frameBytes, 4);
    writeLE(wav, frameBytes, 2);
    writeLE(wav, static_cast<uint32_t>(bits), 2);
    wav.insert(wav.end(), {'d', 'a', 't', 'a'});
    writeLE(wav, keep, 4);
    wav.insert(wav.end(), samples, samples + keep);
    SDL_FreeWAV(samples);
    SDL_RWops* mem = SDL_RWFromConstMem(wav.data(), static_cast<int>(wav.size()));
    return mem ? Mix_LoadWAV_RW(mem, 1) : nullptr;
}

// Rewinds rw; true when it holds a RIFF WAVE file.
bool isWav(SDL_RWops* rw) {
    char head[12] = {};
    if (SDL_RWseek(rw, 0, RW_SEEK_SET) != 0) return false;
    const bool wav = SDL_RWread(rw, head, 1, sizeof head) == sizeof head && std::memcmp(head, "RIFF", 4) == 0 &&
                     std::memcmp(head + 8, "WAVE", 4) == 0;
    return SDL_RWseek(rw, 0, RW_SEEK_SET) == 0 && wav;
}

// Reads and decodes one sound; runs without the table lock.
Mix_Chunk* decode(const LoadJob& job) {
    std::lock_guard device(deviceMutex);
    // Without a device the failure was logged once at the start.
    if (!ready) return nullptr;
    bool logged = false;
    SDL_RWops* rw = nullptr;
    if (job.data)
        rw = SDL_RWFromConstMem(job.data, static_cast<int>(job.size));
    else if (!job.path.empty())
        rw = openSoundFile(job.path, logged);
    Mix_Chunk* chunk = nullptr;
    if (rw) {
        // A small file may still decode to hours of audio: its length is
        // read from the headers first.
        double seconds = -1.0;
        bool opened = false;
        if (Mix_Music* music = Mix_LoadMUS_RW(rw, 0)) {
            opened = true;
            seconds = Mix_MusicDuration(music);
            Mix_FreeMusic(music);
        }
        if (seconds > kMaxSoundSeconds) {
            logPrintf("ERROR: Sound: Too long for an alert sound (%.0f s, at most %.0f s): %s\n", seconds,
                      kMaxSoundSeconds, job.label.c_str());
            logged = true;
        } else if (seconds >= 0.0) {
            // Closed here: the mixer does not free the stream of an unknown format.
            if (SDL_RWseek(rw, 0, RW_SEEK_SET) == 0) chunk = Mix_LoadWAV_RW(rw, 0);
        } else if (isWav(rw)) {
            chunk = decodeCutWav(rw, job.label);
        } else if (opened) {
            logPrintf("ERROR: Sound: Length cannot be read, not loaded: %s\n", job.label.c_str());
            logged = true;
        }
        SDL_RWclose(rw);
    }
    if (chunk && heldBytes.load() + chunk->alen > kMaxDecodedBytes) {
        logPrintf("ERROR: Sound: Alert sounds hold %llu MiB already, no room for %u more bytes: %s\n",
                  static_cast<unsigned long long>(heldBytes.load() >> 20), chunk->alen, job.label.c_str());
        Mix_FreeChunk(chunk);
        return nullptr;
    }
    // Counted now, so that the next sound of the same batch sees it.
    if (chunk) heldBytes.fetch_add(chunk->alen);
    if (!chunk && !logged) logPrintf("ERROR: Could not load the file: %s\n", job.label.c_str());
    return chunk;
}

// Owns a decoded chunk (counted by decode) for every entry that plays it.
std::shared_ptr<Mix_Chunk> shareChunk(Mix_Chunk* chunk) {
    return std::shared_ptr<Mix_Chunk>(chunk, [](Mix_Chunk* c) {
        DeviceLock device(deviceMutex);
        heldBytes.fetch_sub(c->alen);
        Mix_FreeChunk(c);
    });
}

// Gives entry e its own playable sound over a shared chunk.
void putSound(Entry& e, std::shared_ptr<Mix_Chunk> chunk, uint32_t percent) {
    auto data = std::make_shared<SoundData>();
    data->chunk = std::move(chunk);
    e.sound = std::move(data);
    e.playing = false;
    e.lastCycle = -1;
    e.volume = percent;
    applyMasterVolume(percent);
}

}  // namespace

uint64_t decodedBytes() { return heldBytes.load(); }

void Entry::requestLoad() {
    stop();
    sound.reset();
    playing = false;
    loadTicket = ++lastTicket;
    loadTaken = false;
    loadsPending.store(true);
    wake();
}

bool Entry::load() {
    {
        auto table = lockTable();
        requestLoad();
    }
    loadPending();
    auto table = lockTable();
    return isLoaded();
}

void loadPending() {
    if (!loadsPending.load() || !loadsPending.exchange(false)) return;
    const uint32_t percent =
        static_cast<uint32_t>(std::max(settings().alert_audio_volume, 0));
    std::vector<LoadJob> jobs;
    {
        auto table = lockTable();
        std::unordered_map<std::string, std::shared_ptr<Mix_Chunk>> loaded;
        for (auto& [id, e] : sounds)
            if (e.sound && e.loadTicket == 0) loaded.emplace(soundKey(e), e.sound->chunk);
        std::unordered_map<std::string, size_t> jobOf;
        for (auto& [id, e] : sounds) {
            if (e.loadTicket == 0 || e.loadTaken) continue;
            const std::string key = soundKey(e);
            if (auto had = loaded.find(key); had != loaded.end() && !key.empty()) {
                // Another entry plays this sound already.
                e.loadTicket = 0;
                putSound(e, had->second, percent);
                continue;
            }
            e.loadTaken = true;
            if (auto j = jobOf.find(key); j != jobOf.end() && !key.empty()) {
                jobs[j->second].entries.emplace_back(id, e.loadTicket);
                continue;
            }
            LoadJob job;
            job.entries.emplace_back(id, e.loadTicket);
            job.data = e.builtinData;
            job.size = e.builtinSize;
            if (!e.builtinData && !e.file.empty()) job.path = e.fullPath();
            job.label = e.file.empty() ? e.name : e.file;
            jobOf.emplace(key, jobs.size());
            jobs.push_back(std::move(job));
        }
    }
    for (LoadJob& job : jobs) job.chunk = decode(job);

    auto table = lockTable();
    for (LoadJob& job : jobs) {
        std::shared_ptr<Mix_Chunk> chunk;
        if (job.chunk) chunk = shareChunk(job.chunk);
        for (auto [id, ticket] : job.entries) {
            auto it = sounds.find(id);
            if (it == sounds.end() || it->second.loadTicket != ticket) continue;
            Entry& e = it->second;
            e.loadTicket = 0;
            e.loadTaken = false;
            if (chunk) putSound(e, chunk, percent);
        }
        // The last owner frees it under the device lock.
        chunk.reset();
    }
}

void Entry::play() {
    if (!sound) return;
    DeviceLock device(deviceMutex);
    SoundData& d = *sound;
    haltData(device, d);
    d.loop.store(!queued && repeat && repeatInterval == 0);
    // A release asked for before this start belongs to an earlier activation
    // (or a copied range); it must not end the new loop after one pass.
    if (d.loop.load()) releaseLoop = false;
    const int c = claimChannel(&d);
    if (c >= 0) {
        d.channel.store(c);
        if (Mix_PlayChannel(c, d.chunk.get(), 0) != c) {
            channelOwner[static_cast<size_t>(c)].store(nullptr);
            d.channel.store(-1);
            d.loop.store(false);
        }
    } else {
        d.loop.store(false);
        logPrintf("WARNING: Sound: No free channel for %s\n", name.c_str());
    }
    playing = true;
    countdown = repeatInterval;
}

void Entry::stop() {
    if (!sound) return;
    haltData(*sound);
    playing = false;
}

bool Entry::isAtEnd() const { return sound && sound->channel.load() < 0; }

bool Entry::isLooping() const { return sound && sound->loop.load(); }

void Entry::setLooping(bool on) {
    if (sound) sound->loop.store(on);
}

void Entry::setVolume(uint32_t percent) {
    if (!sound) return;
    volume = percent;
    applyMasterVolume(percent);
}

void Entry::setRepeatInterval(uint32_t n) {
    countdown = 0;
    repeatInterval = static_cast<uint8_t>(n & 0xFF);
    stop();
}

void unloadAll() {
    auto table = lockTable();
    for (auto& [id, e] : sounds) {
        e.stop();
        e.sound.reset();
        if (e.queued) e.removeFromQueue();
    }
}

void reloadAll() {
    auto table = lockTable();
    playQueue.clear();
    for (auto& [id, e] : sounds) {
        e.queued = false;
        e.requestLoad();
    }
    anyPlaying = false;
}

void releaseThreadAudio() { SDL_TLSCleanup(); }

void setAlertVolume(int32_t percent) {
    auto table = lockTable();
    for (auto& [id, e] : sounds)
        if (e.isLoaded()) e.setVolume(static_cast<uint32_t>(percent));
}

void stopAll() {
    auto table = lockTable();
    if (!anyPlaying) return;
    for (auto& [id, e] : sounds) e.stop();
    anyPlaying = false;
}

}  // namespace Sound
