#include "sample_log.h"

#include <array>
#include <memory>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>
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
// The longest line is well under this: every field at its widest takes some 110 bytes.
constexpr std::size_t kLongestLine = 160;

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

// "00" to "99" one after another: numbers are written two digits at a time.
constexpr std::array<char, 200> kDigitPairs = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[std::size_t(2 * i)] = char('0' + i / 10);
        pairs[std::size_t(2 * i + 1)] = char('0' + i % 10);
    }
    return pairs;
}();

// A line under construction: plain appends into a buffer that is reused for every line.
class LineBuffer {
public:
    // Starts a line at `at`, which has room for the longest line.
    void start(char* at) {
        data_ = at;
        size_ = 0;
    }
    void text(std::string_view s) {
        std::memcpy(data_ + size_, s.data(), s.size());
        size_ += s.size();
    }
    void number(std::uint64_t v) {
        std::size_t digits = 1;
        for (std::uint64_t rest = v; rest >= 10; rest /= 10) ++digits;
        size_ += digits;
        write_back(data_ + size_, v, digits);
    }
    // A number of exactly `width` digits, with leading zeros.
    void padded(std::uint64_t v, std::size_t width) {
        size_ += width;
        write_back(data_ + size_, v, width);
    }
    void byte(char c) { data_[size_++] = c; }
    std::size_t size() const { return size_; }

private:
    // Writes the last `digits` digits of `v` so that they end at `end`, two at a time.
    static void write_back(char* end, std::uint64_t v, std::size_t digits) {
        while (digits >= 2) {
            end -= 2;
            std::memcpy(end, &kDigitPairs[(v % 100) * 2], 2);
            v /= 100;
            digits -= 2;
        }
        if (digits == 1) *--end = char('0' + v % 10);
    }

    char* data_ = nullptr;
    std::size_t size_ = 0;
};

class Generator {
public:
    // Builds the next line, ending with its line break.
    void line(LineBuffer& out) {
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

// A write buffer: kWriteBuffer bytes of which the first `size` are filled.
struct Block {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
    std::string_view bytes() const { return {data.get(), size}; }
};

// Writes full buffers on a thread of its own while the next one is being filled, so that
// making lines and writing them to the disk overlap; with no thread to be had it writes in the
// caller's thread. A few buffers go round between the two.
class BlockWriter {
public:
    explicit BlockWriter(int fd) : fd_(fd) {
        if (auto w = try_spawn_scoped_worker("sample-write", [this] { run(); })) worker_.emplace(std::move(*w));
    }
    ~BlockWriter() { (void)finish(); }

    Block empty_buffer() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !free_.empty() || spare_ > 0; });
        if (free_.empty()) {
            --spare_;
            return Block{std::make_unique_for_overwrite<char[]>(kWriteBuffer), 0};
        }
        Block b = std::move(free_.back());
        free_.pop_back();
        b.size = 0;
        return b;
    }
    void write(Block&& buffer) {
        if (!worker_) {
            if (error_ == 0 && !write_all(fd_, buffer.bytes())) error_ = errno;
            std::lock_guard lock(mutex_);
            free_.push_back(std::move(buffer));
            return;
        }
        std::lock_guard lock(mutex_);
        full_.push_back(std::move(buffer));
        changed_.notify_all();
    }
    bool failed() {
        std::lock_guard lock(mutex_);
        return error_ != 0;
    }
    // Waits for every buffer to be written; the first write error, or 0.
    int finish() {
        if (worker_) {
            {
                std::lock_guard lock(mutex_);
                done_ = true;
                changed_.notify_all();
            }
            worker_->join();
            worker_.reset();
        }
        return error_;
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return !full_.empty() || done_; });
            if (full_.empty()) return;
            Block b = std::move(full_.front());
            full_.pop_front();
            lock.unlock();
            const bool ok = error_ != 0 || write_all(fd_, b.bytes());
            const int error = ok ? 0 : errno;
            lock.lock();
            if (error != 0 && error_ == 0) error_ = error;
            free_.push_back(std::move(b));
            changed_.notify_all();
        }
    }

    int fd_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Block> full_;
    std::vector<Block> free_;
    int spare_ = 3;  // buffers not made yet
    bool done_ = false;
    int error_ = 0;
    std::optional<ScopedWorker> worker_;
};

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
    BlockWriter writer(fd);
    Block buffer = writer.empty_buffer();
    Generator generator;
    LineBuffer line;
    std::uint64_t bytes = 0;
    while (bytes < target_bytes) {
        if (buffer.size + kLongestLine > kWriteBuffer) {
            writer.write(std::move(buffer));
            if (writer.failed()) break;
            buffer = writer.empty_buffer();
        }
        // Lines are made in place at the end of the buffer, never copied.
        line.start(buffer.data.get() + buffer.size);
        generator.line(line);
        buffer.size += line.size();
        bytes += line.size();
        if (generator.counter() % 65'536 == 0) written.store(bytes);
    }
    if (buffer.data) writer.write(std::move(buffer));
    if (const int error = writer.finish()) {
        ::close(fd);
        return std::unexpected(io_error("Cannot write", part, error));
    }
    // On disk before it takes the final name, so a crash never leaves a short file under it.
    if (::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        return std::unexpected(io_error("Cannot write", part, error));
    }
    if (::close(fd) != 0) return std::unexpected(io_error("Cannot write", part, errno));
    written.store(bytes);
    std::error_code ec;
    std::filesystem::rename(part, path, ec);
    if (ec) return std::unexpected(fmt::format("Cannot move {} to {}: {}", part.string(), path.string(), ec.message()));
    return {};
}

}  // namespace quorvel
