/*
 * Builds a POSIX shared memory segment holding a header, an application array and a slot array,
 * then gives tests byte-level access to it. The constructor works out sizes and offsets once,
 * publishes them in the header and keeps copies, and the accessors add those offsets to the mapped
 * base. They dereference that base unchecked, so ok() must hold before they are used, and remove()
 * ends their use.
 */
#include "FakeRtss.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "overlay/rtss/RTSS.h"

namespace testsupport {
namespace {

constexpr const char* kName = "/RTSSSharedMemoryV2";

// The server's published structures, field by field.
struct Header {
    uint32_t dwSignature;
    uint32_t dwVersion;
    uint32_t dwAppEntrySize;
    uint32_t dwAppArrOffset;
    uint32_t dwAppArrSize;
    uint32_t dwOSDEntrySize;
    uint32_t dwOSDArrOffset;
    uint32_t dwOSDArrSize;
    uint32_t dwOSDFrame;
    uint32_t dwBusy;
    uint32_t dwDesktopVideoCaptureFlags;
    uint32_t dwDesktopVideoCaptureStat[5];
    uint32_t dwLastForegroundApp;
    uint32_t dwLastForegroundAppProcessID;
    uint32_t dwProcessPerfCountersEntrySize;
    uint32_t dwProcessPerfCountersArrOffset;
    uint64_t qwLatencyMarkerSetTimestamp;
    uint64_t qwLatencyMarkerResetTimestamp;
};
static_assert(offsetof(Header, dwBusy) == 36);
static_assert(offsetof(Header, dwLastForegroundApp) == 64);

// Used for its size and member offsets; slots are stepped by slotSize_, which may differ from
// sizeof(OsdEntry).
struct OsdEntry {
    char szOSD[256];
    char szOSDOwner[256];
    char szOSDEx[4096];
    uint8_t buffer[262144];
    char szOSDEx2[32768];
};
static_assert(offsetof(OsdEntry, szOSDEx2) == 266752);

struct AppEntry {
    uint32_t dwProcessID;
    char szName[260];
    uint32_t dwFlags;
    uint32_t dwTime0, dwTime1, dwFrames, dwFrameTime;
    uint32_t dwStatFlags, dwStatTime0, dwStatTime1, dwStatFrames, dwStatCount, dwStatFramerateMin,
        dwStatFramerateAvg, dwStatFramerateMax;
    uint32_t dwOSDX, dwOSDY, dwOSDPixel;
    uint32_t dwOSDColor, dwOSDFrame;
};
static_assert(offsetof(AppEntry, dwOSDPixel) == 324);

}  // namespace

FakeRtss::FakeRtss(const Options& o) {
    // The writer in this process must see each new segment at once.
    RTSS::setIdentityCheckPeriod(0.0);
    // With a /dev/shm of this process's own nobody else can meet the
    // segment; otherwise take turns with other users of the name.
    if (!std::getenv("VORKA_PRIVATE_SHM")) {
        std::string lockPath = (std::filesystem::temp_directory_path() / "vorka-fake-rtss.lock").string();
        lockFd_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lockFd_ >= 0) flock(lockFd_, LOCK_EX);
    }

    version_ = o.version;
    // The spare bytes make the stride larger than the struct, so a writer stepping by its own
    // sizeof instead of the header's entry size lands in the wrong place.
    slotSize_ = o.slotSize ? o.slotSize : uint32_t(sizeof(OsdEntry) + 1024);
    appSize_ = o.appSize ? o.appSize : uint32_t(sizeof(AppEntry) + 256);
    appOffset_ = uint32_t(sizeof(Header) + 64);
    slotOffset_ = appOffset_ + o.appCount * appSize_;
    // With the defaults, the 96-byte header puts the applications at 160, four entries of 592
    // bytes put the slots at 2528, and eight slots of 300544 bytes give 2406880 in total.
    size_ = size_t(slotOffset_) + size_t(o.slotCount) * slotSize_ + o.extraBytes;
    // Overrides the computed size while the header still advertises the full arrays, so a test can
    // present a segment shorter than its header claims.
    if (o.totalSize) size_ = o.totalSize;

    // Clears a segment left under this name; otherwise O_EXCL would make the create below fail.
    shm_unlink(kName);
    int fd = shm_open(kName, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return;
    // A new object has length zero; growing it fills it with zero bytes, so every slot starts
    // empty.
    if (ftruncate(fd, off_t(size_)) != 0) {
        close(fd);
        return;
    }
    void* p = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // The mapping stays valid after its descriptor is closed.
    close(fd);
    if (p == MAP_FAILED) return;
    base_ = static_cast<uint8_t*>(p);

    Header h{};
    h.dwSignature = kSignature;
    h.dwVersion = o.version;
    h.dwAppEntrySize = appSize_;
    h.dwAppArrOffset = appOffset_;
    h.dwAppArrSize = o.appCount;
    h.dwOSDEntrySize = slotSize_;
    h.dwOSDArrOffset = slotOffset_;
    h.dwOSDArrSize = o.slotCount;
    // Bounded because totalSize may be smaller than the header itself.
    std::memcpy(base_, &h, std::min(sizeof h, size_));
}

FakeRtss::~FakeRtss() {
    // Unlinks the name while the lock is still held; the other order could delete the segment of
    // the next process to get the lock.
    remove();
    if (lockFd_ >= 0) close(lockFd_);  // drops the flock
}

void FakeRtss::remove() {
    if (base_) munmap(base_, size_);
    // Makes ok() false and keeps a second call, such as the destructor's, from unmapping again.
    base_ = nullptr;
    shm_unlink(kName);
}

uint32_t FakeRtss::header(size_t offset) const {
    uint32_t v;
    std::memcpy(&v, base_ + offset, 4);
    return v;
}

void FakeRtss::setHeader(size_t offset, uint32_t value) { std::memcpy(base_ + offset, &value, 4); }

uint8_t* FakeRtss::slot(uint32_t i) { return base_ + slotOffset_ + size_t(i) * slotSize_; }

std::string FakeRtss::field(uint32_t i, size_t offset, size_t size) {
    const char* p = reinterpret_cast<const char*>(slot(i) + offset);
    // Stops at the first NUL or at the field's end, so an unterminated field cannot run into the
    // next one.
    return std::string(p, strnlen(p, size));
}

std::string FakeRtss::owner(uint32_t i) { return field(i, offsetof(OsdEntry, szOSDOwner), kOwnerSize); }

void FakeRtss::setOwner(uint32_t i, const std::string& owner) {
    char* p = reinterpret_cast<char*>(slot(i) + offsetof(OsdEntry, szOSDOwner));
    // Clearing first removes the tail of a longer old name; copying at most 255 bytes keeps a
    // terminator.
    std::memset(p, 0, kOwnerSize);
    std::memcpy(p, owner.data(), std::min(owner.size(), kOwnerSize - 1));
}

std::string FakeRtss::osd(uint32_t i) { return field(i, offsetof(OsdEntry, szOSD), kOsdSize); }
std::string FakeRtss::osdEx(uint32_t i) { return field(i, offsetof(OsdEntry, szOSDEx), kOsdExSize); }
std::string FakeRtss::osdEx2(uint32_t i) { return field(i, offsetof(OsdEntry, szOSDEx2), kOsdEx2Size); }

std::string FakeRtss::text(uint32_t i) {
    // The minor version is the low part in hex: 0x20007 is 2.7 and 0x20014 is 2.20, so the default
    // 0x20016 reads szOSDEx2.
    if (version_ < 0x20007) return osd(i);
    if (version_ < 0x20014) return osdEx(i);
    return osdEx2(i);
}

int FakeRtss::findSlot(const std::string& owner) {
    // Offset 28 is dwOSDArrSize, so eight slots means checking 1 to 7; slot 0 is never reported.
    for (uint32_t i = 1; i < header(28); ++i)
        if (this->owner(i) == owner) return int(i);
    return -1;
}

bool FakeRtss::slotIsZero(uint32_t i) {
    const uint8_t* p = slot(i);
    // Covers the whole stride, so a stray write into the spare bytes counts too.
    for (uint32_t k = 0; k < slotSize_; ++k)
        if (p[k]) return false;
    return true;
}

void FakeRtss::setForegroundApp(uint32_t index, const std::string& path, uint32_t osdPixel) {
    // The index is stored even when out of range, which lets a test publish a bad one; no entry is
    // touched then.
    setHeader(offsetof(Header, dwLastForegroundApp), index);
    if (index >= header(offsetof(Header, dwAppArrSize))) return;
    uint8_t* e = base_ + appOffset_ + size_t(index) * appSize_;
    AppEntry a{};
    std::memcpy(a.szName, path.data(), std::min(path.size(), sizeof a.szName - 1));
    a.dwOSDPixel = osdPixel;
    // Replaces the whole entry, so fields not set here, including dwProcessID, become zero.
    std::memcpy(e, &a, sizeof a);
}

}  // namespace testsupport
