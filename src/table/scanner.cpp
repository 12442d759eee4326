/*
 * Cuts a byte buffer into records, and one record into field spans. Both jobs drive the quote
 * machine from the FieldStart state and receive its events through a small sink object; when
 * quotes are to be ignored, record ends come from a plain byte search instead. Positions are byte
 * offsets, and steps past a delimiter or terminator are one code unit wide.
 */
#include "table/scanner.h"

#include <cstring>
#include <optional>

#include "table/quote_machine.h"

namespace quorvel {
namespace {

const unsigned char* ubytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Stops at the first terminator outside quotes.
struct FirstTerminator {
    static constexpr bool wants_quoted_terminators = false;
    std::size_t found = 0;
    // Needed beside `found`, because offset 0 is a valid place for a terminator.
    bool hit = false;
    void delimiter(std::size_t) {}
    bool terminator(std::size_t at) {
        found = at;
        hit = true;
        return false;
    }
    void quoted_terminator(std::size_t) {}
};

struct FieldCollector {
    static constexpr bool wants_quoted_terminators = false;
    std::vector<FieldSpan>* spans;
    std::size_t width;
    std::size_t field_start = 0;
    void delimiter(std::size_t at) {
        // Closes a field only when its delimiter is met, so the field after the last delimiter is
        // left for the caller to add.
        spans->push_back({field_start, at});
        field_start = at + width;
    }
    bool terminator(std::size_t) { return true; }
    void quoted_terminator(std::size_t) {}
};

// The next terminator unit at or after `from` ignoring quotes, honouring UTF-16 alignment.
std::optional<std::size_t> plain_terminator(const Encoding& enc, std::string_view buf, std::size_t from) {
    const unsigned char t = enc.break_byte();
    const std::size_t w = unit_width(enc);
    std::size_t p = from;
    while (p < buf.size()) {
        const void* hit = std::memchr(buf.data() + p, t, buf.size() - p);
        if (!hit) return std::nullopt;
        const std::size_t at = static_cast<const char*>(hit) - buf.data();
        if (w == 1) return at;
        if (enc.kind == EncodingKind::Utf16Le) {
            if ((at - from) % 2 == 0 && at + 1 < buf.size() && buf[at + 1] == 0) return at;
        } else if ((at - from) % 2 == 1 && buf[at - 1] == 0) {
            return at - 1;
        }
        p = at + 1;
    }
    return std::nullopt;
}

bool ends_with_cr(const Encoding& enc, std::string_view text) {
    if (enc.kind == EncodingKind::Utf16Le)
        return text.size() >= 2 && text.size() % 2 == 0 && text[text.size() - 2] == '\r' && text.back() == 0;
    if (enc.kind == EncodingKind::Utf16Be)
        return text.size() >= 2 && text.size() % 2 == 0 && text[text.size() - 2] == 0 && text.back() == '\r';
    return !text.empty() && text.back() == '\r';
}

}  // namespace

std::vector<RecordSlice> scan_records(const Encoding& encoding, const ScanOptions& options, std::string_view buffer,
                                      bool complete, std::size_t limit) {
    std::vector<RecordSlice> out;
    const std::size_t w = unit_width(encoding);
    const MachineUnits units = machine_units(encoding, options.dialect.delim, options.dialect.quote, true);
    std::size_t start = 0;
    while (start < buffer.size() && out.size() < limit) {
        std::optional<std::size_t> term;
        if (options.quote_aware) {
            FirstTerminator sink;
            QuoteState state = QuoteState::FieldStart;
            with_units(encoding.kind, [&]<class U>() {
                run_quote_machine<U>(ubytes(buffer), start, buffer.size(), state, units, sink);
            });
            if (sink.hit) term = sink.found;
        } else {
            term = plain_terminator(encoding, buffer, start);
        }
        std::size_t text_end = buffer.size();
        std::size_t next = buffer.size();
        bool whole = true;
        // A terminator cut short by the buffer's end counts as not found.
        if (term && *term + w <= buffer.size()) {
            text_end = *term;
            next = *term + w;
        } else {
            whole = complete;
        }
        if (!whole) break;
        std::string_view text = buffer.substr(start, text_end - start);
        // Only `text` loses the CR; the offsets still cover it. With LF breaks, "a\r\nb" gives "a"
        // with start 0 and next 3.
        if (!encoding.cr_only && ends_with_cr(encoding, text)) text.remove_suffix(w);
        // `text` points into `buffer`, which must outlive the slices.
        out.push_back({text, start, next});
        start = next;
    }
    return out;
}

void split_fields(const Encoding& encoding, const Dialect& dialect, std::string_view record,
                  std::vector<FieldSpan>& spans) {
    spans.clear();
    const std::size_t w = unit_width(encoding);
    if (record.size() < w) {
        spans.push_back({0, record.size()});
        return;
    }
    FieldCollector sink{&spans, w};
    QuoteState state = QuoteState::FieldStart;
    const MachineUnits units = machine_units(encoding, dialect.delim, dialect.quote, false);
    with_units(encoding.kind,
               [&]<class U>() { run_quote_machine<U>(ubytes(record), 0, record.size(), state, units, sink); });
    // For "a," with one-byte units the sink leaves {0, 1} and field_start 2, so this adds the
    // empty field {2, 2}.
    spans.push_back({sink.field_start, record.size()});
}

}  // namespace quorvel
