// One tester for the ways a SQL dump can be scanned: the reference is the plain algorithm (the
// line reader's lines fed in order to the byte-by-byte lexer), and every other path (the block
// lexer on one thread, stretches lexed ahead on worker threads with small stretches so that
// their borders fall inside strings, statements, COPY blocks and DELIMITER blocks, small read
// windows) over every kind of text source must give the same scan, field for field. Each path
// is labelled, so a failure names the path it took.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "index.h"
#include "lines.h"
#include "sqldump/extract.h"
#include "support/source_kinds.h"
#include "text/tree.h"

namespace quorvel::test {

// The reference scan: every line of the line reader, in order, to the byte-by-byte lexer.
inline SqlDumpScan plain_sql_scan(const PieceTree& text, LineWalkSizes sizes = {}) {
    const std::uint64_t start = std::min(text.encoding().content_start, text.len());
    std::string first;
    if (auto v = text.read_range(start, std::min<std::uint64_t>(text.len(), start + kSqlSniffBytes))) {
        first.assign(v->as_chars());
    }
    SqlDumpScanner scanner(sniff_sql_dialect(first), true);
    LineReader reader(text, start, sizes);
    for (;;) {
        auto line = reader.next_line();
        EXPECT_TRUE(line);
        if (!line || !*line) break;
        scanner.feed_line((*line)->offset, (*line)->bytes);
    }
    return scanner.finish(text.len());
}

// Every field of a scan as text, so that two scans compare with a readable difference.
inline std::string describe_scan(const SqlDumpScan& s) {
    const auto spans = [](const std::vector<StatementSpan>& list) {
        std::string out;
        for (const auto& sp : list) {
            out += " " + std::to_string(sp.start) + "-" + std::to_string(sp.end);
            if (!sp.suffix.empty()) out += "+suffix";
            if (sp.deferred) out += "+deferred";
        }
        return out + "\n";
    };
    std::string out = "dialect " + std::to_string(static_cast<int>(s.dialect)) + " statements " +
                      std::to_string(s.statements) + " trailer " + std::to_string(s.trailer_start) + "-" +
                      std::to_string(s.trailer_end) + "\n";
    out += "settings" + spans(s.settings);
    out += "before" + spans(s.before_tables);
    out += "after" + spans(s.after_tables);
    for (const auto& t : s.tables) {
        out += "table " + t.name + " at " + std::to_string(t.position) + " rows " + std::to_string(t.rows) +
               " statements " + std::to_string(t.statements) + (t.created ? " created" : "") + spans(t.spans);
    }
    return out;
}

struct SqlScanPath {
    std::string name;
    SqlScanOptions options;
};

// The paths compared with the reference; `sizes` is the line walk both use.
inline std::vector<SqlScanPath> sql_scan_paths(LineWalkSizes sizes) {
    const auto path = [&](std::string name, std::size_t threads, std::uint64_t stretch, std::uint64_t window,
                          bool plain) {
        SqlScanOptions o;
        o.threads = threads;
        o.stretch = stretch;
        o.sizes = sizes;
        if (window != 0) o.sizes.window = window;
        o.plain_lexer = plain;
        return SqlScanPath{std::move(name), o};
    };
    return {
        path("one-thread", 1, 16'777'216, 0, false),
        path("one-thread/window-7", 1, 16'777'216, 7, false),
        path("ahead/2-threads/stretch-64", 2, 64, 0, false),
        path("ahead/4-threads/stretch-997/window-61", 4, 997, 61, false),
        path("ahead/3-threads/stretch-4096", 3, 4096, 0, false),
        path("ahead/plain-lexer/4-threads/stretch-300", 4, 300, 0, true),
    };
}

// Expects every path over `text` to give the reference scan.
inline void expect_sql_paths_agree(const PieceTree& text, LineWalkSizes sizes = {}) {
    const std::string want = describe_scan(plain_sql_scan(text, sizes));
    for (const auto& p : sql_scan_paths(sizes)) {
        SCOPED_TRACE(p.name);
        auto got = scan_sql_dump_cli(text, CancelFlag(), nullptr, p.options);
        ASSERT_TRUE(got) << got.error().message;
        EXPECT_EQ(describe_scan(*got), want);
    }
}

// The same over every kind of byte source holding `bytes`.
inline void expect_sql_paths_agree(std::string_view bytes, LineWalkSizes sizes = {}) {
    SourceKinds kinds(bytes);
    for (const auto& c : kinds.cases()) {
        SCOPED_TRACE(c.name);
        const PieceTree text =
            PieceTree::open(c.source, LineIndex::from_blocks(c.source->size(), {0}), Encoding{}).snapshot();
        expect_sql_paths_agree(text, sizes);
    }
}

}  // namespace quorvel::test
