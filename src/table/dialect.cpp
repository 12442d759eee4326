/*
 * Works out how a delimited text is to be read: its delimiter, its quote, where the table starts
 * and whether the first row is a header. Detection looks at a sample only: a declared separator
 * line settles the delimiter, otherwise each candidate is tried and the one giving the most
 * records of equal width wins. The record widths under that delimiter then show which leading
 * lines to pass over, and the first row left is compared with the rows below it to guess the
 * header. The command-line entry runs this detection on the start of the document and then lets
 * the options override its results.
 */
#include "table/dialect.h"

#include <algorithm>
#include <map>

#include "table/fields.h"
#include "text/tree.h"
#include "utf8.h"

namespace quorvel {
namespace {

// The count held by the most entries; equal numbers go to the larger count.
std::optional<std::pair<std::size_t, std::size_t>> modal_count(const std::map<std::size_t, std::size_t>& counts) {
    std::optional<std::pair<std::size_t, std::size_t>> best;  // (field count, records)
    for (const auto& [fields, records] : counts) {
        // The map runs from narrow to wide, so >= lets the wider count win a tie: 3 fields in 10
        // records and 5 fields in 10 records give 5.
        if (!best || records >= best->second) best = {fields, records};
    }
    return best;
}

std::vector<std::size_t> field_counts(const Encoding& enc, const Dialect& d, const std::vector<RecordSlice>& records) {
    std::vector<std::size_t> out;
    out.reserve(records.size());
    std::vector<FieldSpan> spans;
    for (const RecordSlice& r : records) {
        split_fields(enc, d, r.text, spans);
        out.push_back(spans.size());
    }
    return out;
}

std::optional<std::uint8_t> sep_line_delimiter(const Encoding& enc, std::string_view sample, bool complete) {
    // The limit of 1 fetches just the first record, and quotes are not honoured, so a quote as the
    // declared character cannot make the line run on.
    const std::vector<RecordSlice> first = scan_records(enc, {false, Dialect{}}, sample, complete, 1);
    if (first.empty()) return std::nullopt;
    const std::string decoded = enc.decode_to_string(first.front().text);
    const std::string_view t = utf8::trim_white_space(decoded);
    // Four bytes of keyword and one of delimiter, after trimming: "SEP=;" passes and yields the
    // semicolon, in either letter case.
    if (t.size() != 5) return std::nullopt;
    std::string head(t.substr(0, 4));
    for (char& c : head) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    const auto fifth = static_cast<unsigned char>(t[4]);
    // The delimiter is stored as a single byte, so a byte from a multi-byte UTF-8 character is
    // refused.
    if (head != "sep=" || fifth >= 0x80) return std::nullopt;
    return fifth;
}

bool blank_or_comment(const Encoding& enc, std::string_view text) {
    const std::string decoded = enc.decode_to_string(text);
    const std::string_view t = utf8::trim_white_space(decoded);
    return t.empty() || t.front() == '#';
}

// Where the table starts after title lines and comments. A record with at least the modal count
// (a header is often wider than rows whose trailing empty fields were left off) ends the search.
std::uint64_t preamble_skip(const Encoding& enc, const std::vector<RecordSlice>& records,
                            const std::vector<std::size_t>& counts, std::size_t mode, std::uint64_t skip) {
    const std::size_t n = records.size();
    const std::size_t last = std::min<std::size_t>(n, skip + kPreambleCandidates);
    std::optional<std::size_t> table_start;
    for (std::size_t j = skip; j < last; ++j) {
        // One record of the modal width may be a title that happens to hold delimiters, so two in
        // a row are asked for. With mode 4 and widths 1, 1, 4, 4 the table starts at index 2.
        if (j + 1 < n && counts[j] == mode && counts[j + 1] == mode) {
            table_start = j;
            break;
        }
    }
    // No such pair among the candidates means no evidence of a preamble, so nothing more is
    // skipped.
    if (!table_start) return skip;
    for (std::size_t i = skip; i < *table_start; ++i) {
        if (blank_or_comment(enc, records[i].text)) continue;
        // With mode 4 and widths 5, 4, 4 the pair is found at index 1, but the record of 5 before
        // it keeps the start at 0.
        if (counts[i] >= mode) return skip;
    }
    return *table_start;
}

bool guess_header(const Encoding& enc, const Dialect& d, const std::vector<RecordSlice>& records, std::size_t first) {
    std::vector<FieldSpan> spans;
    split_fields(enc, d, records[first].text, spans);
    const std::vector<bool> first_flags = first_row_numeric_flags(enc, d, records[first].text, spans);
    const std::size_t end = std::min(records.size(), first + 1 + kHeaderGuessRows);
    const std::size_t rows = end - (first + 1);
    // Fewer than two rows below the first are too little to compare with, so a header is assumed.
    if (rows < 2) return true;
    std::vector<std::size_t> numeric(first_flags.size(), 0);
    for (std::size_t r = first + 1; r < end; ++r) {
        split_fields(enc, d, records[r].text, spans);
        const std::vector<bool> flags = first_row_numeric_flags(enc, d, records[r].text, spans);
        // Columns are those of the first row: further fields in a longer row are ignored, and a
        // field missing from a shorter row counts as not numeric.
        for (std::size_t c = 0; c < numeric.size() && c < flags.size(); ++c) numeric[c] += flags[c] ? 1 : 0;
    }
    std::uint64_t n = 0;
    std::uint64_t k = 0;
    for (std::size_t c = 0; c < numeric.size(); ++c) {
        // A column is numeric when at least 80% of the rows below hold a number, in integer
        // arithmetic: 4 of 5 rows gives 40 against 40 and counts, while 1 of 2 gives 10 against 16
        // and does not.
        if (numeric[c] * 10 < rows * 8) continue;
        ++n;
        if (first_flags[c]) ++k;
    }
    // n is the number of numeric columns and k those whose first row is a number too. One numeric
    // column with text on top is enough for a header: n = 3, k = 2 gives true, k = 3 false. With
    // no numeric column the unsigned n - 1 wraps to the largest value, so the answer is true; a
    // signed type would turn it to false.
    return n - 1 >= k;
}

std::optional<std::uint64_t> parse_line_count(std::string_view v) {
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    if (v.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (const char c : v) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, so n never wraps. After 1844674407370955161 a digit 5 still
        // fits and gives UINT64_MAX, while a 6 is refused.
        if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
        n = n * 10 + digit;
    }
    return n;
}

// The start of the line after the one holding `offset`, or the text length.
std::optional<std::uint64_t> next_line_start(const PieceTree& tree, std::uint64_t offset) {
    constexpr std::uint64_t kStep = 65'536;
    const std::uint64_t len = tree.len();
    std::uint64_t from = offset;
    while (from < len) {
        const std::uint64_t to = std::min(len, from + kStep);
        const MaybeView view = tree.read_range(from, to);
        if (!view) return std::nullopt;
        // The search goes on from step to step, so a line longer than one step is still followed
        // to its end. An empty result from this function means a failed read, not a missing line
        // break.
        if (auto hit = tree.encoding().find_line_break(view->as_chars(), from, from)) return *hit;
        from = to;
    }
    return len;
}

}  // namespace

std::vector<RecordSlice> sample_records(const Encoding& encoding, const Dialect& dialect, std::string_view sample,
                                        bool complete, std::size_t limit) {
    std::vector<RecordSlice> records = scan_records(encoding, {true, dialect}, sample, complete, limit);
    // A quote that never closes swallows the whole sample into one record; reading again without
    // quotes gives the lines back, so that widths can still be compared.
    if (records.size() <= 1) records = scan_records(encoding, {false, dialect}, sample, complete, limit);
    return records;
}

std::vector<bool> first_row_numeric_flags(const Encoding& encoding, const Dialect& dialect, std::string_view record,
                                          const std::vector<FieldSpan>& spans) {
    std::vector<bool> flags;
    flags.reserve(spans.size());
    for (const FieldSpan& s : spans) {
        // Quotes come off before the test, so a quoted number counts as a number.
        const std::string text = unquote_field(encoding, dialect, record.substr(s.start, s.end - s.start));
        flags.push_back(parse_number_field(text).has_value());
    }
    return flags;
}

std::optional<Dialect> sniff_delimiter(const Encoding& encoding, std::string_view sample, bool complete,
                                       std::uint8_t hint) {
    std::optional<std::pair<std::uint8_t, std::pair<std::size_t, std::size_t>>> best;  // delim, (fields, records)
    for (const std::uint8_t delim : kDelimiterCandidates) {
        const Dialect d{delim, '"', 0};
        const std::vector<RecordSlice> records = sample_records(encoding, d, sample, complete, kSniffRecords);
        std::map<std::size_t, std::size_t> counts;
        for (const std::size_t n : field_counts(encoding, d, records)) {
            // Records of one field say nothing for a delimiter, so a candidate that splits no
            // record gets no mode and drops out.
            if (n > 1) ++counts[n];
        }
        const auto mode = modal_count(counts);
        if (!mode) continue;
        if (!best) {
            best = {delim, *mode};
            continue;
        }
        const auto& [best_fields, best_records] = best->second;
        // More records of the modal width win first, then more fields, and the hint settles only a
        // full tie. 12 records of 2 fields beat 10 records of 5.
        const bool better = mode->second > best_records ||
                            (mode->second == best_records && mode->first > best_fields) ||
                            (mode->second == best_records && mode->first == best_fields && delim == hint &&
                             best->first != hint);
        if (better) best = {delim, *mode};
    }
    if (!best) return std::nullopt;
    return Dialect{best->first, '"', 0};
}

DialectGuess detect_dialect(const Encoding& encoding, std::string_view sample, bool complete, std::uint8_t hint,
                            std::uint64_t base) {
    DialectGuess guess;
    if (auto declared = sep_line_delimiter(encoding, sample, complete)) {
        guess.dialect = Dialect{*declared, '"', 0};
        // The declaring line is record 0 and belongs to no table, so it is passed over and also
        // left out of the histogram below.
        guess.skip = 1;
    } else {
        // When no candidate splits the sample, as with a single column, the hint is taken as the
        // delimiter.
        guess.dialect = sniff_delimiter(encoding, sample, complete, hint).value_or(Dialect{hint, '"', 0});
    }
    const std::vector<RecordSlice> records =
        sample_records(encoding, guess.dialect, sample, complete, kDetectRecords);
    const std::vector<std::size_t> counts = field_counts(encoding, guess.dialect, records);
    std::map<std::size_t, std::size_t> histogram;
    for (std::size_t i = guess.skip; i < counts.size(); ++i) ++histogram[counts[i]];
    // Read with its quotes, a sample that holds one record only starts with a quote that never
    // closes (the records above are its lines). That first line is no title to pass over: every
    // reader of the table meets its quote, and a check must report it.
    const bool quote_runs_on =
        records.size() > 1 && scan_records(encoding, {true, guess.dialect}, sample, complete, 2).size() <= 1;
    // A modal width of 1 cannot tell a title from a row, so preamble lines are looked for only
    // when the records have several fields.
    if (const auto mode = modal_count(histogram); mode && mode->first > 1 && !quote_runs_on)
        guess.skip = preamble_skip(encoding, records, counts, mode->first, guess.skip);
    // Record starts count from the sample's first byte; base is that byte's place in the document
    // and turns them into document offsets.
    if (guess.skip > 0 && guess.skip < records.size()) guess.dialect.start = base + records[guess.skip].start;
    if (guess.skip < records.size()) guess.header = guess_header(encoding, guess.dialect, records, guess.skip);
    return guess;
}

std::expected<DialectGuess, DialectError> resolve_cli_dialect(const PieceTree& tree, std::string_view path,
                                                              const TableCommandOptions& options) {
    const std::uint64_t content = tree.encoding().content_start;
    const std::uint64_t len = tree.len();
    const std::uint64_t sample_end = std::min(len, content + kDialectSampleBytes);
    // content is clamped to the length so that the range never runs backwards in a very short
    // document.
    const MaybeView sample = tree.read_range(std::min(content, len), sample_end);
    if (!sample) return std::unexpected(DialectError{DialectErrorKind::ReadFailed, "could not read the file"});
    std::string lower(path);
    for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    const std::uint8_t hint = lower.size() >= 4 && lower.ends_with(".tsv") ? '\t' : ',';
    // The sample is complete only when it reaches the end of the document; otherwise its last
    // record may be cut off.
    DialectGuess guess = detect_dialect(tree.encoding(), sample->as_chars(), sample_end == len, hint, content);

    const std::string* skip = nullptr;
    const std::string* quote = nullptr;
    for (const auto& [name, value] : options.values) {
        // The loop runs on after a match, so the last of several equal options wins.
        if (name == "--skip") skip = &value;
        if (name == "--quote") quote = &value;
    }
    if (skip) {
        const auto n = parse_line_count(*skip);
        if (!n) return std::unexpected(DialectError{DialectErrorKind::BadSkip, "not a line count: " + *skip});
        std::uint64_t offset = std::min(content, len);
        // The walk stops at the end of the text, so a count beyond the number of lines puts the
        // start at the text length.
        for (std::uint64_t i = 0; i < *n && offset < len; ++i) {
            const auto next = next_line_start(tree, offset);
            if (!next) return std::unexpected(DialectError{DialectErrorKind::ReadFailed, "could not read the file"});
            offset = *next;
        }
        // A count of 0 sets the start to 0 and so undoes any preamble that detection skipped.
        guess.dialect.start = *n == 0 ? 0 : offset;
        guess.skip = *n;
    }
    if (quote) {
        // The quote is stored as one byte, so an empty value is refused as well as a longer one.
        if (quote->size() != 1)
            return std::unexpected(
                DialectError{DialectErrorKind::BadQuote, "the quote is one character, not " + *quote});
        guess.dialect.quote = static_cast<std::uint8_t>((*quote)[0]);
    }
    const auto has = [&](std::string_view flag) {
        return std::find(options.flags.begin(), options.flags.end(), flag) != options.flags.end();
    };
    // When both flags are given, --no-header wins; with neither, the guess stands.
    if (has("--no-header")) {
        guess.header = false;
    } else if (has("--header")) {
        guess.header = true;
    }
    return guess;
}

}  // namespace quorvel
