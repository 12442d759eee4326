#include "sample_log.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

namespace quorvel {

namespace {

constexpr std::array<std::string_view, 8> kWords = {"cache",   "retry",   "timeout",  "worker",
                                                    "session", "upstream", "queue", "payload"};
constexpr std::array<std::string_view, 6> kPaths = {"/api/orders", "/api/users", "/api/cart",
                                                    "/api/search", "/health",    "/static/app.js"};
constexpr std::uint64_t kDay = 86'400'000;
constexpr std::size_t kWriteBuffer = 1 << 20;

// The 64-bit xorshift generator; each call answers the state after one more step.
struct Xorshift {
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    std::uint64_t next() {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    }
};

// A line under construction: plain appends into a buffer that is reused for every line.
class LineBuffer {
public:
    void clear() { size_ = 0; }
    void text(std::string_view s) {
        std::memcpy(data_.data() + size_, s.data(), s.size());
        size_ += s.size();
    }
    void number(std::uint64_t v) {
        char digits[20];
        std::size_t n = 0;
        do {
            digits[n++] = char('0' + v % 10);
            v /= 10;
        } while (v != 0);
        while (n > 0) data_[size_++] = digits[--n];
    }
    // A number of exactly `width` digits, with leading zeros.
    void padded(std::uint64_t v, std::size_t width) {
        for (std::size_t i = width; i > 0; --i) {
            data_[size_ + i - 1] = char('0' + v % 10);
            v /= 10;
        }
        size_ += width;
    }
    void byte(char c) { data_[size_++] = c; }
    std::string_view view() const { return {data_.data(), size_}; }

private:
    // The longest line is well under this: 160 bytes leave room for every field at its widest.
    std::array<char, 160> data_{};
    std::size_t size_ = 0;
};

class Generator {
public:
    // Builds the next line, ending with its line break.
    void line(LineBuffer& out) {
        out.clear();
        clock_ += rng_.next() % 25;
        ++counter_;
        const std::uint64_t time = clock_ % kDay;
        out.text("2026-11-");
        out.padded((clock_ / kDay) % 28 + 1, 2);
        out.byte(' ');
        out.padded(time / 3'600'000, 2);
        out.byte(':');
        out.padded(time / 60'000 % 60, 2);
        out.byte(':');
        out.padded(time / 1000 % 60, 2);
        out.byte('.');
        out.padded(time % 1000, 3);
        out.byte(' ');
        const std::uint64_t kind = rng_.next() % 100;
        const std::uint64_t worker = rng_.next() % 16;
        if (kind < 2) {
            out.text("ERROR [worker-");
            out.number(worker);
            out.text("] ");
            out.text(kWords[rng_.next() % 8]);
            out.byte(' ');
            out.text(kWords[rng_.next() % 8]);
            out.text(" failed for order=");
            out.number(counter_);
            out.text(": upstream returned 503");
        } else if (kind < 8) {
            out.text("WARN  [worker-");
            out.number(worker);
            out.text("] slow request ");
            out.number(rng_.next() % 2000 + 400);
            out.text("ms ");
            out.text(kPaths[rng_.next() % 6]);
            out.text(" id=");
            out.number(counter_);
        } else if (kind < 23) {
            out.text("DEBUG [worker-");
            out.number(worker);
            out.text("] ");
            out.text(kWords[rng_.next() % 8]);
            out.text(" hit key=user:");
            out.number(rng_.next() % 1'000'000);
            out.text(" ttl=");
            out.number(rng_.next() % 3600);
            out.byte('s');
        } else {
            out.text("INFO  [worker-");
            out.number(worker);
            out.text("] GET ");
            out.text(kPaths[rng_.next() % 6]);
            out.byte('/');
            out.number(counter_);
            out.text(" 200 ");
            out.number(rng_.next() % 80 + 1);
            out.text("ms user=");
            out.number(rng_.next() % 50'000);
        }
        out.byte('\n');
    }
    std::uint64_t counter() const { return counter_; }

private:
    Xorshift rng_;
    std::uint64_t clock_ = 28'800'000;  // 08:00:00.000 of the first day
    std::uint64_t counter_ = 100'000;
};

std::string io_error(std::string_view what, const std::filesystem::path& path, int error) {
    return fmt::format("{} {}: {}", what, path.string(), std::strerror(error));
}

// Writes all of `bytes`, going on after short writes and interruptions.
bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(std::size_t(n));
    }
    return true;
}

}  // namespace

std::filesystem::path sample_log_path(const std::filesystem::path& temp_folder) {
    return temp_folder / "quorvel-sample-1gb.log";
}

std::expected<void, std::string> write_sample_log(const std::filesystem::path& path, std::uint64_t target_bytes,
                                                  const ProgressCounter& written) {
    std::filesystem::path part = path;
    part.replace_extension("part");
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(io_error("Cannot create", part, errno));
    std::string buffer;
    buffer.reserve(kWriteBuffer);
    Generator generator;
    LineBuffer line;
    std::uint64_t bytes = 0;
    auto fail = [&](std::string_view what) {
        const int error = errno;
        ::close(fd);
        return std::unexpected(io_error(what, part, error));
    };
    while (bytes < target_bytes) {
        generator.line(line);
        if (buffer.size() + line.view().size() > kWriteBuffer) {
            if (!write_all(fd, buffer)) return fail("Cannot write");
            buffer.clear();
        }
        buffer += line.view();
        bytes += line.view().size();
        if (generator.counter() % 65'536 == 0) written.store(bytes);
    }
    if (!write_all(fd, buffer)) return fail("Cannot write");
    // On disk before it takes the final name, so a crash never leaves a short file under it.
    if (::fsync(fd) != 0) return fail("Cannot write");
    if (::close(fd) != 0) return std::unexpected(io_error("Cannot write", part, errno));
    written.store(bytes);
    std::error_code ec;
    std::filesystem::rename(part, path, ec);
    if (ec) return std::unexpected(fmt::format("Cannot move {} to {}: {}", part.string(), path.string(), ec.message()));
    return {};
}

}  // namespace quorvel
