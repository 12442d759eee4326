// Downloading a release's file for an update: streamed to "<dest>.part" over HTTPS with the
// certificates checked, its length and SHA-256 checked while it arrives, and only then renamed
// to its destination. Nothing that fails a check is ever left under the destination's name.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "jobs.h"
#include "remote/settings.h"

namespace quorvel {

// One downloadable file of a release.
struct ReleaseAsset {
    std::string name;                   // as published: "quorvel-1.2.0.AppImage", "quorvel.tar.gz"
    std::string url;                    // https only
    std::optional<std::string> sha256;  // 64 lower-case hexadecimal digits
    std::uint64_t size = 0;             // bytes
};

// The largest release file an update downloads (1 GiB): a program file is far smaller.
inline constexpr std::uint64_t kLargestUpdateFile = std::uint64_t{1} << 30;

// The User-Agent of the update's requests: the product, its version and, so that the site's
// operators can tell who asks, the project's page ("Quorvel/0.13.0 (+https://github.com/…)").
std::string update_user_agent();

// `path` with `suffix` appended to its whole name ("quorvel" + ".old" = "quorvel.old").
std::filesystem::path path_with_suffix(const std::filesystem::path& path, std::string_view suffix);

// Downloads `asset` to `dest`; `total` is set to the asset's size and `done` follows the bytes
// received. An announced size above kLargestUpdateFile or above the free space of `dest`'s
// drive is refused before anything is fetched. Errors are the texts the update window shows
// ("Cancelled." for a cancel).
std::expected<void, std::string> download_release_asset(const ReleaseAsset& asset, const std::filesystem::path& dest,
                                                        const ProgressCounter& done, const ProgressCounter& total,
                                                        const CancelFlag& cancel, const RemoteSettings& settings);

}  // namespace quorvel
