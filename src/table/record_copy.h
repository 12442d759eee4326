// Copies document bytes of walked records into an output, gathering many short records into one
// write and streaming a record that lies outside the walk's window straight from the tree. The
// first failure (a read of the document, or a write) is kept for the caller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error.h"
#include "table/walk.h"
#include "text/buffer.h"
#include "text/tree.h"

namespace quorvel {

class RecordCopier {
public:
    RecordCopier(const PieceTree& tree, const ByteWriter& out) : tree_(tree), out_(out) {}

    // Document bytes [a, b), taken from `window` (document bytes from `window_start`) when they
    // lie inside it.
    bool copy(std::uint64_t a, std::uint64_t b, std::string_view window = {}, std::uint64_t window_start = 0) {
        if (b <= a) return true;
        if (a >= window_start && b <= window_start + window.size()) {
            buffer_.append(window.substr(a - window_start, b - a));
            return buffer_.size() < kFlushAt || flush();
        }
        if (b - a <= kFlushAt) {
            const MaybeView view = tree_.read_range(a, b);
            if (!view || view->size() != b - a) {
                read_failed = true;
                return false;
            }
            const auto s = view->as_slice();
            buffer_.append(reinterpret_cast<const char*>(s.data()), s.size());
            return buffer_.size() < kFlushAt || flush();
        }
        if (!flush()) return false;
        const auto copied = tree_.write_range(a, b, [&](std::string_view chunk) -> IoStatus {
            auto status = out_(chunk);
            if (!status) write_error = status.error();
            else this->written += chunk.size();
            return status;
        });
        if (!copied && !write_error) read_failed = true;
        return copied.has_value();
    }
    bool copy(const WalkRecord& r, std::uint64_t a, std::uint64_t b) { return copy(a, b, r.window, r.window_start); }

    bool bytes(std::string_view b) {
        buffer_.append(b);
        return buffer_.size() < kFlushAt || flush();
    }
    bool flush() {
        if (buffer_.empty()) return true;
        if (auto status = out_(buffer_); !status) {
            write_error = status.error();
            return false;
        }
        written += buffer_.size();
        buffer_.clear();
        return true;
    }

    bool read_failed = false;
    std::optional<IoError> write_error;
    std::uint64_t written = 0;  // bytes handed to the output

private:
    static constexpr std::size_t kFlushAt = 1 << 20;
    const PieceTree& tree_;
    const ByteWriter& out_;
    std::string buffer_;
};

}  // namespace quorvel
