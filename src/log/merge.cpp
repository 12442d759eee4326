#include "log/merge.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "file/file_writer.h"
#include "log/timestamp.h"
#include "utf8.h"

namespace quorvel {
namespace {

constexpr std::int64_t kHalfDay = 43'200'000;
constexpr std::int64_t kUntimedFirstKey = std::numeric_limits<std::int64_t>::min();
constexpr std::size_t kOutChunk = 65'536;

std::size_t char_count(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size();) {
        utf8::next(s, i);
        ++n;
    }
    return n;
}

// The line as UTF-8: valid UTF-8 bytes are used where they are, anything else is decoded
// into `scratch`.
std::string_view decode_line(const Encoding& enc, std::string_view bytes, std::string& scratch) {
    if (enc.kind == EncodingKind::Utf8 && (is_ascii_prefix(bytes) || utf8::is_valid(bytes))) return bytes;
    scratch.clear();
    enc.decode_into(bytes, scratch);
    return scratch;
}

struct RunFlags {
    bool all_dated = true;
    bool all_zoned = true;
};

std::int64_t time_key(MergeReader& r, const Timestamp& ts, const RunFlags& flags) {
    std::int64_t v = ts.ms;
    if (ts.zone == ZoneKind::Known && flags.all_zoned) v -= static_cast<std::int64_t>(ts.offset_minutes) * 60'000;
    std::int64_t key = 0;
    if (ts.has_date && flags.all_dated) {
        r.day = day_of_ms(v);
        key = v;
    } else {
        std::int64_t t = time_of_day_ms(v);
        if (r.has_prev && t + kHalfDay < time_of_day_ms(r.prev_key)) ++r.day;
        key = r.day * kMsPerDay + t;
    }
    r.has_prev = true;
    r.prev_key = key;
    r.had_time = true;
    return key;
}

// Collects output in chunks so that the sink sees few large writes.
class Output {
public:
    explicit Output(const ByteSink& sink) : sink_(sink) { buffer_.reserve(kOutChunk * 2); }
    IoStatus line(std::string_view prefix, std::string_view text) {
        buffer_.append(prefix);
        buffer_.append(text);
        buffer_.push_back('\n');
        ++lines_;
        bytes_ += prefix.size() + text.size() + 1;
        if (buffer_.size() >= kOutChunk) return flush();
        return {};
    }
    IoStatus flush() {
        if (buffer_.empty()) return {};
        IoStatus s = sink_(buffer_);
        buffer_.clear();
        return s;
    }
    std::uint64_t lines() const { return lines_; }
    std::uint64_t bytes() const { return bytes_; }

private:
    const ByteSink& sink_;
    std::string buffer_;
    std::uint64_t lines_ = 0;
    std::uint64_t bytes_ = 0;
};

MergeOutcome failed(IoError e) { return {MergeOutcome::Kind::Failed, {}, std::move(e)}; }

}  // namespace

std::vector<std::string> unique_merge_labels(const std::vector<std::string>& names) {
    std::vector<std::string> labels;
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::size_t seen = 1;
        for (std::size_t j = 0; j < i; ++j) seen += names[j] == names[i] ? 1 : 0;
        labels.push_back(seen == 1 ? names[i] : fmt::format("{} ({})", names[i], seen));
    }
    return labels;
}

std::vector<std::string> merge_label_prefixes(const std::vector<MergeInput>& inputs, std::size_t width) {
    std::vector<std::string> prefixes;
    for (const auto& in : inputs) {
        std::string p = in.label;
        std::size_t n = char_count(in.label);
        if (n < width) p.append(width - n, ' ');
        p += " \u2502 ";
        prefixes.push_back(std::move(p));
    }
    return prefixes;
}

std::vector<MergeReader> merge_readers(const std::vector<MergeInput>& inputs) {
    std::vector<MergeReader> readers;
    readers.reserve(inputs.size());
    for (const auto& in : inputs) {
        std::uint64_t start = std::min(in.snapshot.encoding().content_start, in.snapshot.len());
        readers.push_back(MergeReader{false, 0, 0, LineReader(in.snapshot, start), false, {}, {}, 0, false});
    }
    return readers;
}

std::optional<std::size_t> pick_earliest_input(const std::vector<MergeReader>& readers, std::size_t first) {
    std::optional<std::size_t> best;
    for (std::size_t i = first; i < readers.size(); ++i) {
        if (!readers[i].has_pending) continue;
        if (!best || readers[i].pending_key < readers[*best].pending_key) best = i;
    }
    return best;
}

MergeOutcome merge_logs(const std::vector<MergeInput>& inputs, const ByteSink& sink, const CancelFlag& cancel,
                        const ProgressPair* progress) {
    std::size_t width = 0;
    for (const auto& in : inputs) width = std::max(width, char_count(in.label));
    const std::vector<std::string> prefixes = merge_label_prefixes(inputs, width);
    if (progress) {
        std::uint64_t total = 0;
        for (const auto& in : inputs) total += in.snapshot.len();
        progress->total.store(total);
    }
    std::vector<MergeReader> readers = merge_readers(inputs);
    Output out(sink);

    // The first lines fix how times are compared.
    std::vector<std::optional<Timestamp>> first_times(inputs.size());
    RunFlags flags;
    for (std::size_t i = 0; i < readers.size(); ++i) {
        auto line = readers[i].reader.next_line();
        if (!line) return failed(line.error());
        if (!*line) continue;
        readers[i].pending = decode_line(inputs[i].snapshot.encoding(), (*line)->bytes, readers[i].decoded);
        readers[i].has_pending = true;
        first_times[i] = scan_timestamp_in_text(readers[i].pending);
        if (first_times[i]) {
            if (!first_times[i]->has_date) flags.all_dated = false;
            if (first_times[i]->zone != ZoneKind::Known) flags.all_zoned = false;
        }
    }
    for (std::size_t i = 0; i < readers.size(); ++i) {
        if (!readers[i].has_pending) continue;
        readers[i].pending_key = first_times[i] ? time_key(readers[i], *first_times[i], flags) : kUntimedFirstKey;
    }

    auto cancelled = [&]() -> MergeOutcome {
        out.flush();
        return {MergeOutcome::Kind::Cancelled, {}, {}};
    };
    for (;;) {
        if (cancel.is_set()) return cancelled();
        auto chosen = pick_earliest_input(readers);
        if (!chosen) break;
        MergeReader& r = readers[*chosen];
        const Encoding& enc = inputs[*chosen].snapshot.encoding();
        if (auto s = out.line(prefixes[*chosen], r.pending); !s) return failed(s.error());
        r.has_pending = false;
        for (;;) {
            auto line = r.reader.next_line();
            if (!line) return failed(line.error());
            if (!*line) break;
            r.pending = decode_line(enc, (*line)->bytes, r.decoded);
            if (auto ts = scan_timestamp_in_text(r.pending)) {
                r.pending_key = time_key(r, *ts, flags);
                r.has_pending = true;
                break;
            }
            // A continuation line stays below the line before it.
            if (auto s = out.line(prefixes[*chosen], r.pending); !s) return failed(s.error());
            if (cancel.is_set()) return cancelled();
        }
        if (progress) {
            std::uint64_t done = 0;
            for (const auto& rd : readers) done += rd.reader.consumed();
            progress->done.store(done);
        }
    }
    if (auto s = out.flush(); !s) return failed(s.error());
    MergeDone done{out.lines(), out.bytes(), 0};
    for (const auto& r : readers) done.untimed_files += r.had_time ? 0 : 1;
    return {MergeOutcome::Kind::Done, done, {}};
}

MergeOutcome merge_logs_to_file(const std::vector<MergeInput>& inputs, const std::filesystem::path& path,
                                std::size_t buffer_size, const CancelFlag& cancel, const ProgressPair* progress) {
    auto writer = FileWriter::create_new(path, buffer_size);
    if (!writer) return failed(writer.error());
    ByteSink sink = [&](std::string_view bytes) { return writer->write(bytes); };
    MergeOutcome outcome = merge_logs(inputs, sink, cancel, progress);
    if (outcome.kind == MergeOutcome::Kind::Done) {
        if (auto s = writer->flush(); !s) outcome = failed(s.error());
    }
    writer->close();
    if (outcome.kind != MergeOutcome::Kind::Done) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
    return outcome;
}

IoStatus visit_lines_in_range(const PieceTree& snapshot, std::uint64_t start, std::uint64_t end,
                              const ByteSink& sink) {
    const Encoding& enc = snapshot.encoding();
    end = std::min(end, snapshot.len());
    std::uint64_t pos = std::max(start, enc.content_start);
    std::string decoded;
    while (pos < end) {
        std::uint64_t chunk_end = std::min(pos + 1'048'576, end);
        if (enc.utf16() && (chunk_end - pos) % 2 == 1) --chunk_end;
        if (chunk_end <= pos) return {};
        auto view = snapshot.read_range(pos, chunk_end);
        if (!view) return io_fail(IoError::other("could not read the document"));
        if (enc.utf16() && chunk_end < end && chunk_end - pos >= 4) {
            // A chunk never ends between the two halves of a surrogate pair.
            std::string_view b = view->as_chars();
            unsigned char high = static_cast<unsigned char>(b[b.size() - (enc.kind == EncodingKind::Utf16Le ? 1 : 2)]);
            if (high >= 0xD8 && high <= 0xDB) {
                chunk_end -= 2;
                view = snapshot.read_range(pos, chunk_end);
                if (!view) return io_fail(IoError::other("could not read the document"));
            }
        }
        IoStatus s;
        if (enc.kind == EncodingKind::Utf8) {
            s = sink(view->as_chars());
        } else {
            decoded = enc.decode_to_string(view->as_chars());
            s = sink(decoded);
        }
        if (!s) return s;
        pos = chunk_end;
    }
    return {};
}

}  // namespace quorvel
