/*
 * Reads named fields out of single log lines by two routes. The text route finds one key by
 * substring search, or lists all fields through parse_logfmt or flatten_json_object, with a
 * leading brace deciding for JSON. The column route serves recognised formats: LogFormatColumns
 * hands out a cursor, which is given a line with parse and then asked for cells by column index.
 * FormatCursor parses the whole line at once, while AccessCursor reads tokens on demand and leaves
 * the verdict on the line to complete. Cursors keep only a view of the line, so its bytes must
 * stay alive while cells are read.
 */
#include "log/fields.h"

#include <algorithm>

#include "json/children.h"
#include "json/cursor.h"
#include "log/parse.h"
#include "utf8.h"

namespace quorvel {
namespace {

constexpr bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool is_key_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '/' || c == '@' || c == '_';
}

// Valid input is copied as it is; otherwise the bytes are decoded and encoded again one code point
// at a time, with utf8::next moving i forward.
std::string lossy(std::string_view bytes) {
    if (utf8::is_valid(bytes)) return std::string(bytes);
    std::string out;
    for (std::size_t i = 0; i < bytes.size();) utf8::append(out, utf8::next(bytes, i));
    return out;
}

// The end of a quoted string starting at `q` (position after its closing quote), or none.
std::optional<std::size_t> quoted_end(std::string_view s, std::size_t q) {
    std::size_t i = q + 1;
    while (i < s.size()) {
        // The byte after a backslash is skipped unseen, so an escaped quote does not end the
        // string. A backslash as the last byte takes i past the end, which ends the loop with no
        // result.
        if (s[i] == '\\') {
            i += 2;
            continue;
        }
        if (s[i] == '"') return i + 1;
        ++i;
    }
    return std::nullopt;
}

// The extent of the value at `v` of the plain-key search.
std::optional<LineRange> value_extent(std::string_view line, std::size_t v) {
    if (v >= line.size()) return std::nullopt;
    const char c = line[v];
    if (c == '"') {
        auto e = quoted_end(line, v);
        if (!e) return std::nullopt;
        return LineRange{v, *e};
    }
    // Braces and brackets share one depth counter, and the value ends where it returns to zero.
    // For {"a":[1]} the depth goes 1, 2, 1, 0. A line that ends earlier gives none.
    if (c == '{' || c == '[') {
        int depth = 0;
        std::size_t i = v;
        while (i < line.size()) {
            char d = line[i];
            // Strings are jumped over whole, so a bracket inside one, as in {"a":"}"}, does not
            // change the depth.
            if (d == '"') {
                auto e = quoted_end(line, i);
                if (!e) return std::nullopt;
                i = *e;
                continue;
            }
            if (d == '{' || d == '[') ++depth;
            if (d == '}' || d == ']') {
                if (--depth == 0) return LineRange{v, i + 1};
            }
            ++i;
        }
        return std::nullopt;
    }
    // A delimiter right after the colon means there is no value. Any other byte starts a bare
    // value such as 12 or true, which runs to white space, a comma or a closing bracket.
    if (c == ',' || c == ']' || c == '}') return std::nullopt;
    std::size_t e = v;
    while (e < line.size() && !is_space(line[e]) && line[e] != ',' && line[e] != ']' && line[e] != '}') ++e;
    return LineRange{v, e};
}

std::string json_value_text(std::string_view raw) {
    if (!raw.empty() && raw[0] == '"') return decode_json_string(raw);
    return lossy(raw);
}

// Only A to Z are folded; bytes outside ASCII must be equal as they stand.
bool equals_ascii_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

}  // namespace

// Scans left to right for a run of key characters at the start of a word, followed directly by an
// equals sign. Words that do not fit are passed over, so free text between pairs does no harm, and
// repeated keys each give a field.
std::vector<RecordField> parse_logfmt(std::string_view line) {
    std::vector<RecordField> out;
    std::size_t p = 0;
    while (p < line.size()) {
        // A key may begin only at the start of the line or after white space. This also skips text
        // glued to the closing quote of the value before.
        if (p > 0 && !is_space(line[p - 1])) {
            ++p;
            continue;
        }
        std::size_t e = p;
        while (e < line.size() && is_key_char(line[e])) ++e;
        if (e == p || e >= line.size() || line[e] != '=') {
            // Continues after the byte that stopped the key. In "foo bar=1" the key run stops at
            // index 3, so p becomes 4 and bar is read next.
            p = std::max(p + 1, e + 1);
            continue;
        }
        RecordField f;
        f.key.assign(line.substr(p, e - p));
        std::size_t v = e + 1;
        if (v < line.size() && line[v] == '"') {
            std::size_t i = v + 1;
            while (i < line.size() && line[i] != '"') i += line[i] == '\\' ? 2 : 1;
            // A quoted value that never closes runs to the end of the line. The minimum is needed
            // because i can then be at the end or, after a final backslash, one past it.
            std::size_t raw_end = std::min(i + 1, line.size());
            f.raw.assign(line.substr(v, raw_end - v));
            std::string_view content = std::string_view(f.raw).substr(1);
            if (!content.empty() && content.back() == '"') content.remove_suffix(1);
            for (std::size_t k = 0; k < content.size(); ++k) {
                if (content[k] != '\\') {
                    f.value += content[k];
                    continue;
                }
                if (k + 1 >= content.size()) break;
                char n = content[++k];
                f.value += n == 'n' ? '\n' : n == 't' ? '\t' : n;
            }
            p = raw_end;
        } else {
            // An unquoted value reaches to the next white space and may hold more equals signs:
            // a=b=c gives key a with value b=c. Nothing after the sign gives an empty value.
            std::size_t end = v;
            while (end < line.size() && !is_space(line[end])) ++end;
            f.value.assign(line.substr(v, end - v));
            f.raw = f.value;
            p = end;
        }
        out.push_back(std::move(f));
    }
    return out;
}

std::optional<LineRange> json_raw_value(std::string_view line, std::string_view key) {
    if (key.find('.') != std::string_view::npos) {
        // The position in the line of the object now searched. Member offsets count from the start
        // of text, so base is added to turn them into line offsets.
        std::size_t base = 0;
        std::string_view text = line;
        std::size_t from = 0;
        std::optional<LineRange> found;
        while (from <= key.size()) {
            std::size_t dot = key.find('.', from);
            std::string_view segment = key.substr(from, dot == std::string_view::npos ? std::string_view::npos : dot - from);
            auto members = json_object_members(text);
            if (!members) return std::nullopt;
            // With duplicate keys the first member wins. A segment that is missing, or a value on
            // the way that is not an object, ends the search with none.
            auto it = std::find_if(members->begin(), members->end(), [&](const JsonMember& m) { return m.key == segment; });
            if (it == members->end()) return std::nullopt;
            found = LineRange{base + it->value_start, base + it->value_end};
            // Steps into the value just found. For {"a":{"b":1}} and key a.b, the first round
            // finds 5 to 12 and sets base to 5; the second finds 5 to 6 within that text, which is
            // 10 to 11 in the line.
            base += it->value_start;
            text = text.substr(it->value_start, it->value_end - it->value_start);
            if (dot == std::string_view::npos) break;
            from = dot + 1;
        }
        return found;
    }
    std::string needle;
    needle.reserve(key.size() + 2);
    needle += '"';
    needle += key;
    needle += '"';
    // An occurrence counts as a key only with a colon after it and an opening brace or comma
    // before it, white space aside. In {"a":"status"} the text "status" is passed over because no
    // colon follows.
    for (std::size_t at = line.find(needle); at != std::string_view::npos; at = line.find(needle, at + 1)) {
        std::size_t after = at + needle.size();
        while (after < line.size() && is_space(line[after])) ++after;
        if (after >= line.size() || line[after] != ':') continue;
        std::size_t before = at;
        while (before > 0 && is_space(line[before - 1])) --before;
        if (before == 0 || (line[before - 1] != '{' && line[before - 1] != ',')) continue;
        std::size_t v = after + 1;
        while (v < line.size() && is_space(line[v])) ++v;
        // The first occurrence that qualifies decides, even if its value cannot be delimited;
        // later ones are not tried.
        return value_extent(line, v);
    }
    return std::nullopt;
}

std::optional<std::string> field_value_in_line(std::string_view line, std::string_view key, bool logfmt) {
    if (!logfmt) {
        auto r = json_raw_value(line, key);
        if (!r) return std::nullopt;
        return json_value_text(r->of(line));
    }
    std::string needle(key);
    needle += '=';
    for (std::size_t at = line.find(needle); at != std::string_view::npos; at = line.find(needle, at + 1)) {
        // The key must start a word, otherwise a search for status= would also stop at
        // http_status=.
        if (at > 0 && !is_space(line[at - 1])) continue;
        // Parsing starts at the key, so the wanted pair is the first one. The comparison fails for
        // a key holding characters that parse_logfmt does not allow in keys, such as a space.
        auto pairs = parse_logfmt(lossy(line.substr(at)));
        if (!pairs.empty() && pairs.front().key == key) return std::move(pairs.front().value);
        return std::nullopt;
    }
    return std::nullopt;
}

// Appends to out in line order and returns false, before adding anything, when text does not parse
// as an object. The caller passes the prefix with its final dot included.
bool flatten_json_object(std::string_view text, const std::string& prefix, std::uint64_t depth,
                         std::vector<RecordField>& out) {
    auto members = json_object_members(text);
    if (!members) return false;
    for (const JsonMember& m : *members) {
        std::string path = prefix + m.key;
        std::string_view value = text.substr(m.value_start, m.value_end - m.value_start);
        // The outermost call has depth 0, so objects are opened down to depth 3 and paths have at
        // most four keys, apart from dots inside the keys. In {"a":{"b":{"c":{"d":{"e":1}}}}} the
        // field a.b.c.d holds {"e":1} as written.
        if (!value.empty() && value[0] == '{' && depth != kMaxFlattenDepth) {
            // When the nested object does not parse, nothing was added for it, so control falls
            // through and stores it as a single raw field.
            if (flatten_json_object(value, path + ".", depth + 1, out)) continue;
        }
        RecordField f;
        f.key = std::move(path);
        f.raw = lossy(value);
        f.value = json_value_text(value);
        out.push_back(std::move(f));
    }
    return true;
}

std::optional<RecordFields> line_record_fields(std::string_view line) {
    std::string_view t = utf8::trim_white_space(line);
    if (!t.empty() && t[0] == '{') {
        RecordFields r{RecordKind::Json, {}};
        // A line that starts with a brace but is not a valid object is no record at all; it is not
        // tried as logfmt.
        if (!flatten_json_object(t, "", 0, r.fields)) return std::nullopt;
        return r;
    }
    auto pairs = parse_logfmt(line);
    // One pair is not enough, so that prose with a single x=1 in it is not taken for a logfmt
    // record.
    if (pairs.size() < 2) return std::nullopt;
    return RecordFields{RecordKind::Logfmt, std::move(pairs)};
}

std::optional<std::string> log_field_value(const LogFormat* format, std::string_view line, std::string_view key) {
    if (format) {
        LogLine parser(*format);
        if (parser.parse(line) != LogParseOutcome::Parsed) return std::nullopt;
        // Column names and parsed values share their index, so the order of format->columns must
        // match the order in which LogLine lays out values.
        for (std::size_t i = 0; i < format->columns.size(); ++i) {
            if (!equals_ascii_nocase(format->columns[i], key)) continue;
            std::string scratch;
            std::string_view cell = log_field_cell_text(parser.values()[i], line, scratch);
            // An empty cell counts as an absent field, and columns after the first matching name
            // are not looked at.
            if (cell.empty()) return std::nullopt;
            return lossy(cell);
        }
        return std::nullopt;
    }
    std::size_t i = 0;
    while (i < line.size() && is_space(line[i])) ++i;
    const bool json = i < line.size() && line[i] == '{';
    return field_value_in_line(line, key, !json);
}

std::string field_search_text(const FieldFilterHint& filter) {
    std::string_view path = filter.first_path;
    std::size_t dot = path.rfind('.');
    std::string key(dot == std::string_view::npos ? path : path.substr(dot + 1));
    if (filter.log_format) return filter.first_literal ? *filter.first_literal : key;
    if (filter.logfmt) return key + "=";
    return "\"" + key + "\"";
}

std::vector<RecordField> clone_field_stats(const std::vector<RecordField>& fields) {
    return std::vector<RecordField>(fields.begin(), fields.end());
}

// The accessor captures the view and not the bytes, so the line must outlive it. Each call
// searches the line afresh.
FieldAccessor json_field_accessor(std::string_view line) {
    return [line](std::string_view key) { return field_value_in_line(line, key, false); };
}

FieldAccessor logfmt_field_accessor(std::string_view line) {
    return [line](std::string_view key) { return field_value_in_line(line, key, true); };
}

std::optional<std::vector<std::string>> LogFormatColumns::parse_line(std::string_view line) const {
    LogLine parser(format_);
    if (parser.parse(line) != LogParseOutcome::Parsed) return std::nullopt;
    std::vector<std::string> cells;
    std::string scratch;
    // One scratch buffer serves all columns; that works because lossy copies each cell before the
    // next one is made.
    for (const LogValue& v : parser.values()) cells.push_back(lossy(log_field_cell_text(v, line, scratch)));
    return cells;
}

namespace {

// A column that is a plain range of the line: its bytes in place (log_field_cell_text's text).
std::optional<std::string_view> span_text(const LogValue& value, std::string_view line) {
    // Values that are not a plain range, such as an access time or a missing column, have no bytes
    // in place, so their text must come from cell.
    if (value.tag != LogValue::Tag::Span) return std::nullopt;
    return line.substr(value.start, value.end - value.start);
}

// Parses with one reused parser and makes a column's text only when it is read.
class FormatCursor final : public LogColumnCursor {
public:
    explicit FormatCursor(const LogFormat& format) : parser_(format) {}
    bool parse(std::string_view line) override {
        line_ = line;
        return parser_.parse(line) == LogParseOutcome::Parsed;
    }
    std::size_t size() const override { return parser_.values().size(); }
    // The view points into text_ and holds until the next call of cell. A caller that needs two
    // cells together must copy the first.
    std::string_view cell(std::size_t i) override {
        text_ = lossy(log_field_cell_text(parser_.values()[i], line_, scratch_));
        return text_;
    }
    std::optional<std::string_view> raw_cell(std::size_t i) override { return span_text(parser_.values()[i], line_); }

private:
    LogLine parser_;
    std::string_view line_;
    std::string scratch_;
    std::string text_;
};

// An access log's cursor: a line's tokens are read only as far as the columns asked for, and
// the rest of the line (its shape, the time's form, every quote closing) only when complete()
// is asked. A token's bounds depend only on the bytes before it, so a column read early holds
// what the full parse gives whenever the line parses.
class AccessCursor final : public LogColumnCursor {
public:
    explicit AccessCursor(const LogFormat& format)
        : format_(format), v_(format.has_vhost ? 1 : 0), columns_(format.columns.size()) {}

    // Resets the token state for the new line and reads nothing yet. True means only that the line
    // is not blank; whether it fits the format is known after complete.
    bool parse(std::string_view line) override {
        line_ = line;
        tokens_.clear();
        at_ = 0;
        end_ = false;
        unclosed_ = false;
        return !is_blank_log_line(line);
    }
    std::size_t size() const override { return columns_; }
    std::string_view cell(std::size_t i) override {
        const LogValue value = column(i);
        text_ = lossy(log_field_cell_text(value, line_, scratch_));
        return text_;
    }
    std::optional<std::string_view> raw_cell(std::size_t i) override { return span_text(column(i), line_); }
    bool complete() override {
        // No token count reaches this bound, so the loop runs until the line ends or a quote stays
        // open. Tokens already read for cells are kept and not read again.
        read_tokens(SIZE_MAX);
        if (unclosed_) return false;
        const std::optional<AccessShape> shape = check_access_tokens(tokens_, line_, &time_memo_);
        // The vhost must agree with the format because it shifts every column. A line that differs
        // in being combined is still accepted, as column handles that line by line.
        return shape && shape->has_vhost == format_.has_vhost;
    }

private:
    // Reads tokens until there are more than `k` or the line ends; whether token k is there.
    bool read_tokens(std::size_t k) {
        LogToken token;
        // Resumes at at_, where the last call stopped, so each token is read once per line. After
        // true, tokens_[k] may be used.
        while (tokens_.size() <= k && !end_) {
            switch (next_log_token(line_, at_, token)) {
                case LogTokenStep::Token:
                    tokens_.push_back(token);
                    break;
                case LogTokenStep::Unclosed:
                    // An unclosed quote also sets end_, so later calls stop at once while complete
                    // still sees the reason.
                    unclosed_ = true;
                    end_ = true;
                    break;
                case LogTokenStep::End:
                    end_ = true;
                    break;
            }
        }
        return k < tokens_.size();
    }
    LogValue token_span(std::size_t k) {
        if (!read_tokens(k)) return LogValue::missing();
        return LogValue::span(tokens_[k].start, tokens_[k].end);
    }
    // The value of column i as LogLine::parse_access lays a line out.
    LogValue column(std::size_t i) {
        // One when the format starts with a vhost, else zero; every fixed position below moves by
        // it.
        const std::size_t v = v_;
        if (i <= 2 + v) return token_span(i);
        if (i == 3 + v) {
            if (!read_tokens(3 + v)) return LogValue::missing();
            return LogValue::access_time(tokens_[3 + v].start, tokens_[3 + v].end);
        }
        // Method, url and protocol are three columns cut from one request token. From here on
        // columns run two ahead of tokens: without a vhost, column 7, the status, is token 5.
        if (i <= 6 + v) {
            if (!read_tokens(4 + v)) return LogValue::missing();
            const RequestParts p = split_request_line(line_, {tokens_[4 + v].start, tokens_[4 + v].end});
            const std::optional<LineRange>& part = i == 4 + v ? p.method : i == 5 + v ? p.url : p.protocol;
            return part ? LogValue::span(*part) : LogValue::missing();
        }
        if (i <= 8 + v) return token_span(i - 2);
        std::size_t rest = 7 + v;
        std::size_t first_extra = 9 + v;
        if (format_.combined) {
            first_extra = 11 + v;
            // Decided for each line: both tokens after the byte count must be quoted to be referer
            // and user agent.
            const bool combined = read_tokens(8 + v) && tokens_[7 + v].kind == TokenKind::Quoted &&
                                  tokens_[8 + v].kind == TokenKind::Quoted;
            if (i <= 10 + v) return combined ? token_span(i - 2) : LogValue::missing();
            // Extras begin after the two quoted tokens if the line has them, else right after the
            // byte count. Without a vhost, column 11 is token 9 on a combined line and token 7 on
            // another.
            if (combined) rest = 9 + v;
        }
        return token_span(rest + (i - first_extra));
    }

    // A reference, so the format must outlive the cursor.
    const LogFormat& format_;
    std::size_t v_;
    std::size_t columns_;
    std::string_view line_;
    std::vector<LogToken> tokens_;
    std::size_t at_ = 0;
    bool end_ = false;
    bool unclosed_ = false;
    // Kept from line to line, unlike the token state that parse resets.
    AccessTimeMemo time_memo_;
    std::string scratch_;
    std::string text_;
};

}  // namespace

// The access cursor refers to format_, so it must not outlive this object.
std::unique_ptr<LogColumnCursor> LogFormatColumns::cursor() const {
    if (format_.kind == LogKind::Access) return std::make_unique<AccessCursor>(format_);
    return std::make_unique<FormatCursor>(format_);
}

}  // namespace quorvel
