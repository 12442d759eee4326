// The text view's work for one frame (visible rows, their display cells, the line number of
// the top row) on an 8 GiB file whose index is still being counted, against the same work on
// an 8 MiB file: the first screen right after opening, the median frame while paging down, and
// a screen of one 100 MiB line against a screen of ordinary lines.
#include <algorithm>
#include <vector>

#include "bench_util.h"
#include "encoding.h"
#include "file.h"
#include "index.h"
#include "input_document.h"
#include "view/text_rows.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kRows = 60;
constexpr std::uint32_t kColumns = 160;

// The work of one frame over the rows from `top`; returns the cells laid out.
std::size_t frame(const PieceTree& tree, std::uint64_t top) {
    std::size_t cells = 0;
    const auto rows = visible_rows(tree, top, kRows + 1, false, 0);
    if (!rows) return 0;
    const LineNumber first = tree.line_of_offset(rows->front().start);
    cells += std::size_t(first.line % 2);
    for (const VisualLine& row : *rows) {
        if (auto laid = layout_visible_cells(tree, row.start, row.end, 0, kColumns)) cells += laid->cells.size();
    }
    return cells;
}

struct Opened {
    PieceTree tree;
    CancelFlag cancel;
    ~Opened() { cancel.set(); }
};

// Opens as the open job does and starts counting the lines on a worker, as the window does.
std::unique_ptr<Opened> open_file(const fs::path& path) {
    auto source = open_source(path, false);
    if (!source) return nullptr;
    const std::uint64_t n = std::min<std::uint64_t>((*source)->size(), 1 << 20);
    const auto sample = read_source_start(**source, n);
    if (!sample) return nullptr;
    const DetectedEncoding d = detect_encoding(*sample, n == (*source)->size());
    const EncodingGuess guess = sniff_encoding(*sample, n == (*source)->size(), d.kind, d.bom_len);
    auto opened = std::make_unique<Opened>();
    auto index = LineIndex::from_blocks((*source)->size(), {0});
    spawn_worker("indexer", [index, src = *source, cancel = opened->cancel, enc = guess.encoding] {
        indexer_main(RepaintNotifier{}, index, src, cancel, enc);
    });
    opened->tree = PieceTree::open(*source, index, guess.encoding);
    return opened;
}

double median_page_frame(const PieceTree& tree, int pages) {
    std::vector<double> times;
    std::uint64_t top = 0;
    std::size_t sink = 0;
    for (int i = 0; i < pages; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        top = scroll_top_by(tree, top, std::int64_t(kRows - 1), false, 0);
        sink += frame(tree, top);
        times.push_back(bench::seconds_since(t0));
    }
    std::sort(times.begin(), times.end());
    if (sink == 0) fmt::print("bench view: no cells laid out\n");
    return times[times.size() / 2];
}

int run() {
    const fs::path dir = bench::scratch_dir() / "view";
    fs::create_directories(dir);
    if (bench::free_bytes(dir) < (400ULL << 20)) {
        fmt::print("bench view: skipped, less than 400 MiB free in {}\n", dir.string());
        return 0;
    }
    const bench::ViewInputs inputs = bench::write_view_inputs(dir);
    const fs::path &small = inputs.small, &large = inputs.large, &line = inputs.line;

    std::size_t sink = 0;
    const double first_small = bench::best_time(5, [&] { auto o = open_file(small); sink += frame(o->tree, 0); });
    const double first_large = bench::best_time(5, [&] { auto o = open_file(large); sink += frame(o->tree, 0); });
    bench::report_ratio("view-first-screen", first_small / first_large, "8 MiB file", 0.67, "8 GiB file");

    auto o_small = open_file(small);
    auto o_large = open_file(large);
    const double page_small = median_page_frame(o_small->tree, 200);
    const double page_large = median_page_frame(o_large->tree, 200);
    bench::report_ratio("view-page-down-frame", page_small / page_large, "8 MiB file", 0.67, "8 GiB file");

    auto o_line = open_file(line);
    const double normal = bench::best_time(200, [&] { sink += frame(o_small->tree, 0); });
    const double long_line = bench::best_time(200, [&] { sink += frame(o_line->tree, 0); });
    bench::report_ratio("view-long-line-frame", normal / long_line, "screen of short lines", 0.33, "100 MiB line");
    if (sink == 0) fmt::print("bench view: nothing drawn\n");

    o_small.reset();
    o_large.reset();
    o_line.reset();
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return 0;
}

}  // namespace
}  // namespace quorvel

int main() { return quorvel::run(); }
