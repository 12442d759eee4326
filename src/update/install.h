// Installing a downloaded release in place of the running program file: an AppImage is
// downloaded straight to "<target>.new", an archive is downloaded beside the target and its
// program member taken out; then the files are swapped, the old one kept as "<target>.old".
// After any failure the program file is the one that was there before.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "update/download.h"

namespace quorvel {

// The name of the program file inside release archives.
inline constexpr std::string_view kProgramMember = "quorvel";

std::expected<void, std::string> install_in_place(const ReleaseAsset& asset, const std::filesystem::path& target,
                                                  const ProgressCounter& done, const ProgressCounter& total,
                                                  const CancelFlag& cancel, const RemoteSettings& settings);

// Writes the first regular member named kProgramMember (in any folder) of a zip archive (by
// its name) or of a gzip-compressed tar archive to `new_file`, made executable.
std::expected<void, std::string> unpack_program_from_archive(const std::filesystem::path& archive,
                                                             const std::filesystem::path& new_file);

// Renames `target` to "<target>.old" (replacing an older one) and `new_file` to `target`,
// putting the old file back when the second rename fails.
std::expected<void, std::string> swap_in_new_file(const std::filesystem::path& new_file,
                                                  const std::filesystem::path& target);

}  // namespace quorvel
