#pragma once
// A stand-in for the on-screen-display server's shared memory, built the way
// the server lays it out: header, application array, slot array. Tests create
// it, let the program write into it and read the slots back.
#include <cstddef>
#include <cstdint>
#include <string>

namespace testsupport {

class FakeRtss {
public:
    static constexpr uint32_t kSignature = 0x52545353;
    // Slot field sizes.
    static constexpr size_t kOsdSize = 256, kOwnerSize = 256, kOsdExSize = 4096, kOsdEx2Size = 32768;

    struct Options {
        uint32_t version = 0x20016;  // 2.22
        uint32_t slotCount = 8;
        uint32_t slotSize = 0;       // 0: the full slot plus spare bytes
        uint32_t appCount = 4;
        uint32_t appSize = 0;        // 0: the full entry plus spare bytes
        size_t extraBytes = 0;       // spare bytes after the slot array
        size_t totalSize = 0;        // non-zero: the segment is cut to this size
    };

    // Creates (or replaces) the segment. Holds a lock file for its lifetime
    // so tests in parallel processes take turns on the one segment name.
    explicit FakeRtss(const Options& options);
    FakeRtss() : FakeRtss(Options{}) {}
    ~FakeRtss();
    FakeRtss(const FakeRtss&) = delete;
    FakeRtss& operator=(const FakeRtss&) = delete;

    bool ok() const { return base_ != nullptr; }
    uint8_t* data() { return base_; }
    size_t size() const { return size_; }

    // Header words by byte offset (0 signature ... 36 busy, 64 foreground app).
    uint32_t header(size_t offset) const;
    void setHeader(size_t offset, uint32_t value);
    uint32_t frame() const { return header(32); }
    uint32_t busy() const { return header(36); }
    void setBusy(uint32_t v) { setHeader(36, v); }

    uint8_t* slot(uint32_t i);
    std::string owner(uint32_t i);
    void setOwner(uint32_t i, const std::string& owner);
    std::string osd(uint32_t i);     // text field before 2.7
    std::string osdEx(uint32_t i);   // 2.7 to 2.19
    std::string osdEx2(uint32_t i);  // 2.20 and later
    // Text field the server reads for its version.
    std::string text(uint32_t i);
    // First slot from 1 whose owner is `owner`; -1 when none.
    int findSlot(const std::string& owner);
    // Whole slot is zero bytes.
    bool slotIsZero(uint32_t i);

    // Makes application entry `index` the last foreground application.
    void setForegroundApp(uint32_t index, const std::string& path, uint32_t osdPixel);

    // Removes the segment now (the destructor does it too).
    void remove();

private:
    std::string field(uint32_t slot, size_t offset, size_t size);
    uint8_t* base_ = nullptr;
    size_t size_ = 0;
    uint32_t version_ = 0;
    uint32_t slotSize_ = 0;
    uint32_t slotOffset_ = 0;
    uint32_t appOffset_ = 0;
    uint32_t appSize_ = 0;
    int lockFd_ = -1;
};

}  // namespace testsupport
