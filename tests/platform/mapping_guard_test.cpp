#include "platform/mapping_guard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>

namespace quorvel::platform {
namespace {

constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();

struct MappedTemp {
    std::filesystem::path path;
    int fd = -1;
    std::uint8_t* data = nullptr;
    std::size_t length = 0;

    MappedTemp(const char* name, std::size_t pages) {
        const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        length = pages * page;
        path = std::filesystem::path(::testing::TempDir()) / (std::string(name) + "-" + std::to_string(::getpid()));
        std::ofstream(path, std::ios::binary) << std::string(length, 'q');
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        void* p = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
        EXPECT_NE(p, MAP_FAILED);
        data = static_cast<std::uint8_t*>(p);
    }
    ~MappedTemp() {
        ::munmap(data, length);
        ::close(fd);
        std::filesystem::remove(path);
    }
    void truncate_to(std::size_t n) { ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(n)), 0); }
};

TEST(MappingGuard, LostPagesOfAGuardedMappingReadAsZerosAndAreRecorded) {
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    MappedTemp m("guarded", 4);
    const std::uint64_t file_offset = 1 << 20;  // as if the mapping started 1 MiB into the file
    LostOffset lost{kNone};
    const int slot = guard_mapping(m.data, m.length, file_offset, &lost);
    ASSERT_GE(slot, 0);
    touch_pages(m.data, m.length);
    EXPECT_EQ(lost.load(), kNone);
    EXPECT_EQ(m.data[0], 'q');

    m.truncate_to(page + 100);
    const std::uint64_t faults = guarded_fault_count();
    // The page holding the new end is still backed; its tail reads as zeros without a fault.
    EXPECT_EQ(m.data[page + 50], 'q');
    EXPECT_EQ(m.data[page + 200], 0);
    EXPECT_EQ(lost.load(), kNone);
    // Pages past it are lost: reading them neither crashes nor returns old bytes.
    EXPECT_EQ(m.data[3 * page + 7], 0);
    EXPECT_EQ(lost.load(), file_offset + 3 * page);
    touch_pages(m.data, m.length);
    EXPECT_EQ(lost.load(), file_offset + 2 * page);  // the lowest lost page is kept
    EXPECT_EQ(guarded_fault_count(), faults + 2);
    EXPECT_EQ(m.data[0], 'q');  // bytes before the cut are untouched
    unguard_mapping(slot);
}

TEST(MappingGuardDeathTest, AnUnguardedMappingStillDiesOfTheBusError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Make sure the handler is installed, then fault outside every registered mapping.
    MappedTemp guarded("installed", 1);
    LostOffset lost{kNone};
    const int slot = guard_mapping(guarded.data, guarded.length, 0, &lost);
    EXPECT_DEATH(
        {
            MappedTemp m("unguarded", 2);
            m.truncate_to(0);
            volatile std::uint8_t b = m.data[100];
            (void)b;
        },
        "");
    unguard_mapping(slot);
}

TEST(MappingGuard, ReleasedSlotsAreReused) {
    MappedTemp m("slots", 1);
    LostOffset lost{kNone};
    for (int i = 0; i < 2000; ++i) {
        const int s = guard_mapping(m.data, m.length, 0, &lost);
        ASSERT_GE(s, 0) << "registration " << i;
        unguard_mapping(s);
    }
}

}  // namespace
}  // namespace quorvel::platform
