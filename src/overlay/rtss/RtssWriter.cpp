// Writes the overlay text into a slot of the server's shared memory. Another
// process writes its header, so every offset read from it is checked against
// the mapping's size before it is used; only memory that this user alone may
// write is used, its size is checked before each use, and every access is
// guarded against the object shrinking under it.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/AppState.h"
#include "core/Log.h"
#include "core/LogLimit.h"
#include "core/Util.h"
#include "overlay/rtss/RTSS.h"
#include "platform/SharedMemory.h"

namespace RTSS {
namespace {

constexpr uint32_t kSignature = 0x52545353;  // 'RTSS'
constexpr uint32_t kVersion2_0 = 0x20000;
constexpr uint32_t kVersion2_7 = 0x20007;
constexpr uint32_t kVersion2_14 = 0x2000E;
constexpr uint32_t kVersion2_16 = 0x20010;
constexpr uint32_t kVersion2_20 = 0x20014;

// Header offsets.
constexpr size_t kOffSignature = 0;
constexpr size_t kOffVersion = 4;
constexpr size_t kOffAppEntrySize = 8;
constexpr size_t kOffAppArrOffset = 12;
constexpr size_t kOffAppArrSize = 16;
constexpr size_t kOffOsdEntrySize = 20;
constexpr size_t kOffOsdArrOffset = 24;
constexpr size_t kOffOsdArrSize = 28;
constexpr size_t kOffOsdFrame = 32;
constexpr size_t kOffBusy = 36;
constexpr size_t kOffLastForegroundApp = 64;
constexpr size_t kHeaderMin = kOffBusy + 4;

// Slot fields.
constexpr size_t kSlotOsd = 0, kSlotOsdSize = 256;
constexpr size_t kSlotOwner = 256, kSlotOwnerSize = 256;
constexpr size_t kSlotOsdEx = 512, kSlotOsdExSize = 4096;
constexpr size_t kSlotOsdEx2 = 266752, kSlotOsdEx2Size = 32768;

// Application entry fields.
constexpr size_t kAppName = 4, kAppNameSize = 260;
constexpr size_t kAppOsdPixel = 324;

constexpr size_t kOwnerLen = std::char_traits<char>::length(ownerId);

// The server's memory is looked up by name once per check period, and the
// mapping is kept while it is the same object: opening it every frame cost
// three system calls per frame, mapping it anew more than the frame itself.
SharedMemoryMapping mapping;
double identityCheckPeriod = 1.0;
double lastIdentityCheck = 0.0;
// Why a segment is not used is noted once per object and reason; a segment
// recreated again and again is one line per reason and then a count.
SharedMemoryMapping::Refusal loggedRefusal;
LogLimit refusalLog;

void logRefusal() {
    if (mapping.refusal() == loggedRefusal) return;
    loggedRefusal = mapping.refusal();
    char reason[128];
    std::snprintf(reason, sizeof reason, "WARNING: OSD: RTSS: Shared memory not used: %s", loggedRefusal.why);
    refusalLog.print(reason, "%s\n", reason);
}

// A validated view of the mapping.
struct Layout {
    uint8_t* base = nullptr;
    size_t size = 0;
    uint32_t version = 0;
    uint64_t slotOffset = 0;
    uint64_t slotSize = 0;
    uint32_t slotCount = 0;

    uint32_t u32(size_t off) const {
        uint32_t v;
        std::memcpy(&v, base + off, sizeof v);
        return v;
    }
    uint8_t* slot(uint32_t i) const { return base + slotOffset + uint64_t(i) * slotSize; }
    std::atomic_ref<uint32_t> word(size_t off) const {
        return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(base + off));
    }
};

// Checks signature, version and slot count, and that every slot with the
// fields this version touches lies inside the mapping.
bool validate(uint8_t* base, size_t size, Layout& out) {
    if (!base || size < kHeaderMin) return false;
    Layout l;
    l.base = base;
    l.size = size;
    if (l.u32(kOffSignature) != kSignature) return false;
    l.version = l.u32(kOffVersion);
    if (l.version < kVersion2_0) return false;
    l.slotCount = l.u32(kOffOsdArrSize);
    if (l.slotCount <= 1) return false;
    l.slotSize = l.u32(kOffOsdEntrySize);
    l.slotOffset = l.u32(kOffOsdArrOffset);
    size_t textEnd = l.version < kVersion2_7    ? kSlotOsd + kSlotOsdSize
                     : l.version < kVersion2_20 ? kSlotOsdEx + kSlotOsdExSize
                                                : kSlotOsdEx2 + kSlotOsdEx2Size;
    size_t fieldsEnd = std::max(textEnd, kSlotOwner + kSlotOwnerSize);
    if (l.slotSize < fieldsEnd) return false;
    uint64_t arrayEnd = l.slotOffset + uint64_t(l.slotCount) * l.slotSize;  // no overflow: 32-bit factors
    if (arrayEnd > l.size) return false;
    out = l;
    return true;
}

void logShrink() {
    refusalLog.print("WARNING: OSD: RTSS: Shared memory shrank while in use",
                     "WARNING: OSD: RTSS: Shared memory shrank from %zu to %lld bytes while in use; dropped\n",
                     mapping.shrunkFrom(), static_cast<long long>(mapping.shrunkTo()));
}

// Runs fn on the mapping; a shrink found meanwhile drops the mapping.
template <class F>
bool onMapping(F&& fn) {
    if (mapping.guarded(fn)) return true;
    logShrink();
    mapping.close();
    return false;
}

// Opens the named segment; says once why one that exists is not used.
bool openSegment() {
    const SharedMemoryMapping::Open result = mapping.openExisting(sharedMemoryName);
    if (mapping.shrunkTo() >= 0) logShrink();
    switch (result) {
    case SharedMemoryMapping::Open::Mapped: return true;
    case SharedMemoryMapping::Open::Missing: return false;
    case SharedMemoryMapping::Open::Refused: break;
    }
    logRefusal();
    return false;
}

// The mapping kept from an earlier cycle may have been cut short or opened
// to others since; it is dropped before anything touches it.
bool mappedStillSound() {
    if (mapping.intact()) return true;
    if (mapping.shrunkTo() >= 0) {
        logShrink();
    } else {
        logRefusal();
    }
    mapping.close();
    return false;
}

// Opens or re-checks the named segment when due and validates what is
// mapped; between lookups the kept mapping is checked before each use.
bool mapValidated() {
    const double now = Util::getTimeSeconds();
    const bool due = !mapping.isOpen() || now - lastIdentityCheck >= identityCheckPeriod;
    Layout l;
    bool valid = false;
    auto check = [&] { valid = validate(mapping.data(), mapping.size(), l); };
    if (!due) {
        if (!mappedStillSound() || !onMapping(check)) return false;
        if (valid) return true;
        // What we map no longer validates: the server may have replaced it.
    }
    if (!openSegment()) return false;
    lastIdentityCheck = now;
    return onMapping(check) && valid;
}

static_assert(kOwnerLen + 1 <= kSlotOwnerSize, "the owner text fits its field");

bool ownedByUs(const uint8_t* slot) { return std::memcmp(slot + kSlotOwner, ownerId, kOwnerLen + 1) == 0; }

// Copies at most limit - 1 bytes of text and always terminates the field.
void writeField(uint8_t* dst, size_t limit, const char* text) {
    size_t n = strnlen(text, limit);
    if (n == limit) n = cutLength(text, limit - 1);
    std::memcpy(dst, text, n);
    dst[n] = 0;
}

// The game's own pixel zoom, when the last foreground application is it.
void copyGamePixelZoom(const Layout& l) {
    if (l.version < kVersion2_16 || l.size < kOffLastForegroundApp + 4) return;
    uint64_t index = l.u32(kOffLastForegroundApp);
    uint64_t count = l.u32(kOffAppArrSize);
    uint64_t entrySize = l.u32(kOffAppEntrySize);
    if (index >= count || entrySize < kAppOsdPixel + 4) return;
    uint64_t entry = l.u32(kOffAppArrOffset) + index * entrySize;
    if (entry + kAppOsdPixel + 4 > l.size) return;
    const char* name = reinterpret_cast<const char*>(l.base + entry + kAppName);
    size_t len = strnlen(name, kAppNameSize);
    static constexpr char kGameExe[] = "aces.exe";
    if (!memmem(name, len, kGameExe, sizeof kGameExe - 1)) return;
    appState.osdPixelSize = static_cast<float>(l.u32(entry + kAppOsdPixel));
}

}  // namespace

void keepPixelSize(float size) { appState.osdPixelSize = size; }

size_t cutLength(const char* text, size_t limit) {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    size_t n = limit;
    // The last sequence kept must be whole.
    size_t lead = n;
    while (lead > 0 && n - lead < 4 && (s[lead - 1] & 0xC0) == 0x80) --lead;
    if (lead > 0 && s[lead - 1] >= 0xC0) {
        const unsigned char c = s[lead - 1];
        const size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        if (n - (lead - 1) < need) n = lead - 1;
    }
    // A tag left open is dropped whole; tags are short, so a '<' further back
    // than this is text.
    constexpr size_t kLongestTag = 64;
    for (size_t i = n; i > 0 && n - i < kLongestTag; --i) {
        if (s[i - 1] == '>') break;
        if (s[i - 1] == '<') {
            n = i - 1;
            break;
        }
    }
    return n;
}

void setIdentityCheckPeriod(double seconds) { identityCheckPeriod = seconds; }

void forgetLoggedRefusals() {
    loggedRefusal = {};
    refusalLog.reset();
}

bool update(const char* text) {
    if (!mapValidated()) return false;
    bool written = false;
    return onMapping([&] { written = writeSegment(mapping.data(), mapping.size(), text); }) && written;
}

namespace {

// The slot this program owns, null when none; with claim, the first free
// one is taken when it owns none.
uint8_t* ownSlot(const Layout& l, bool claim) {
    for (uint32_t i = 1; i < l.slotCount; ++i)
        if (ownedByUs(l.slot(i))) return l.slot(i);
    for (uint32_t i = 1; i < l.slotCount && claim; ++i) {
        uint8_t* s = l.slot(i);
        if (s[kSlotOwner] == 0) std::memcpy(s + kSlotOwner, ownerId, kOwnerLen + 1);
        if (ownedByUs(s)) return s;
    }
    return nullptr;
}

// The text field this version reads, and its size.
uint8_t* textField(const Layout& l, uint8_t* slot, size_t& limit) {
    if (l.version < kVersion2_7) {
        limit = kSlotOsdSize;
        return slot + kSlotOsd;
    }
    if (l.version < kVersion2_20) {
        limit = kSlotOsdExSize;
        return slot + kSlotOsdEx;
    }
    limit = kSlotOsdEx2Size;
    return slot + kSlotOsdEx2;
}

// Whether the field holds the text as writeField leaves it.
bool fieldHolds(const uint8_t* field, size_t limit, const char* text) {
    size_t n = strnlen(text, limit);
    if (n == limit) n = cutLength(text, limit - 1);
    return std::memcmp(field, text, n) == 0 && field[n] == 0;
}

}  // namespace

bool writeSegment(uint8_t* base, size_t size, const char* text) {
    Layout l;
    if (!validate(base, size, l)) return false;

    uint8_t* slot = ownSlot(l, true);
    if (!slot) return false;

    copyGamePixelZoom(l);

    size_t limit = 0;
    uint8_t* field = textField(l, slot, limit);
    if (l.version < kVersion2_14) {
        writeField(field, limit, text);
    } else if ((l.word(kOffBusy).fetch_or(1u) & 1u) == 0) {
        writeField(field, limit, text);
        l.word(kOffBusy).store(0);
    }
    l.word(kOffOsdFrame).fetch_add(1);
    return true;
}

bool placeSegment(uint8_t* base, size_t size, const char* text) {
    Layout l;
    if (!validate(base, size, l)) return false;
    uint8_t* slot = ownSlot(l, false);
    if (!slot) return writeSegment(base, size, text);
    size_t limit = 0;
    const uint8_t* field = textField(l, slot, limit);
    if (!fieldHolds(field, limit, text)) return writeSegment(base, size, text);
    copyGamePixelZoom(l);
    return true;
}

bool place(const char* text) {
    if (!mapValidated()) return false;
    bool placed = false;
    return onMapping([&] { placed = placeSegment(mapping.data(), mapping.size(), text); }) && placed;
}

void releaseSegment(uint8_t* base, size_t size) {
    Layout l;
    if (!validate(base, size, l)) return;
    for (uint32_t i = 1; i < l.slotCount; ++i) {
        uint8_t* s = l.slot(i);
        if (!ownedByUs(s)) continue;
        std::memset(s, 0, l.slotSize);
        l.word(kOffOsdFrame).fetch_add(1);
    }
}

void release() {
    if (!openSegment()) return;
    if (onMapping([] { releaseSegment(mapping.data(), mapping.size()); })) mapping.close();
    logPrintf("INFO: OSD: RTSS: Released\n");
}

}  // namespace RTSS
