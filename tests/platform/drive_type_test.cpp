#include "platform/drive_type.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace quorvel::platform {
namespace {

namespace fs = std::filesystem;

TEST(DriveType, FileSystemMagicNumbers) {
    struct Case {
        std::uint64_t type;
        bool network, optical;
    };
    const Case cases[] = {
        {0x6969, true, false},      {0xFF534D42, true, false}, {0xFE534D42, true, false},
        {0x517B, true, false},      {0x65735546, true, false}, {0x01021997, true, false},
        {0x5346414F, true, false},  {0x9660, false, true},     {0x15013346, false, true},
        {0xEF53, false, false},     {0x01021994, false, false},  // ext4, tmpfs
        {0x58465342, false, false}, {0x9123683E, false, false},  // xfs, btrfs
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_network_fs_type(c.type), c.network) << std::hex << c.type;
        EXPECT_EQ(is_optical_fs_type(c.type), c.optical) << std::hex << c.type;
    }
}

// A small copy of the sysfs layout: /sys/dev/block/MAJ:MIN links to the device folder; a
// partition folder sits inside its disk's folder and has no "removable" of its own.
class FakeSysfs : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::path(::testing::TempDir()) / ("quorvel-sysfs-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "dev/block");
        disk("sda", "0", {"sda1"});
        disk("sdb", "1", {"sdb1"});
        disk("sr0", "1", {});
        disk("sr1", "0", {});  // an optical drive is read as removable whatever it says
        disk("nvme0n1", "0", {"nvme0n1p1"});
        link("8:0", "sda");
        link("8:1", "sda/sda1");
        link("8:16", "sdb");
        link("8:17", "sdb/sdb1");
        link("11:0", "sr0");
        link("11:1", "sr1");
        link("259:1", "nvme0n1/nvme0n1p1");
        // A folder where a link is expected (another layout) is read as it is.
        fs::create_directories(root_ / "dev/block/9:0");
        std::ofstream(root_ / "dev/block/9:0/removable") << "1\n";
    }
    void TearDown() override { fs::remove_all(root_); }

    void disk(const std::string& name, const char* removable, std::initializer_list<const char*> parts) {
        const auto dir = root_ / "devices" / name;
        fs::create_directories(dir);
        std::ofstream(dir / "removable") << removable << "\n";
        for (const char* p : parts) fs::create_directories(dir / p);
    }
    void link(const std::string& dev, const std::string& target) {
        fs::create_directory_symlink(root_ / "devices" / target, root_ / "dev/block" / dev);
    }
    fs::path block_dir() const { return root_ / "dev/block"; }

    fs::path root_;
};

TEST_F(FakeSysfs, RemovableDisksTheirPartitionsAndOpticalDrives) {
    struct Case {
        unsigned major, minor;
        bool removable;
    };
    const Case cases[] = {
        {8, 0, false}, {8, 1, false}, {8, 16, true}, {8, 17, true},
        {11, 0, true}, {11, 1, true}, {259, 1, false}, {9, 0, true}, {7, 7, false},  // unknown device
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_removable_block_device(block_dir(), c.major, c.minor), c.removable) << c.major << ":" << c.minor;
    }
}

TEST(DriveType, LocalTemporaryFolderIsNotSlow) {
    EXPECT_FALSE(is_slow_or_remote_drive(::testing::TempDir()));
    EXPECT_FALSE(is_slow_or_remote_drive("/no/such/path/at/all"));
}

}  // namespace
}  // namespace quorvel::platform
