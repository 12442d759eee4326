// One test, every kind of byte source: writes bytes to a temporary file and opens it as each
// kind the engines must agree on (mapped with tiny windows, mapped with the program's windows,
// the chunked worker and the positional worker with tiny blocks and a tiny cache, a remote
// worker over an in-memory reader; an empty source for no bytes). Each case is labelled, so a
// failing assertion names the path it took:
//
//     SourceKinds kinds(bytes);
//     for (const auto& c : kinds.cases()) {
//         SCOPED_TRACE(c.name);
//         EXPECT_EQ(read_all(*c.source), bytes);
//     }
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "file.h"

namespace quorvel::test {

// An in-memory ReadAt for tests: serves `bytes`, counts and records its calls, fails on demand
// (every call, or calls touching one offset), and may be held at a gate so that requests queue
// up while a call is under way. Safe to call from several threads.
class FakeReader final : public ReadAt {
public:
    explicit FakeReader(std::vector<std::uint8_t> bytes);
    ~FakeReader() override;

    IoStatus read_exact_at(std::uint64_t offset, std::span<std::uint8_t> buffer) override;

    struct Shared {
        std::mutex mutex;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;  // (offset, length)
        std::atomic<bool> fail_all{false};
        std::optional<std::uint64_t> fail_at;  // calls whose range holds this offset fail
        std::atomic<bool> destroyed{false};
        std::atomic<int> in_flight{0};
        std::atomic<int> max_in_flight{0};
        // While closed, calls wait at the gate (they have been recorded already).
        std::condition_variable gate_cv;
        bool gate_open = true;
        int waiting_at_gate = 0;
    };
    // Stays valid after the reader is dropped (the source owns the reader).
    std::shared_ptr<Shared> shared() const { return shared_; }

private:
    std::vector<std::uint8_t> bytes_;
    std::shared_ptr<Shared> shared_;
};

// Helpers over FakeReader::Shared.
std::vector<std::pair<std::uint64_t, std::uint64_t>> reader_calls(FakeReader::Shared& s);
void set_fail_at(FakeReader::Shared& s, std::optional<std::uint64_t> offset);
void close_gate(FakeReader::Shared& s);
void open_gate(FakeReader::Shared& s);
// Waits until `n` calls are held at the closed gate.
void wait_at_gate(FakeReader::Shared& s, int n);

struct SourceCase {
    std::string name;
    SharedSource source;
};

class SourceKinds {
public:
    explicit SourceKinds(std::string_view bytes);
    explicit SourceKinds(std::span<const std::uint8_t> bytes);
    ~SourceKinds();
    SourceKinds(const SourceKinds&) = delete;
    SourceKinds& operator=(const SourceKinds&) = delete;

    const std::vector<SourceCase>& cases() const { return cases_; }
    const std::filesystem::path& path() const { return path_; }

    // The layout and block sizes the tiny cases use.
    static MapLayout tiny_layout();
    static SourceTuning tiny_worker_tuning();

private:
    void build(std::span<const std::uint8_t> bytes);
    std::filesystem::path path_;
    std::vector<SourceCase> cases_;
};

// A fresh temporary file holding `bytes`; removed when the test program ends, if still there.
std::filesystem::path write_temp_file(std::span<const std::uint8_t> bytes, std::string_view stem = "source");

// read_cached that waits (polling) for a chunked source's blocks; at most `bound` (10 s on a
// quiet machine, stretched by test::patient), then none. The tiny chunked case caches 64 blocks of 4 KiB, so ranges up to 256 KiB can
// be had this way; longer ones can never be cached whole (read them with direct reads).
MaybeView read_cached_waiting(const ByteSource& source, std::uint64_t a, std::uint64_t b,
                              std::chrono::milliseconds bound = std::chrono::seconds(10));

// The whole source read through read_exact_at.
std::vector<std::uint8_t> read_all(const ByteSource& source);

std::vector<std::uint8_t> to_bytes(std::string_view text);

}  // namespace quorvel::test
