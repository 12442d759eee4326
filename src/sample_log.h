// The sample log: a deterministic, realistic-looking application log of any size, for trying
// the program on a big file when none is at hand. The same target size always gives the same
// bytes, so tests and benchmarks can rely on its content.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "jobs.h"

namespace quorvel {

// Writes lines until at least `target_bytes` are written (the last line is whole, so the file
// ends at or just past the target). The bytes go first to `path` with its extension replaced by
// "part", which is moved over `path` once it is complete and on disk; `written` follows the byte
// count as it grows. On failure the ".part" file is left where it is and the error says why.
std::expected<void, std::string> write_sample_log(const std::filesystem::path& path, std::uint64_t target_bytes,
                                                  const ProgressCounter& written);

// The file the sample log goes to unless told otherwise: quorvel-sample-1gb.log in `temp_folder`.
std::filesystem::path sample_log_path(const std::filesystem::path& temp_folder);

}  // namespace quorvel
