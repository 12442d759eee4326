/*
 * Turns the matches of a search into text that is tallied by value, written out line by line or
 * saved to a file. Each run hands search_range a sink that receives the match offsets and a window
 * of document bytes beginning at offset base; the sink returns true to go on and false to end the
 * search. A sink keeps the reason for its own failure in variables outside it, so these are
 * examined together with the search status once search_range returns. Unless a template shapes the
 * output, the text of a match comes from match_text.
 */
#include "extract.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "compress_out.h"
#include "file/atomic_replace.h"
#include "file/file_writer.h"
#include "textutil.h"

namespace quorvel {

namespace {

// A keyed hash (SipHash-1-3) so that crafted texts cannot pile up in one bucket of the map.
class KeyedHash {
public:
    // The keys are drawn per object and copies of a hasher share them. Hash values therefore
    // differ from map to map, and nothing may depend on the iteration order of a map that uses
    // them.
    KeyedHash() {
        std::random_device rd;
        k0_ = (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
        k1_ = (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
    }
    std::size_t operator()(std::string_view s) const {
        std::uint64_t v0 = 0x736f6d6570736575ULL ^ k0_, v1 = 0x646f72616e646f6dULL ^ k1_;
        std::uint64_t v2 = 0x6c7967656e657261ULL ^ k0_, v3 = 0x7465646279746573ULL ^ k1_;
        auto rotl = [](std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); };
        auto round = [&] {
            v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
            v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
            v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
            v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
        };
        const std::size_t n = s.size();
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            std::uint64_t m = 0;
            // Starting at the highest byte puts s[i] in the low bits, whatever the byte order of
            // the machine: bytes 01 02 followed by six zeros give 0x0201.
            for (int k = 7; k >= 0; --k) m = (m << 8) | static_cast<unsigned char>(s[i + k]);
            v3 ^= m;
            round();
            v0 ^= m;
        }
        // The last block holds the 0 to 7 leftover bytes in its low end and the length modulo 256
        // in its top byte. For 11 bytes, one full block is consumed above, the remaining three
        // fill bits 0 to 23, and 11 goes into bits 56 to 63. It is mixed in even when no bytes are
        // left over.
        std::uint64_t last = static_cast<std::uint64_t>(n & 0xff) << 56;
        for (std::size_t k = 0; i + k < n; ++k) last |= static_cast<std::uint64_t>(static_cast<unsigned char>(s[i + k])) << (8 * k);
        v3 ^= last;
        round();
        v0 ^= last;
        v2 ^= 0xff;
        round();
        round();
        round();
        return static_cast<std::size_t>(v0 ^ v1 ^ v2 ^ v3);
    }

private:
    std::uint64_t k0_ = 0, k1_ = 0;
};

// The count ranks the texts, and first settles ties between equal counts.
struct Tally {
    std::uint64_t count = 0;
    std::uint64_t first = 0;  // ordinal of the first match of this text
};

// The error of a search that ended in neither Done nor Cancelled, read failure aside.
std::string search_failure_text(SearchStatus status, std::string& pattern_error) {
    // Only these two statuses use the search's own text, which is moved out of the caller's
    // string. Everything else, including an empty text, is reported as a document read error.
    if ((status == SearchStatus::PatternFailed || status == SearchStatus::WorkerFailed) && !pattern_error.empty())
        return std::move(pattern_error);
    return std::string(kDocumentReadError);
}

// The groups of the match [start, end): from the window when it holds the match, else read
// again with a little context (a long match has no window). False when the run found nothing.
std::expected<bool, std::string> groups_of(const PieceTree& doc, const Matcher& matcher, std::uint64_t start,
                                           std::uint64_t end, std::string_view window, std::uint64_t base,
                                           Captures& captures, std::string& scratch) {
    // The window must cover the whole match: with base 4096 and 100 bytes, a match ending at 4196
    // fits and one ending at 4197 does not. The empty test matters for an empty match at base,
    // which would otherwise pass the range check without any window.
    if (!window.empty() && base <= start && end <= base + window.size()) {
        return take_captures_in(window, base, matcher, start, end, captures, scratch);
    }
    return captures_at(doc, matcher, start, end, captures, scratch);
}

// An empty match has no text to take out: the extraction and its counts leave it out, or a
// pattern such as "x*" would give an empty text for every place where it matches nothing.
bool empty_match_text(std::size_t group, std::uint64_t start, std::uint64_t end) { return group == 0 && start == end; }

}  // namespace

// Returns false only on failure. The failure is a pattern error if pattern_error was filled and a
// document read error if it stayed empty, so callers must pass in an empty string to tell them
// apart. With skip set the call succeeded but the match has no text for this group, which differs
// from a text that is present and empty.
bool match_text(const PieceTree& doc, const Matcher& matcher, std::size_t group, std::uint64_t start,
                std::uint64_t end, std::string_view window, std::uint64_t base, std::string& text, bool& skip,
                std::string* pattern_error) {
    skip = false;
    text.clear();
    if (group == 0) {
        if (base <= start && end <= base + window.size()) {
            // Offsets in the document become offsets in the window by subtracting base: with base
            // 1000, a match from 1010 to 1015 is the 5 bytes at index 10.
            matcher.encoding().decode_into(
                window.substr(static_cast<std::size_t>(start - base), static_cast<std::size_t>(end - start)), text);
            return true;
        }
        // The match reaches outside the window, so its bytes are read from the document again.
        const MaybeView view = doc.read_range(start, end);
        if (!view) return false;
        matcher.encoding().decode_into(view->as_chars(), text);
        return true;
    }
    // Without a regex there are no groups beyond the whole match, so a higher group number skips
    // every match instead of failing.
    if (!matcher.regex()) {
        skip = true;
        return true;
    }
    Captures captures;
    std::string scratch;
    const auto found = groups_of(doc, matcher, start, end, window, base, captures, scratch);
    if (!found) {
        if (pattern_error) *pattern_error = found.error();
        return false;
    }
    // A run that found nothing and a group that yields no value both end as a skip.
    std::optional<std::string> g = *found ? capture_group_text(matcher, captures, scratch, group) : std::nullopt;
    if (!g) {
        skip = true;
        return true;
    }
    text = std::move(*g);
    return true;
}

// An empty optional means the search was cancelled, and the error string covers both pattern and
// read failures. Otherwise the entries come sorted by falling count.
std::expected<std::optional<ValueCounts>, std::string> count_match_texts(
    const PieceTree& doc, const Matcher& matcher, std::size_t group, std::uint64_t a, std::uint64_t b,
    const CancelFlag& cancel, const ProgressPair* progress, const SearchLimits& limits) {
    std::unordered_map<std::string, Tally, KeyedHash> map;
    ValueCounts counts;
    bool read_failed = false;
    std::string group_error;
    std::string text;
    const WindowSink sink = [&](std::uint64_t s, std::uint64_t e, std::string_view window, std::uint64_t base) {
        if (empty_match_text(group, s, e)) return true;
        bool skip = false;
        if (!match_text(doc, matcher, group, s, e, window, base, text, skip, &group_error)) {
            // match_text leaves group_error empty when the document could not be read, which is
            // what separates the two failures after the search.
            read_failed = group_error.empty();
            return false;
        }
        if (skip) return true;
        // Shortening comes before the lookup, so long texts that become equal by it share one
        // entry. size() counts bytes, which makes this a cheap first test.
        if (text.size() > kCountedTextChars) text = take_chars(text, kCountedTextChars);
        // The ordinal is taken for every match that has a text, even if the text is dropped below,
        // so total covers the dropped ones too.
        const std::uint64_t ordinal = counts.total++;
        // Once the map is full, texts already in it go on being counted. Only new texts are turned
        // away, and dropped grows once per occurrence, not once per distinct text.
        if (auto it = map.find(text); it != map.end()) {
            ++it->second.count;
        } else if (map.size() >= kMaxDistinctTexts) {
            ++counts.dropped;
        } else {
            map.emplace(text, Tally{1, ordinal});
        }
        return true;
    };
    std::string error;
    const SearchStatus status = search_range(doc, matcher, a, b, cancel, progress, sink, limits, &error);
    // The sink's own error comes first, since the search status cannot tell why the sink stopped.
    if (!group_error.empty()) return std::unexpected(std::move(group_error));
    if (status == SearchStatus::Cancelled && !read_failed) return std::optional<ValueCounts>{};
    if (read_failed || status != SearchStatus::Done) return std::unexpected(search_failure_text(status, error));

    std::vector<std::pair<std::string, Tally>> sorted;
    sorted.reserve(map.size());
    // Map keys are const, so the texts are copied here; the map is then emptied before the result
    // is built.
    for (auto& [k, v] : map) sorted.emplace_back(k, v);
    map.clear();
    // Each entry has its own first ordinal, so no two compare equal and the order is fixed despite
    // the random hash keys. For the matches b, a, b, a both counts are 2, and b leads because its
    // ordinal is 0 against 1.
    std::sort(sorted.begin(), sorted.end(), [](const auto& x, const auto& y) {
        if (x.second.count != y.second.count) return x.second.count > y.second.count;
        return x.second.first < y.second.first;
    });
    counts.entries.reserve(sorted.size());
    for (auto& [k, v] : sorted) counts.entries.push_back({std::move(k), v.count});
    return std::optional<ValueCounts>(std::move(counts));
}

// Returns the number of lines written or, with --count, the number of matches counted, which can
// be far above the number of lines. A cancelled run gives 0.
std::expected<std::uint64_t, std::string> run_extract(const std::vector<std::string>& args, const PieceTree& doc,
                                                      const Matcher& matcher, std::size_t group,
                                                      const CancelFlag& cancel, const ByteWriter& out,
                                                      const SearchLimits& limits) {
    // The flag is accepted at any position in args. Nothing is written until the whole document
    // has been counted.
    if (std::find(args.begin(), args.end(), "--count") != args.end()) {
        auto counted = count_match_texts(doc, matcher, group, 0, doc.len(), cancel, nullptr, limits);
        if (!counted) return std::unexpected(std::move(counted.error()));
        if (!*counted) return 0;
        std::string line;
        for (const ValueCount& v : (*counted)->entries) {
            line = std::to_string(v.count);
            line.push_back('\t');
            line.append(v.text);
            line.push_back('\n');
            if (auto r = out(line); !r) return std::unexpected(system_error_text(r.error()));
        }
        return (*counted)->total;
    }

    std::uint64_t lines = 0;
    bool read_failed = false;
    std::optional<IoError> write_error;
    std::string group_error;
    std::string text;
    const WindowSink sink = [&](std::uint64_t s, std::uint64_t e, std::string_view window, std::uint64_t base) {
        if (empty_match_text(group, s, e)) return true;
        bool skip = false;
        if (!match_text(doc, matcher, group, s, e, window, base, text, skip, &group_error)) {
            read_failed = group_error.empty();
            return false;
        }
        if (skip) return true;
        // The newline joins the text so that both go out in one call. The buffer is reused, and
        // match_text clears it for the next match.
        text.push_back('\n');
        if (auto r = out(text); !r) {
            write_error = std::move(r.error());
            return false;
        }
        ++lines;
        return true;
    };
    std::string error;
    const SearchStatus status = search_range(doc, matcher, 0, doc.len(), cancel, nullptr, sink, limits, &error);
    // A failed write also ends the search through the sink, so it must be checked before the
    // status is interpreted.
    if (write_error) return std::unexpected(system_error_text(*write_error));
    if (!group_error.empty()) return std::unexpected(std::move(group_error));
    if (!read_failed && status == SearchStatus::Done) return lines;
    if (!read_failed && status == SearchStatus::Cancelled) return 0;
    if (read_failed) return std::unexpected(std::string(kDocumentReadError));
    return std::unexpected(search_failure_text(status, error));
}

// ---------------------------------------------------------------------------------------------

bool MatchWriter::write_match(std::uint64_t start, std::uint64_t end, std::string_view window, std::uint64_t base) {
    // A template replaces the group choice altogether: the expansion works from the document and
    // the match offsets, and group and window are not used. An expansion without a value writes no
    // line, and the search goes on.
    if (template_text) {
        auto expanded = expand_match_template(*matcher, *doc, start, end, *template_text);
        if (!expanded) {
            pattern_error = std::move(expanded.error());
            return false;
        }
        if (!*expanded) return true;
        text_ = std::move(**expanded);
    } else {
        bool skip = false;
        std::string group_error;
        if (!match_text(*doc, *matcher, group, start, end, window, base, text_, skip, &group_error)) {
            if (group_error.empty()) read_error = true;
            else pattern_error = std::move(group_error);
            return false;
        }
        if (skip) return true;
    }
    text_.push_back('\n');
    if (auto r = out(text_); !r) {
        error = std::move(r.error());
        return false;
    }
    // Counted only after out accepted the line, so written never includes a failed one.
    ++written;
    return true;
}

// Cancelling is a successful result with its flag set and the lines written so far, leaving the
// caller to decide about the partial output. Pattern failures come back as InvalidInput.
IoResult<SaveMatchesDone> save_match_texts(const PieceTree& doc, const Matcher& matcher, std::size_t group,
                                           const std::optional<Replacement>& template_text, std::uint64_t a,
                                           std::uint64_t b, const CancelFlag& cancel, const ProgressPair* progress,
                                           const ByteWriter& out, const SearchLimits& limits) {
    MatchWriter writer;
    // The writer only borrows doc and matcher, which is enough because it does not outlive this
    // call.
    writer.doc = &doc;
    writer.matcher = &matcher;
    writer.template_text = template_text;
    writer.group = group;
    writer.out = out;
    const WindowSink sink = [&](std::uint64_t s, std::uint64_t e, std::string_view window, std::uint64_t base) {
        return writer.write_match(s, e, window, base);
    };
    std::string error;
    const SearchStatus status = search_range(doc, matcher, a, b, cancel, progress, sink, limits, &error);
    if (writer.error) return io_fail(std::move(*writer.error));
    if (writer.pattern_error) return io_fail(IoError{IoErrorKind::InvalidInput, std::move(*writer.pattern_error), 0});
    if (status == SearchStatus::Done && !writer.read_error) return SaveMatchesDone{false, writer.written};
    if (status == SearchStatus::Cancelled && !writer.read_error) return SaveMatchesDone{true, writer.written};
    if (!writer.read_error && (status == SearchStatus::PatternFailed || status == SearchStatus::WorkerFailed) &&
        !error.empty())
        return io_fail(IoError{IoErrorKind::InvalidInput, std::move(error), 0});
    return io_fail(document_read_error());
}

std::expected<SaveMatchesFile, std::string> save_matches_to_file(
    const PieceTree& doc, const Matcher& matcher, std::size_t group, const std::optional<Replacement>& template_text,
    std::uint64_t a, std::uint64_t b, const std::filesystem::path& target, const CancelFlag& cancel,
    const ProgressPair* progress, const SearchLimits& limits) {
    namespace fs = std::filesystem;
    // Output goes to a separate file first, so a failed or cancelled search ends before target is
    // replaced.
    const fs::path temp = fresh_temp_beside(target);
    auto file = FileWriter::create_new(temp, kOutputBuffer);
    if (!file) return std::unexpected(describe_save_error(file.error(), target));
    auto remove_temp = [&] {
        std::error_code ec;
        fs::remove(temp, ec);
    };
    // The compression is chosen from the target's path, since the temporary file's name is not the
    // one the caller picked.
    auto made = CompressedWriter::create(compression_from_path(target), std::move(*file));
    if (!made) {
        remove_temp();
        return std::unexpected(describe_save_error(made.error(), target));
    }
    CompressedWriter writer = std::move(*made);
    auto fail_with = [&](const IoError& e) -> std::expected<SaveMatchesFile, std::string> {
        remove_temp();
        return std::unexpected(describe_save_error(e, target));
    };

    auto saved = save_match_texts(doc, matcher, group, template_text, a, b, cancel, progress, writer.byte_writer(),
                                  limits);
    if (!saved) return fail_with(saved.error());
    // The inner block destroys the writer before the temporary file is removed, so the removal
    // does not run while the writer still owns the file.
    if (saved->cancelled) {
        { CompressedWriter dropped = std::move(writer); }
        remove_temp();
        return SaveMatchesFile{true, saved->written};
    }
    // The order matters here: finish ends the compressed output and hands back the file, sync then
    // pushes the complete data to disk, and close releases the file before it takes the target's
    // place.
    auto inner = std::move(writer).finish();
    if (!inner) return fail_with(inner.error());
    if (auto r = inner->sync(); !r) return fail_with(r.error());
    inner->close();
    if (auto replaced = replace_file_atomically(temp, target, false); !replaced)
        return std::unexpected(std::move(replaced.error()));
    return SaveMatchesFile{false, saved->written};
}

}  // namespace quorvel
