#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/SharedMemory.h"

namespace {

constexpr size_t kSize = 16 * 4096;

// A segment of this process's own, removed at the end of the scope.
struct Segment {
    std::string name = "/vorka-shm-test-" + std::to_string(getpid());
    int fd = -1;
    Segment() {
        shm_unlink(name.c_str());
        fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd >= 0 && ftruncate(fd, off_t(kSize)) != 0) {
            close(fd);
            fd = -1;
        }
    }
    ~Segment() {
        if (fd >= 0) close(fd);
        shm_unlink(name.c_str());
    }
};

}  // namespace

// The object cut short while a guarded access runs: the access goes on
// without a signal, and the mapping says where the object ended.
TEST(SharedMemoryMapping, ShrinkUnderAGuardedAccessIsReportedNotSignalled) {
    struct Case {
        off_t cut;         // size the object is cut to inside the access
        off_t regrow;      // size it grows back to before the touch (0: none)
        size_t touch;      // offset written after the cut
        bool intact;
        int64_t shrunkTo;  // when not intact
    };
    const Case cases[] = {
        {0, 0, 0, false, 0},
        {4096, 0, 8192, false, 4096},
        {4096, 0, kSize - 1, false, 4096},
        {4096, 0, 100, true, -1},
        {4097, 0, 8000, true, -1},  // the last page is only partly past the end
        {0, off_t(kSize), kSize - 1, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "cut " << c.cut << ", touch " << c.touch);
        Segment segment;
        ASSERT_GE(segment.fd, 0);
        SharedMemoryMapping m;
        ASSERT_EQ(m.openExisting(segment.name.c_str()), SharedMemoryMapping::Open::Mapped);
        ASSERT_EQ(m.size(), kSize);
        const bool intact = m.guarded([&] {
            if (ftruncate(segment.fd, c.cut) != 0) return;
            if (c.regrow && ftruncate(segment.fd, c.regrow) != 0) return;
            m.data()[c.touch] = 1;
            m.data()[c.touch] = static_cast<uint8_t>(m.data()[c.touch] + 1);
        });
        EXPECT_EQ(intact, c.intact);
        if (!c.intact) {
            EXPECT_EQ(m.shrunkTo(), c.shrunkTo);
            EXPECT_EQ(m.shrunkFrom(), kSize);
        }
        m.close();
    }
}

// A bus error outside any guarded access still ends the process.
TEST(SharedMemoryMappingDeathTest, BusErrorOutsideAGuardIsNotSwallowed) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Segment segment;
    ASSERT_GE(segment.fd, 0);
    SharedMemoryMapping m;
    ASSERT_EQ(m.openExisting(segment.name.c_str()), SharedMemoryMapping::Open::Mapped);
    EXPECT_TRUE(m.guarded([] {}));  // the handler is in place from here on
    EXPECT_DEATH(
        {
            if (ftruncate(segment.fd, 0) == 0) m.data()[8192] = 1;
        },
        "");
}
