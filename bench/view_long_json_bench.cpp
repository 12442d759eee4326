// Drawn frames of the real window with the caret at the end of one long line of minified JSON
// (2 MiB flat, 2 MiB deeply nested, 20 MiB flat), against a pretty-printed file of the same
// objects (short lines): the median frame while the caret steps left and right there, so every
// frame draws the rows scrolled to the line's end with JSON highlighting, with wrap off (the
// rows scrolled sideways) and on (the line's last rows wrapped at the window's width). A frame is
// timed from its start to the start of the next one, which runs at once, so painting and the swap
// are inside. An argument runs only the cases whose name holds it ("wrapped", "20 MiB").
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/document/document.h"
#include "app/shell/repaint.h"
#include "app/shell/window_session.h"
#include "bench_util.h"
#include "window_bench.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Frames are meant to stay within one refresh of a 60 Hz screen.
constexpr double kFrameTarget = 1.0 / 60;

// A long line is shown as rows of 64 KiB: ending the line half way into its last row puts the
// caret 32 Ki columns to the right, where the view scrolls; a line ending just after a row
// boundary would show its end at the left edge.
std::uint64_t half_way_into_a_row(std::uint64_t bytes) { return (bytes & ~std::uint64_t(65'535)) + 32'768; }

// Records of a log-like object, minified on one line (`pretty`: one field a line; `per_line`:
// that many minified records a line, rows as full as the long line's).
void write_flat(const fs::path& path, std::uint64_t bytes, bool pretty, int per_line = 0) {
    bytes = half_way_into_a_row(bytes);
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return;
    std::uint64_t written = 0;
    std::fputs(pretty ? "[\n" : "[", out);
    for (std::uint64_t i = 0; written < bytes; ++i) {
        const std::string item =
            pretty ? fmt::format("{}  {{\n    \"id\": {},\n    \"name\": \"item{}\",\n    \"tags\": [\"a\", \"b\"],\n"
                                 "    \"value\": {}.{:03}\n  }}",
                                 i ? ",\n" : "", i, i, i % 997, i % 1000)
                   : fmt::format("{}{}{{\"id\":{},\"name\":\"item{}\",\"tags\":[\"a\",\"b\"],\"value\":{}.{:03}}}",
                                 i ? "," : "", i && per_line && i % per_line == 0 ? "\n" : "", i, i, i % 997,
                                 i % 1000);
        std::fwrite(item.data(), 1, item.size(), out);
        written += item.size();
    }
    std::fputs(pretty ? "\n]\n" : "]", out);  // minified: no line break at the end, as often
    std::fclose(out);
}

// Objects nested `depth` deep, again and again, on one line.
void write_deep(const fs::path& path, std::uint64_t bytes) {
    bytes = half_way_into_a_row(bytes);
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return;
    std::uint64_t written = 0;
    std::fputs("[", out);
    for (std::uint64_t i = 0; written < bytes; ++i) {
        std::string item = i ? "," : "";
        for (int d = 0; d < 60; ++d) item += fmt::format("{{\"k{}\":[{},", d, d);
        item += "null";
        for (int d = 0; d < 60; ++d) item += "]}";
        std::fwrite(item.data(), 1, item.size(), out);
        written += item.size();
    }
    std::fputs("]", out);
    std::fclose(out);
}

// Opens `file`, puts the caret at the end of its text once the rows are painted (the view
// scrolls there), then runs `frames` frames stepping the caret one character left and back; the
// frame gaps after the first move settled.
std::vector<double> measure(WindowSession& session, const fs::path& file, int frames, bool wrap = false) {
    constexpr std::size_t kSettling = 10;
    std::vector<Clock::time_point> starts;
    std::uint64_t step = 0;
    bench::run_frames_until(session, file, std::chrono::seconds(300), [&](App& app, FrameContext& ctx) {
        Document* doc = app.active_document();
        if (!doc || !doc->ready() || !doc->view.first_paint) return false;
        doc->wrap = wrap;
        const std::uint64_t end = doc->text_length();
        doc->set_caret(step % 2 == 1 ? end - 1 : end);
        doc->scroll_to_caret = true;
        if (++step > kSettling) starts.push_back(ctx.start);
        return starts.size() > std::size_t(frames);
    });
    return bench::frame_gaps(starts);
}

int run(std::string_view only) {
    const auto display = bench::private_display("view-long-json");
    if (!display) return 0;
    const fs::path dir = bench::scratch_dir() / "view-long-json";
    fs::create_directories(dir);
    if (bench::free_bytes(dir) < (100ULL << 20)) {
        fmt::print("bench view-long-json: skipped, less than 100 MiB free in {}\n", dir.string());
        return 0;
    }
    const fs::path pretty = dir / "pretty.json", full = dir / "full-lines.json", flat2 = dir / "flat-2m.json",
                   deep2 = dir / "deep-2m.json", flat20 = dir / "flat-20m.json";
    write_flat(pretty, 20ULL << 20, true);
    write_flat(full, 20ULL << 20, false, 8);
    write_flat(flat2, 2ULL << 20, false);
    write_deep(deep2, 2ULL << 20);
    write_flat(flat20, 20ULL << 20, false);
    {
        auto session = WindowSession::open(WindowOptions{});
        if (!session) {
            fmt::print("bench view-long-json: skipped, no window: {}\n", session.error());
            return 0;
        }
        WindowSession& s = **session;
        (void)measure(s, pretty, 20);  // fonts, glyphs and page cache warm for every file alike
        const double short_lines = bench::median(measure(s, pretty, 60));
        // The same records eight to a line (some 500 columns): a screen as full of text as the
        // long line's, so what the renderer draws costs the same.
        const double full_lines = bench::median(measure(s, full, 60));
        struct Case {
            const char* name;
            const fs::path* file;
            bool wrap;
        };
        const Case cases[] = {
            {"2 MiB flat line", &flat2, false},          {"2 MiB deep line", &deep2, false},
            {"20 MiB flat line", &flat20, false},        {"2 MiB flat line, wrapped", &flat2, true},
            {"2 MiB deep line, wrapped", &deep2, true}, {"20 MiB flat line, wrapped", &flat20, true},
        };
        for (const Case& c : cases) {
            if (!std::string_view(c.name).contains(only)) continue;
            const double frame = bench::median(measure(s, *c.file, 60, c.wrap));
            bench::report_ratio("view-long-json-frame", kFrameTarget / frame, "a 60 Hz frame", 1.0, c.name);
            // Under load the renderer alone may pass a 60 Hz frame: what the long line adds shows
            // against a screen of as much text in short lines.
            bench::report_ratio("view-long-json-vs-full-lines", full_lines / frame, "a screen of full short lines", 0.8,
                                c.name);
            fmt::print("info view-long-json: {} {:.2f} ms a frame; short lines {:.2f} ms, full short lines {:.2f} ms\n",
                       c.name, frame * 1e3, short_lines * 1e3, full_lines * 1e3);
        }
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return 0;
}

}  // namespace
}  // namespace quorvel

int main(int argc, char** argv) { return quorvel::run(argc > 1 ? argv[1] : ""); }
