/*
 * Cuts an input into lines and reduces each to a key, reading through one reusable window.
 * next_line_key takes the bytes that fill() offers, consumes them up to and including the first LF
 * and advances the position, from which fill() works out what to give next. A line longer than the
 * window is therefore built up over several fills.
 */
#include "compare/key_reader.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "compare/line_hash.h"

namespace quorvel {
namespace {

std::string_view as_chars(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

// A window size of zero is raised to one, since empty reads would never advance the position.
KeyReader::KeyReader(const DiffInput& input, const CompareOptions& options, const DiffSizes& sizes)
    : window_(std::max<std::size_t>(sizes.window, 1)),
      input_(input),
      options_(options),
      normalised_prefix_(sizes.normalised_prefix) {}

// With 50 bytes read at 100, position 120 gives the 30 bytes from index 20, while position 150 or
// 90 causes a new read from there. The span points into the window, so the next read overwrites
// its bytes.
FillResult KeyReader::fill() {
    const std::uint64_t n = input_.len();
    if (position >= n) return {FillResult::State::End, {}};
    if (position >= window_start_ && position < window_start_ + window_length_) {
        const std::size_t from = static_cast<std::size_t>(position - window_start_);
        return {FillResult::State::Bytes,
                std::span<const std::uint8_t>(window_.data() + from, static_cast<std::size_t>(window_length_) - from)};
    }
    return read_window();
}

FillResult KeyReader::refill() {
    if (position >= input_.len()) return {FillResult::State::End, {}};
    const std::uint64_t reachable = std::min<std::uint64_t>(input_.len() - position, window_.size());
    // The window already starts here and holds all that a read could bring, so the read is
    // skipped.
    if (position == window_start_ && window_length_ == reachable) return fill();
    return read_window();
}

FillResult KeyReader::read_window() {
    const std::uint64_t n = input_.len();
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(n - position, window_.size()));
    if (!input_.read_exact_at(position, std::span<std::uint8_t>(window_.data(), want))) {
        return {FillResult::State::Failed, {}};
    }
    window_start_ = position;
    window_length_ = want;
    return {FillResult::State::Bytes, std::span<const std::uint8_t>(window_.data(), want)};
}

std::optional<LineKey> next_line_key(KeyReader& reader) {
    const std::uint64_t offset = reader.position;
    std::uint64_t total = 0;
    const bool normalising = reader.options_.normalising();

    bool ended = false;
    if (!normalising) {
        LineHasher hasher;
        for (;;) {
            const FillResult got = reader.fill();
            if (got.state == FillResult::State::Failed) return std::nullopt;
            if (got.state == FillResult::State::End) {
                // A bare LF has a total of 1, so zero means the input ended before a line began.
                if (total == 0) return std::nullopt;
                break;
            }
            const void* lf = std::memchr(got.bytes.data(), '\n', got.bytes.size());
            if (lf != nullptr) {
                const std::size_t take = static_cast<const std::uint8_t*>(lf) - got.bytes.data() + 1;
                hasher.write(as_chars(got.bytes.first(take)));
                reader.position += take;
                total += take;
                reader.line_count += 1;
                ended = true;
                break;
            }
            hasher.write(as_chars(got.bytes));
            reader.position += got.bytes.size();
            total += got.bytes.size();
        }
        // The LF is part of the hashed text here, so ab with its LF has a compared length of 3,
        // while the normalising path drops the LF first. Keys are comparable only when made with
        // the same options.
        return LineKey{offset, total, hasher.finish() ^ total, total, ended};
    }

    std::string& buffer = reader.line_;
    buffer.clear();
    const std::size_t limit = reader.normalised_prefix_;
    for (;;) {
        const FillResult got = reader.fill();
        if (got.state == FillResult::State::Failed) return std::nullopt;
        if (got.state == FillResult::State::End) break;
        const void* lf = std::memchr(got.bytes.data(), '\n', got.bytes.size());
        const std::size_t take =
            lf != nullptr ? static_cast<const std::uint8_t*>(lf) - got.bytes.data() + 1 : got.bytes.size();
        // Only the prefix is kept, so the buffer stays bounded on a huge line; the rest is still
        // consumed to find the LF and count the raw length.
        if (buffer.size() < limit) {
            buffer.append(as_chars(got.bytes.first(std::min(limit - buffer.size(), take))));
        }
        reader.position += take;
        total += take;
        if (lf != nullptr) {
            reader.line_count += 1;
            ended = true;
            break;
        }
    }
    if (total == 0) return std::nullopt;
    if (!buffer.empty() && buffer.back() == '\n') buffer.pop_back();
    const std::string text = normalize_line(reader.options_, buffer);
    return LineKey{offset, total, line_hash(text), text.size(), ended};
}

}  // namespace quorvel
