// Dialect detection: from a sample of a document's first bytes, which byte separates fields
// (a `sep=` first line, else the candidate that splits the most records evenly), how many
// leading records are not part of the table (the `sep=` line, comments, a title block) and
// whether the first table row is a header. The command-line table commands resolve the same
// guess and apply their override options on top.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "encoding.h"
#include "table/dialect_types.h"
#include "table/scanner.h"

namespace quorvel {

class PieceTree;

struct DialectGuess {
    Dialect dialect;          // `start` already points past the skipped records
    std::uint64_t skip = 0;   // leading records (or, with --skip, lines) not part of the table
    bool header = true;       // the first table row is a header row
    friend bool operator==(const DialectGuess&, const DialectGuess&) = default;
};

inline constexpr std::size_t kDialectSampleBytes = 65'536;
inline constexpr std::size_t kSniffRecords = 200;
inline constexpr std::size_t kDetectRecords = 220;
inline constexpr std::size_t kPreambleCandidates = 20;
inline constexpr std::size_t kHeaderGuessRows = 200;
inline constexpr std::uint8_t kDelimiterCandidates[] = {',', ';', '\t', '|'};

// The guess for `sample`, the document bytes from offset `base` (the content start). `complete`:
// the sample reaches the end of the text. `hint`: the caller's delimiter, used when no candidate
// splits any record and preferred in a tie.
DialectGuess detect_dialect(const Encoding& encoding, std::string_view sample, bool complete, std::uint8_t hint,
                            std::uint64_t base);

// The candidate delimiter that splits the most records into the same number of fields (start 0,
// the double quote); none when no candidate splits any record in two.
std::optional<Dialect> sniff_delimiter(const Encoding& encoding, std::string_view sample, bool complete,
                                       std::uint8_t hint);

// The first `limit` records of the sample with quotes honoured; when that finds at most one, the
// sample split as plain lines instead, so a stray quote near the top cannot swallow it.
std::vector<RecordSlice> sample_records(const Encoding& encoding, const Dialect& dialect, std::string_view sample,
                                        bool complete, std::size_t limit);

// For each field of `record`, whether its cell text reads as a number.
std::vector<bool> first_row_numeric_flags(const Encoding& encoding, const Dialect& dialect, std::string_view record,
                                          const std::vector<FieldSpan>& spans);

// The option values and flags a table command was given, in the order given.
struct TableCommandOptions {
    std::vector<std::pair<std::string, std::string>> values;  // ("--skip", "3"), ("--quote", "'")
    std::vector<std::string> flags;                            // "--header", "--no-header"
};

enum class DialectErrorKind : std::uint8_t { ReadFailed, BadSkip, BadQuote };

struct DialectError {
    DialectErrorKind kind;
    std::string message;
};

// The guess for a command's document, with --skip, --quote, --header and --no-header applied.
std::expected<DialectGuess, DialectError> resolve_cli_dialect(const PieceTree& tree, std::string_view path,
                                                              const TableCommandOptions& options);

}  // namespace quorvel
