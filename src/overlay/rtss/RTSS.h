#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "overlay/Output.h"

namespace RTSS {

// Owner text of the slot this program claims.
inline constexpr const char* ownerId = "RTSSSharedMemory_VORKA";
// Name of the server's shared memory; only ever opened, never created.
inline constexpr const char* sharedMemoryName = "/RTSSSharedMemoryV2";

inline constexpr int kPageColorRegister = 33;      // "CC00FF00": benchmark and vehicle pages
inline constexpr int kBlinkOffColorRegister = 34;  // "01000000": blinking part, off phase

// Markup of the current cycle; cleared each cycle, capacity kept.
extern std::string markupText;
// Colour and size register definitions put in front of every non-empty text:
// the copy last built, never null. Any thread.
std::shared_ptr<const std::string> colorPrologue();

// Serialises the latest frame into markupText under osdMutex alone and
// hands it to place().
void writeLatest();
// The RTSS text as an output: a frame is serialised into markupText under
// osdMutex and placed; between frames it is placed again, so a server that
// restarted, or a write the busy bit skipped, gets the text. Closing
// releases the slot, and nothing is written after.
class RtssOutput final : public OSD::Output {
public:
    RtssOutput();
    OSD::Wording wording() const override { return OSD::Wording::English; }
    void present(const OSD::Page& page) override;
    void recheck() override;
    void close() override;

private:
    bool closed_ = false;  // osdMutex
};
// Publishes the frame, then writeLatest; for a caller alone on its thread.
void buildText();
// Publishes the frame and rebuilds markupText from it without writing it
// anywhere; for a caller alone on its thread (tests, benchmarks).
void buildMarkup();
// Builds the prologue from the palette of the published settings and puts
// it in place of the last one. Any thread, osdMutex not held.
void buildColorPrologue();

// Keeps the pixel size the configuration stored until the shared memory
// tells another (appState.osdPixelSize, which only this folder writes).
void keepPixelSize(float size);

// How many of the first `limit` bytes of a longer text to keep so the cut
// falls neither inside a UTF-8 sequence nor inside a tag.
size_t cutLength(const char* text, size_t limit);

// Writes the text into this program's slot. True when placed (or skipped
// because another writer held the busy bit); false when the server is absent,
// its memory is invalid or no slot could be claimed.
bool update(const char* text);
// update(), unless this program's slot already holds the text: the slot and
// the frame counter are then left alone.
bool place(const char* text);
// The segment is looked up by name at most this often (and whenever what is
// mapped stops validating), not every frame. Default 1 s; tests shorten it.
void setIdentityCheckPeriod(double seconds);
// Zeroes every slot owned by this program; logs "INFO: OSD: RTSS: Released".
void release();
// Refusals are logged once per object and reason, then counted; this
// forgets what was logged, so the next refusal of each reason is logged.
void forgetLoggedRefusals();

// The work of update() and release() on a segment image of `size` bytes
// (4-byte aligned) that another process writes: every offset in it is
// checked before use.
bool writeSegment(uint8_t* base, size_t size, const char* text);
bool placeSegment(uint8_t* base, size_t size, const char* text);
void releaseSegment(uint8_t* base, size_t size);

}  // namespace RTSS
