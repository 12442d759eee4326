// What kind of drive holds a file: a network file system, an optical disc or a removable disk
// (such files are read in blocks instead of mapped).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace quorvel::platform {

// File-system magic numbers (statfs f_type) of network and user-space remote file systems.
bool is_network_fs_type(std::uint64_t f_type);
// ISO 9660 and UDF.
bool is_optical_fs_type(std::uint64_t f_type);

// Whether the block device folder /sys/dev/block/MAJ:MIN under `sys_block_dir` (the partition,
// or its parent disk) says "removable", or names an optical drive (sr*). False when unknown.
bool is_removable_block_device(const std::filesystem::path& sys_block_dir, unsigned major, unsigned minor);

// The file's drive is remote, optical or removable. False when the system cannot tell.
bool is_slow_or_remote_drive(const std::filesystem::path& path);

// The folder at the top of the file system that holds `path` (where its disk is mounted): the
// last parent on the same device. `path` itself when it cannot be read.
std::filesystem::path mount_point_of(const std::filesystem::path& path);

}  // namespace quorvel::platform
