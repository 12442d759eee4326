// The JSON engines against jq on generated inputs in the page cache: checking a JSON Lines file
// (ours: the JSON Lines check; jq -c . writing to a file) and pretty-printing one JSON document
// (ours: "Format JSON (pretty)" over the whole document into a file; jq . into a file). The
// size is 1 GiB with QUORVEL_BENCH_FULL=1, else 64 MiB, unless QUORVEL_JSON_BENCH_MB says otherwise; the data is deleted afterwards
// unless QUORVEL_BENCH_KEEP is set.
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_util.h"
#include "file.h"
#include "file/file_writer.h"
#include "index.h"
#include "json_check/check.h"
#include "text/tree.h"
#include "textops.h"

namespace {

using namespace quorvel;

// A size set in the environment is in MiB: 256 becomes 256 << 20 = 268435456 bytes. A variable
// that is set but empty counts as unset.
std::uint64_t bench_size() {
    const char* mb = std::getenv("QUORVEL_JSON_BENCH_MB");
    return mb && *mb ? std::strtoull(mb, nullptr, 10) << 20 : bench::sized(1024ull << 20, 64ull << 20);
}

// Records such as an application's event log writes them.
std::string record(std::uint64_t n, unsigned& r) {
    // The caller holds the generator's state, and unsigned arithmetic wraps, so the same seed
    // yields the same records on every run. From r = 7 the first step gives 3429651764, hence
    // level "info", "577ms" and ratio 0.764.
    r = r * 1103515245 + 12345;
    static const char* const kLevels[] = {"info", "warn", "error", "debug"};
    // Adding n % 50 to 10 keeps the minute between 10 and 59, so it stays two digits wide and a
    // valid time.
    std::string s = "{\"id\":" + std::to_string(n) + ",\"ts\":\"2026-12-19T04:" + std::to_string(10 + n % 50) +
                    ":00.123Z\",\"level\":\"" + kLevels[(r >> 16) % 4] +
                    "\",\"msg\":\"request served in " + std::to_string((r >> 8) % 900) +
                    "ms\",\"user\":{\"name\":\"alice\",\"roles\":[\"admin\",\"ops\"]},\"ok\":true,\"ratio\":0." +
                    std::to_string(r % 1000) + ",\"tags\":null}";
    return s;
}

// The size is a lower bound, since whole chunks of at least 8 MiB are written until it is reached:
// a 1 MiB request still gives a file of over 8 MiB. The array's brackets are not counted.
bool write_input(const std::filesystem::path& path, std::uint64_t size, bool lines) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::string chunk;
    std::uint64_t written = 0;
    std::uint64_t n = 0;
    unsigned r = 7;
    if (!lines) std::fputs("[\n", f);
    while (written < size) {
        chunk.clear();
        while (chunk.size() < (8u << 20)) {
            // The comma goes before every record but the first. As n runs on across chunks, a
            // chunk boundary gets its separator too and the array ends without a trailing comma.
            if (!lines && n > 0) chunk += ",\n";
            chunk += record(n++, r);
            if (lines) chunk += '\n';
        }
        if (std::fwrite(chunk.data(), 1, chunk.size(), f) != chunk.size()) {
            std::fclose(f);
            return false;
        }
        written += chunk.size();
    }
    if (!lines) std::fputs("\n]\n", f);
    // Buffered bytes may reach the disk only at the close, so a full disk can show up here first.
    return std::fclose(f) == 0;
}

PieceTree open_text(const std::filesystem::path& path) {
    auto source = open_source(path, false);
    if (!source) return PieceTree();
    return PieceTree::open(*source, LineIndex::from_blocks((*source)->size(), {0}), Encoding{}).snapshot();
}

}  // namespace

int main() {
    if (!std::filesystem::exists("/usr/bin/jq")) {
        std::fprintf(stderr, "json bench: jq is not installed, skipped\n");
        return 0;
    }
    const std::uint64_t size = bench_size();
    const std::filesystem::path dir = bench::scratch_dir();
    // Room for both inputs plus one output at a time; indented output is larger than its input.
    if (bench::free_bytes(dir) < size * 5) {
        std::fprintf(stderr, "json bench: not enough free space in %s\n", dir.c_str());
        return 0;
    }
    const bool keep = std::getenv("QUORVEL_BENCH_KEEP") != nullptr;
    const std::filesystem::path jsonl = dir / "json-check.jsonl";
    const std::filesystem::path doc = dir / "json-pretty.json";
    const std::filesystem::path out = dir / "json-bench.out";
    std::error_code ec;
    if (!write_input(jsonl, size, true) || !write_input(doc, size, false)) {
        std::fprintf(stderr, "json bench: could not write the inputs\n");
        std::filesystem::remove(jsonl, ec);
        std::filesystem::remove(doc, ec);
        return 1;
    }

    // Reading the file beforehand keeps disk reads out of jq's single timed run.
    bench::time_command("cat '" + jsonl.string() + "' > /dev/null");
    const double jq_check = bench::best_time(1, [&] {
        bench::time_command("jq -c . '" + jsonl.string() + "' > '" + out.string() + "'");
    });
    // Opened outside the timed passes, so the figure covers the check alone.
    const PieceTree lines = open_text(jsonl);
    bool valid = false;
    const double ours_check = bench::best_time(3, [&] {
        auto r = check_json_lines(lines, CancelFlag());
        // A failed check and a reported problem both clear the flag, and the last pass decides.
        valid = r && r->problems.empty();
    });
    if (!valid) std::fprintf(stderr, "json bench: the generated JSON Lines did not check as valid\n");
    bench::report_ratio("json-check-lines", jq_check / ours_check, "jq -c .", 10.0, bench::size_text(size));

    bench::time_command("cat '" + doc.string() + "' > /dev/null");
    const double jq_pretty = bench::best_time(1, [&] {
        bench::time_command("jq . '" + doc.string() + "' > '" + out.string() + "'");
    });
    const PieceTree text = open_text(doc);
    const double ours_pretty = bench::best_time(3, [&] {
        // Each pass creates the output anew, so the file left by jq or the pass before has to go
        // first.
        std::filesystem::remove(out, ec);
        auto file = FileWriter::create_new(out, 8u << 20);
        if (!file) return;
        auto failed = run_transform(text, TextOp::JsonPretty, [&](std::string_view b) { return file->write(b); });
        if (failed) std::fprintf(stderr, "json bench: %s\n", failed->c_str());
        (void)file->flush();
    });
    bench::report_ratio("json-pretty", jq_pretty / ours_pretty, "jq .", 5.0, bench::size_text(size));

    std::filesystem::remove(out, ec);
    // Kept inputs are for inspection only: the next run writes them again.
    if (!keep) {
        std::filesystem::remove(jsonl, ec);
        std::filesystem::remove(doc, ec);
    }
    return 0;
}
