// Writes into spill files, counted against an optional budget of bytes after which they fail as
// a full disk does (ENOSPC). The budget is for tests: it makes the full-disk path of an engine
// reachable without filling a real disk. Without a budget the writes go straight through.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string_view>

#include "error.h"
#include "file/file_writer.h"

namespace quorvel {

class SpillBudget {
public:
    explicit SpillBudget(std::optional<std::uint64_t> limit = std::nullopt) : limit_(limit) {}

    IoStatus write(FileWriter& writer, std::string_view bytes) {
        if (auto c = charge(bytes.size()); !c) return c;
        return writer.write(bytes);
    }

    // Counts `bytes` that the caller then writes itself (on another thread, say).
    // Safe to call from several threads at once.
    IoStatus charge(std::uint64_t bytes) {
        if (!limit_) return {};
        std::uint64_t was = written_.load();
        do {
            if (was + bytes > *limit_) return io_fail(IoError::from_errno(ENOSPC));
        } while (!written_.compare_exchange_weak(was, was + bytes));
        return {};
    }

private:
    std::optional<std::uint64_t> limit_;
    std::atomic<std::uint64_t> written_{0};
};

}  // namespace quorvel
