// What a whole file looks like at the byte level: lines and which line breaks it uses, its
// longest line, NUL bytes and bytes that are not UTF-8, and whether it ends with a break. One
// scanner fills the record chunk by chunk in a single pass over a document of any size; the
// figures are raw between chunks and final only after `finish`.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "encoding.h"
#include "jobs.h"
#include "text/tree.h"

namespace quorvel {

struct LongestLine {
    std::uint64_t length = 0;  // bytes, without the line break
    std::uint64_t line = 0;    // counted from 0
    std::uint64_t offset = 0;  // where it starts
    friend bool operator==(const LongestLine&, const LongestLine&) = default;
};

struct Stats {
    std::uint64_t scanned = 0;
    std::uint64_t lines = 0;
    std::uint64_t lf = 0;
    std::uint64_t crlf = 0;
    std::uint64_t cr = 0;
    LongestLine longest;
    std::uint64_t nul = 0;
    std::optional<std::uint64_t> first_nul;
    std::uint64_t invalid_utf8 = 0;
    std::optional<std::uint64_t> first_invalid;
    bool final_break = false;
    bool done = false;
    friend bool operator==(const Stats&, const Stats&) = default;

    struct Scanner;
    static Scanner new_scanner(const Encoding& encoding, std::uint64_t length);
    // Adds the chunk of document bytes that starts at absolute offset `start`.
    static void scan_chunk(Scanner& scanner, std::uint64_t start, std::string_view bytes, EncodingKind kind);
    // One CR or LF at offset `p`, in order.
    static void classify_break(Scanner& scanner, char character, std::uint64_t p);
    static Stats finish(Scanner& scanner, std::uint64_t length);
};

struct Stats::Scanner {
    Stats stats;
    bool cr_pending = false;
    std::uint64_t cr_offset = 0;
    char carried[4] = {};
    std::size_t carried_len = 0;
    std::uint64_t carried_offset = 0;
    std::uint64_t unit = 1;
    std::uint64_t line_start = 0;
    std::uint64_t content_start = 0;
    std::uint32_t last_unit = 0;
    bool cr_only = false;
};
using StatsScanner = Stats::Scanner;

// The whole document in 4 MiB windows; none when cancelled or a read failed.
std::optional<Stats> stats_scan(const PieceTree& text, const CancelFlag& cancel, const ProgressPair* progress = nullptr,
                                std::uint64_t window = 4 * 1024 * 1024);

}  // namespace quorvel
