/*
 * Serves reads from memory under a test's control and opens one set of bytes through several
 * reading paths. A fake read is recorded and judged for failure, may then stop at the gate, and
 * answers only after leaving it; tests steer and watch it through the Shared block. A SourceKinds
 * object writes its bytes to a temporary file, opens that file once per tuning and keeps the
 * sources until it is destroyed.
 */
#include "support/source_kinds.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "support/wait.h"

namespace quorvel::test {

FakeReader::FakeReader(std::vector<std::uint8_t> bytes)
    : bytes_(std::move(bytes)), shared_(std::make_shared<Shared>()) {}

FakeReader::~FakeReader() { shared_->destroyed = true; }

// Whether a call fails is settled before it waits, so changing fail_all or fail_at while it is
// held does not affect it. Calls held at the gate still count as in flight.
IoStatus FakeReader::read_exact_at(std::uint64_t offset, std::span<std::uint8_t> buffer) {
    Shared& s = *shared_;
    const int now = s.in_flight.fetch_add(1) + 1;
    int seen = s.max_in_flight.load();
    // Raises the maximum without a lock. A failed exchange reloads seen, so if another call has
    // already stored 2, a call with now at 1 finds 1 > 2 false and leaves it.
    while (now > seen && !s.max_in_flight.compare_exchange_weak(seen, now)) {
    }
    bool fail = s.fail_all.load();
    {
        std::unique_lock lock(s.mutex);
        s.calls.emplace_back(offset, buffer.size());
        // The range is half open: offset 4096 with length 4096 fails for 4096 to 8191 but not for
        // 8192, and an empty read never matches.
        if (s.fail_at && *s.fail_at >= offset && *s.fail_at < offset + buffer.size()) fail = true;
        ++s.waiting_at_gate;
        // Wakes wait_at_gate, which sleeps on the same condition variable as the held calls.
        s.gate_cv.notify_all();
        s.gate_cv.wait(lock, [&] { return s.gate_open; });
        --s.waiting_at_gate;
    }
    s.in_flight.fetch_sub(1);
    if (fail) return io_fail(IoError::other("fake reader failure"));
    // Subtracting after the first test avoids overflow in offset + length. With 100 bytes, offset
    // 90 and length 20 leave 10 < 20 and give end of file; an empty read at 100 succeeds.
    if (offset > bytes_.size() || bytes_.size() - offset < buffer.size()) {
        return io_fail(IoError::eof("file shrank while open"));
    }
    if (!buffer.empty()) std::memcpy(buffer.data(), bytes_.data() + offset, buffer.size());
    return {};
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> reader_calls(FakeReader::Shared& s) {
    std::lock_guard lock(s.mutex);
    return s.calls;
}

void set_fail_at(FakeReader::Shared& s, std::optional<std::uint64_t> offset) {
    std::lock_guard lock(s.mutex);
    s.fail_at = offset;
}

void close_gate(FakeReader::Shared& s) {
    std::lock_guard lock(s.mutex);
    s.gate_open = false;
}

void open_gate(FakeReader::Shared& s) {
    {
        std::lock_guard lock(s.mutex);
        s.gate_open = true;
    }
    s.gate_cv.notify_all();
}

void wait_at_gate(FakeReader::Shared& s, int n) {
    std::unique_lock lock(s.mutex);
    // With the gate open, a call raises and lowers the count under one hold of the mutex, so it is
    // not seen here. There is no time limit: n calls must really arrive.
    s.gate_cv.wait(lock, [&] { return s.waiting_at_gate >= n; });
}

std::vector<std::uint8_t> to_bytes(std::string_view text) { return {text.begin(), text.end()}; }

namespace {

// Temporary files still present when the test program ends are removed then.
struct TempFileList {
    std::mutex mutex;
    std::vector<std::filesystem::path> paths;
    ~TempFileList() {
        // The error code overload keeps a file that cannot be removed from throwing out of a
        // destructor.
        std::error_code ec;
        for (const auto& p : paths) std::filesystem::remove(p, ec);
    }
};

TempFileList& temp_files() {
    static TempFileList list;
    return list;
}

}  // namespace

std::filesystem::path write_temp_file(std::span<const std::uint8_t> bytes, std::string_view stem) {
    static std::atomic<int> counter{0};
    auto dir = std::filesystem::path(::testing::TempDir()) / "quorvel-sources";
    std::filesystem::create_directories(dir);
    // The process id separates test programs running side by side, the counter files within one,
    // as in source-4242-0.
    auto path = dir / (std::string(stem) + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    auto& list = temp_files();
    std::lock_guard lock(list.mutex);
    list.paths.push_back(path);
    return path;
}

MapLayout SourceKinds::tiny_layout() {
    // 64 KiB apart, 80 KiB long (16 KiB overlap), three kept: a file of a few hundred KiB
    // crosses window seams, overlaps and evictions.
    return MapLayout{65'536, 81'920, 3};
}

SourceTuning SourceKinds::tiny_worker_tuning() {
    SourceTuning t;
    t.block_size = 4'096;
    t.cache_capacity = 64;
    t.max_run = 3;
    t.direct_limit = 16'384;
    return t;
}

SourceKinds::SourceKinds(std::string_view bytes) {
    build({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

SourceKinds::SourceKinds(std::span<const std::uint8_t> bytes) { build(bytes); }

SourceKinds::~SourceKinds() {
    // Lets go of the sources before their file is removed.
    cases_.clear();
    std::error_code ec;
    std::filesystem::remove(path_, ec);
}

void SourceKinds::build(std::span<const std::uint8_t> bytes) {
    path_ = write_temp_file(bytes);
    auto open = [&](SourceTuning t) {
        t.remote_drive = false;
        auto r = open_source(path_, false, t);
        // A failed open is reported but still fills its case with an empty source, so later cases
        // are built too.
        if (!r) ADD_FAILURE() << "open_source: " << r.error().message;
        return r ? *r : ByteSource::empty();
    };
    if (bytes.empty()) {
        cases_.push_back({"empty", open(SourceTuning{})});
        return;
    }
    SourceTuning mapped_tiny;
    mapped_tiny.map = tiny_layout();
    mapped_tiny.force_chunked = false;
    mapped_tiny.force_pread = false;
    cases_.push_back({"mapped-tiny-windows", open(mapped_tiny)});

    SourceTuning mapped;
    mapped.force_chunked = false;
    mapped.force_pread = false;
    cases_.push_back({"mapped", open(mapped)});

    SourceTuning chunked = tiny_worker_tuning();
    chunked.force_chunked = true;
    cases_.push_back({"chunked-tiny-blocks", open(chunked)});

    SourceTuning pread = tiny_worker_tuning();
    pread.force_chunked = false;
    pread.force_pread = true;
    cases_.push_back({"pread-tiny-blocks", open(pread)});

    cases_.push_back({"remote-tiny-blocks",
                      ByteSource::from_remote_reader(
                          std::make_unique<FakeReader>(std::vector<std::uint8_t>(bytes.begin(), bytes.end())),
                          bytes.size(), std::nullopt, tiny_worker_tuning())});
}

MaybeView read_cached_waiting(const ByteSource& source, std::uint64_t a, std::uint64_t b, std::chrono::milliseconds bound) {
    MaybeView found;
    (void)wait_until([&] { return (found = source.read_cached(a, b)).has_value(); }, bound);
    return found;
}

std::vector<std::uint8_t> read_all(const ByteSource& source) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(source.size()));
    auto r = source.read_exact_at(0, out);
    // The test is marked failed but goes on, with a vector of the source's full size.
    if (!r) ADD_FAILURE() << "read_exact_at: " << r.error().message;
    return out;
}

}  // namespace quorvel::test
