#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "StderrCapture.h"
#include "FakeRtss.h"
#include "core/AppState.h"
#include "overlay/rtss/RTSS.h"

using testsupport::FakeRtss;

namespace {

const std::string kOwner = RTSS::ownerId;

struct VersionCase {
    uint32_t version;
    const char* field;  // "osd", "ex", "ex2"
    size_t limit;       // bytes kept, terminator excluded
    bool locks;         // takes the busy bit
};

std::string readField(FakeRtss& shm, uint32_t slot, const std::string& field) {
    if (field == "osd") return shm.osd(slot);
    if (field == "ex") return shm.osdEx(slot);
    return shm.osdEx2(slot);
}

// Changes the segment object itself, as another program would.
bool onObject(const std::function<int(int fd)>& change) {
    const int fd = shm_open(RTSS::sharedMemoryName, O_RDWR, 0);
    if (fd < 0) return false;
    const bool ok = change(fd) == 0;
    close(fd);
    return ok;
}

size_t countOf(const std::string& text, const std::string& line) {
    size_t n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
}

// Each test starts with no refusal said yet, and leaves the writer's check
// period as the program has it.
class RtssWriter : public testing::Test {
protected:
    void SetUp() override { RTSS::forgetLoggedRefusals(); }
    void TearDown() override {
        RTSS::release();
        RTSS::forgetLoggedRefusals();
        RTSS::setIdentityCheckPeriod(1.0);
    }
};

}  // namespace

TEST_F(RtssWriter, EachVersionWritesItsFieldCutAtItsLimit) {
    const VersionCase cases[] = {
        {0x20000, "osd", 255, false},  {0x20006, "osd", 255, false}, {0x20007, "ex", 4095, false},
        {0x2000D, "ex", 4095, false},  {0x2000E, "ex", 4095, true},  {0x20013, "ex", 4095, true},
        {0x20014, "ex2", 32767, true}, {0x20016, "ex2", 32767, true},
    };
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.version);
        FakeRtss::Options o;
        o.version = c.version;
        FakeRtss shm(o);
        ASSERT_TRUE(shm.ok());
        // A busy bit on versions without the lock must be ignored, not honoured.
        if (!c.locks) shm.setBusy(1);

        std::string text(c.limit + 1000, 'a');
        for (size_t k = 0; k < text.size(); ++k) text[k] = char('a' + k % 26);
        ASSERT_TRUE(RTSS::update(text.c_str()));

        ASSERT_EQ(shm.findSlot(kOwner), 1);
        EXPECT_EQ(readField(shm, 1, c.field), text.substr(0, c.limit));
        for (const char* other : {"osd", "ex", "ex2"})
            if (std::string(other) != c.field) {
                EXPECT_EQ(readField(shm, 1, other), "") << other;
            }
        EXPECT_EQ(shm.frame(), 1u);
        EXPECT_EQ(shm.busy(), c.locks ? 0u : 1u);

        // A shorter text replaces the old one completely; an empty one blanks it.
        ASSERT_TRUE(RTSS::update("short"));
        EXPECT_EQ(readField(shm, 1, c.field), "short");
        ASSERT_TRUE(RTSS::update(""));
        EXPECT_EQ(readField(shm, 1, c.field), "");
        EXPECT_EQ(shm.owner(1), kOwner);
        EXPECT_EQ(shm.frame(), 3u);
    }
}

TEST_F(RtssWriter, HeldBusyBitSkipsTheWriteButAdvancesTheFrame) {
    FakeRtss shm;
    ASSERT_TRUE(shm.ok());
    ASSERT_TRUE(RTSS::update("first"));
    shm.setBusy(1);
    EXPECT_TRUE(RTSS::update("second"));
    EXPECT_EQ(shm.text(1), "first");
    EXPECT_EQ(shm.busy(), 1u);
    EXPECT_EQ(shm.frame(), 2u);
    shm.setBusy(0);
    EXPECT_TRUE(RTSS::update("third"));
    EXPECT_EQ(shm.text(1), "third");
}

TEST_F(RtssWriter, ClaimsTheFirstFreeSlotAfterZeroAndFindsItsOwnAgain) {
    FakeRtss shm;
    ASSERT_TRUE(shm.ok());
    shm.setOwner(1, "OtherClient");
    ASSERT_TRUE(RTSS::update("x"));
    EXPECT_EQ(shm.owner(0), "");
    EXPECT_EQ(shm.owner(1), "OtherClient");
    EXPECT_EQ(shm.owner(2), kOwner);

    // Slot 1 becomes free; the slot already owned is still the one used.
    shm.setOwner(1, "");
    ASSERT_TRUE(RTSS::update("y"));
    EXPECT_EQ(shm.owner(1), "");
    EXPECT_EQ(shm.text(2), "y");
}

TEST_F(RtssWriter, SlotLeftByEarlierRunIsReused) {
    FakeRtss shm;
    ASSERT_TRUE(shm.ok());
    shm.setOwner(5, kOwner);
    ASSERT_TRUE(RTSS::update("again"));
    EXPECT_EQ(shm.text(5), "again");
    EXPECT_EQ(shm.owner(1), "");
}

TEST_F(RtssWriter, NoFreeSlotFails) {
    FakeRtss::Options o;
    o.slotCount = 3;
    FakeRtss shm(o);
    ASSERT_TRUE(shm.ok());
    shm.setOwner(1, "A");
    shm.setOwner(2, "B");
    EXPECT_FALSE(RTSS::update("x"));
    EXPECT_EQ(shm.frame(), 0u);
    EXPECT_EQ(shm.owner(0), "");  // slot 0 is never claimed
}

TEST_F(RtssWriter, NoSegmentFailsSilently) {
    {
        FakeRtss shm;  // takes the lock, then goes away
        shm.remove();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(RTSS::update("x"));
        RTSS::release();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

// A segment whose header cannot be trusted is left exactly as it was.
TEST_F(RtssWriter, InvalidSegmentsAreLeftAlone) {
    struct Case {
        const char* what;
        size_t offset;
        uint32_t value;
    };
    const Case cases[] = {
        {"wrong signature", 0, 0x53535452},
        {"version below 2.0", 4, 0x10009},
        {"one slot", 28, 1},
        {"no slot", 28, 0},
        {"slot array past the end", 24, 0x7FFFFFF0},
        {"slots running past the end", 28, 4096},
        {"slot smaller than its text field", 20, 4000},
        {"huge slot size", 20, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeRtss shm;
        ASSERT_TRUE(shm.ok());
        shm.setHeader(c.offset, c.value);
        std::vector<uint8_t> before(shm.data(), shm.data() + shm.size());
        testing::internal::CaptureStderr();
        EXPECT_FALSE(RTSS::update("text"));
        RTSS::release();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "INFO: OSD: RTSS: Released\n");
        EXPECT_TRUE(std::memcmp(before.data(), shm.data(), shm.size()) == 0);
    }
}

TEST_F(RtssWriter, SegmentShorterThanItsHeaderSaysIsLeftAlone) {
    for (size_t size : {size_t(12), size_t(39), size_t(40), size_t(100000)}) {
        SCOPED_TRACE(size);
        FakeRtss::Options o;
        o.totalSize = size;
        FakeRtss shm(o);
        ASSERT_TRUE(shm.ok());
        std::vector<uint8_t> before(shm.data(), shm.data() + shm.size());
        EXPECT_FALSE(RTSS::update("text"));
        EXPECT_TRUE(std::memcmp(before.data(), shm.data(), shm.size()) == 0);
    }
}

TEST_F(RtssWriter, ReleaseZeroesEveryOwnSlotOnly) {
    FakeRtss shm;
    ASSERT_TRUE(shm.ok());
    shm.setOwner(2, kOwner);
    shm.setOwner(4, kOwner);
    shm.setOwner(3, "OtherClient");
    ASSERT_TRUE(RTSS::update("mine"));  // writes into slot 2
    uint32_t frame = shm.frame();

    testing::internal::CaptureStderr();
    RTSS::release();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "INFO: OSD: RTSS: Released\n");
    EXPECT_TRUE(shm.slotIsZero(2));
    EXPECT_TRUE(shm.slotIsZero(4));
    EXPECT_EQ(shm.owner(3), "OtherClient");
    EXPECT_EQ(shm.frame(), frame + 2);
}

TEST_F(RtssWriter, GamePixelZoomIsTakenFromTheForegroundGameOnly) {
    struct Case {
        const char* what;
        uint32_t version;
        uint32_t index;
        const char* path;
        float expected;
    };
    const Case cases[] = {
        {"game in front", 0x20016, 2, "D:\\Games\\win64\\aces.exe", 3.0f},
        {"other program in front", 0x20016, 2, "C:\\Tools\\editor.exe", 1.0f},
        {"case differs", 0x20016, 2, "D:\\Games\\ACES.EXE", 1.0f},
        {"index past the array", 0x20016, 4, "", 1.0f},
        {"index far past the mapping", 0x20016, 0x00FFFFFF, "", 1.0f},
        {"version without the field", 0x2000F, 2, "D:\\Games\\aces.exe", 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeRtss::Options o;
        o.version = c.version;
        FakeRtss shm(o);
        ASSERT_TRUE(shm.ok());
        shm.setForegroundApp(c.index, c.path, 3);
        appState.osdPixelSize = 1.0f;
        ASSERT_TRUE(RTSS::update("x"));
        EXPECT_EQ(appState.osdPixelSize, c.expected);
    }
    appState.osdPixelSize = 1.0f;
}

TEST_F(RtssWriter, FollowsTheServerWhenItGoesAwayAndComesBack) {
    {
        FakeRtss first;
        ASSERT_TRUE(first.ok());
        ASSERT_TRUE(RTSS::update("one"));
        EXPECT_EQ(first.text(1), "one");
        first.remove();
        EXPECT_FALSE(RTSS::update("gone"));
    }
    for (const char* text : {"two", "three"}) {
        FakeRtss next;  // a new object under the same name, same size
        ASSERT_TRUE(next.ok());
        ASSERT_TRUE(RTSS::update(text));
        EXPECT_EQ(next.text(1), text);
        EXPECT_EQ(next.frame(), 1u);
    }
}

// place() writes only a text the slot does not hold as written: the same
// text again (also one cut at the field's limit) leaves the slot and the
// frame counter alone; a write the busy bit skipped, or a server that came
// back without the text, is written.
TEST_F(RtssWriter, PlaceWritesOnlyWhatTheSlotDoesNotHold) {
    RTSS::setIdentityCheckPeriod(0.0);
    const std::string overlong(40000, 'x');
    {
        FakeRtss first;
        ASSERT_TRUE(first.ok());
        for (const char* text : {"one", "one", "two", "two", overlong.c_str(), overlong.c_str()})
            ASSERT_TRUE(RTSS::place(text));
        EXPECT_EQ(first.text(1), overlong.substr(0, 32767));
        EXPECT_EQ(first.frame(), 3u);

        first.setBusy(1);
        ASSERT_TRUE(RTSS::place("three"));
        EXPECT_EQ(first.text(1), overlong.substr(0, 32767));
        first.setBusy(0);
        ASSERT_TRUE(RTSS::place("three"));
        EXPECT_EQ(first.text(1), "three");
        EXPECT_EQ(first.frame(), 5u);
    }
    FakeRtss restarted;
    ASSERT_TRUE(restarted.ok());
    ASSERT_TRUE(RTSS::place("three"));
    EXPECT_EQ(restarted.text(1), "three");
    EXPECT_EQ(restarted.frame(), 1u);
}

// Between checks the writer keeps its mapping without asking for the name,
// so a replaced segment is found only at the next check.
TEST_F(RtssWriter, LooksTheSegmentUpOncePerCheckPeriod) {
    {
        FakeRtss first;
        ASSERT_TRUE(first.ok());
        RTSS::setIdentityCheckPeriod(0.3);
        ASSERT_TRUE(RTSS::update("one"));
    }
    FakeRtss second;
    // A period no test outlasts, then none: the check is due by the period,
    // not by how fast this thread gets here.
    RTSS::setIdentityCheckPeriod(3600.0);
    ASSERT_TRUE(RTSS::update("first mapping"));
    ASSERT_TRUE(RTSS::update("first mapping"));
    EXPECT_EQ(second.text(1), "");
    RTSS::setIdentityCheckPeriod(0.0);
    ASSERT_TRUE(RTSS::update("two"));
    EXPECT_EQ(second.text(1), "two");
    RTSS::setIdentityCheckPeriod(1.0);
}

TEST_F(RtssWriter, CutFallsBeforeASplitCharacterOrTag) {
    FakeRtss::Options o;
    o.version = 0x2000E;  // 4095 bytes kept
    FakeRtss shm(o);
    ASSERT_TRUE(shm.ok());
    struct Case {
        size_t fill;       // 'a' bytes before the tail
        const char* tail;  // what straddles the limit
        size_t kept;
    } cases[] = {
        {4094, "\xC3\xA9zz", 4094},               // 2-byte sequence split
        {4093, "\xE2\x82\xAC", 4093},             // 3-byte sequence split after 2 bytes
        {4094, "\xF0\x9F\x98\x80", 4094},         // 4-byte sequence split after 1 byte
        {4093, "\xC3\xA9z", 4095},                // sequence ends at the limit
        {4090, "<C=FF00FF00>x", 4090},            // open tag dropped whole
        {4080, "<C>bbbbbbbbbbbbbbbbbbbb", 4095},  // closed tag kept, text cut
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fill);
        const std::string text = std::string(c.fill, 'a') + c.tail;
        ASSERT_TRUE(RTSS::update(text.c_str()));
        EXPECT_EQ(shm.osdEx(1), text.substr(0, c.kept));
    }
    // A '<' far back is text, not a tag in the making.
    const std::string text = "<" + std::string(5000, 'a');
    ASSERT_TRUE(RTSS::update(text.c_str()));
    EXPECT_EQ(shm.osdEx(1).size(), 4095u);
}

// Only a segment that this user alone may write is used; why another is not
// is said once, and nothing is written into it.
TEST_F(RtssWriter, SegmentOthersMayWriteIsRefusedWithOneLogLine) {
    struct Case {
        const char* what;
        mode_t mode;
        uid_t owner;  // 0: this user
        const char* reason;
    };
    std::vector<Case> cases = {
        {"everyone may write", 0666, 0, "writable by other users"},
        {"group may write", 0620, 0, "writable by other users"},
        {"others may write", 0602, 0, "writable by other users"},
    };
    if (geteuid() == 0) cases.push_back({"another user's", 0600, 65534, "owned by another user"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RTSS::forgetLoggedRefusals();
        FakeRtss shm;
        ASSERT_TRUE(shm.ok());
        ASSERT_TRUE(onObject([&](int fd) { return fchmod(fd, c.mode); }));
        if (c.owner) {
            ASSERT_TRUE(onObject([&](int fd) { return fchown(fd, c.owner, c.owner); }));
        }
        std::vector<uint8_t> before(shm.data(), shm.data() + shm.size());
        testing::internal::CaptureStderr();
        for (int i = 0; i < 5; ++i) EXPECT_FALSE(RTSS::update("secret"));
        RTSS::release();
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(log, std::string("WARNING: OSD: RTSS: Shared memory not used: ") + c.reason + "\n");
        EXPECT_TRUE(std::memcmp(before.data(), shm.data(), shm.size()) == 0);
    }
    // Readable by others is fine: only writing is kept to this user.
    FakeRtss shm;
    ASSERT_TRUE(onObject([](int fd) { return fchmod(fd, 0644); }));
    ASSERT_TRUE(RTSS::update("readable"));
    EXPECT_EQ(shm.text(1), "readable");
}

// A segment opened to others while mapped is dropped before the next write.
TEST_F(RtssWriter, SegmentOpenedToOthersWhileMappedIsDropped) {
    FakeRtss shm;
    ASSERT_TRUE(shm.ok());
    ASSERT_TRUE(RTSS::update("one"));
    RTSS::setIdentityCheckPeriod(1000.0);
    ASSERT_TRUE(onObject([](int fd) { return fchmod(fd, 0666); }));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(RTSS::update("two"));
    EXPECT_FALSE(RTSS::update("three"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "WARNING: OSD: RTSS: Shared memory not used: writable by other users\n");
    EXPECT_EQ(shm.text(1), "one");
}

// A segment cut short under the kept mapping would raise SIGBUS on the next
// write: the writer notices, says so and finds the next sound segment.
TEST_F(RtssWriter, SegmentShrunkWhileMappedIsDroppedWithoutASignal) {
    // Found by the check before a write on the kept mapping, or by the
    // periodic lookup of the name.
    struct Case {
        double period;
        size_t cut;
    };
    const Case cases[] = {{1000.0, 0}, {1000.0, 16}, {1000.0, 4096}, {0.0, 0}, {0.0, 16}, {0.0, 4096}};
    for (const auto& [period, cut] : cases) {
        SCOPED_TRACE(testing::Message() << "cut to " << cut << ", lookup period " << period);
        RTSS::forgetLoggedRefusals();
        {
            FakeRtss shm;
            ASSERT_TRUE(shm.ok());
            ASSERT_TRUE(RTSS::update("before"));
            RTSS::setIdentityCheckPeriod(period);
            const size_t size = shm.size();
            ASSERT_TRUE(onObject([&](int fd) { return ftruncate(fd, off_t(cut)); }));
            // shm's own mapping is past the end now: not touched again.
            testing::internal::CaptureStderr();
            EXPECT_FALSE(RTSS::update("after"));
            for (int i = 0; i < 3; ++i) EXPECT_FALSE(RTSS::update("after"));
            const std::string log = testing::internal::GetCapturedStderr();
            EXPECT_EQ(countOf(log, "WARNING: OSD: RTSS: Shared memory shrank from " + std::to_string(size) + " to " +
                                       std::to_string(cut) + " bytes while in use; dropped\n"),
                      1u)
                << log;
        }
        FakeRtss next;
        ASSERT_TRUE(next.ok());
        ASSERT_TRUE(RTSS::update("recovered"));
        EXPECT_EQ(next.text(1), "recovered");
    }
}

// A segment recreated again and again under the name is one line per
// reason, not one per object.
TEST_F(RtssWriter, RefusalsOfRecreatedSegmentsAreOneLinePerReason) {
    testsupport::StderrCapture stderrCapture;
    for (int i = 0; i < 5; ++i) {
        FakeRtss shm;
        ASSERT_TRUE(shm.ok());
        RTSS::setIdentityCheckPeriod(0.0);
        ASSERT_TRUE(onObject([](int fd) { return fchmod(fd, 0666); }));
        EXPECT_FALSE(RTSS::update("x"));
        EXPECT_FALSE(RTSS::update("x"));
    }
    const std::string log = stderrCapture.text();
    EXPECT_EQ(log, "WARNING: OSD: RTSS: Shared memory not used: writable by other users\n");
}

// Another program of this user cutting the segment short and growing it
// again while frames are written: never a signal, at most one line.
TEST_F(RtssWriter, TruncateAndRegrowLoopNeverRaisesASignal) {
    FakeRtss shm;
    ASSERT_TRUE(shm.ok());
    const size_t size = shm.size();
    RTSS::setIdentityCheckPeriod(0.0);
    ASSERT_TRUE(RTSS::update("start"));
    std::atomic<bool> stop{false}, done{false};
    std::atomic<unsigned> cuts{0};
    std::thread cutter([&] {
        const int fd = shm_open(RTSS::sharedMemoryName, O_RDWR, 0);
        while (fd >= 0 && !stop.load()) {
            if (ftruncate(fd, 4096) == 0) cuts.fetch_add(1);
            if (ftruncate(fd, off_t(size)) != 0) break;
        }
        if (fd >= 0) close(fd);
        done = true;
    });
    testing::internal::CaptureStderr();
    const std::string text(30000, 't');
    for (int i = 0; i < 3000 || (cuts.load() < 100 && !done.load()); ++i) RTSS::update(text.c_str());
    stop = true;
    cutter.join();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_GE(cuts.load(), 100u);
    EXPECT_LE(countOf(log, "WARNING: OSD: RTSS: Shared memory shrank from "), 1u) << log;
    EXPECT_EQ(countOf(log, "\n"), countOf(log, "WARNING: OSD: RTSS: Shared memory shrank ")) << log;
    // Still writing once the object stays whole.
    ASSERT_TRUE(RTSS::update("end"));
    EXPECT_EQ(shm.text(1), "end");
}
