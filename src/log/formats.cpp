/*
 * Decides which log format a document is in, by counting over a sample of its lines, and names the
 * format's columns. detect_document_log_format copies the sample out of the text and
 * detect_log_format judges it: first as IIS, which declares its columns in a header, then by how
 * many lines each recogniser accepts. The winner needs at least half of the sample, and a builder
 * then derives the columns, including optional and extra ones. fill_indexes comes last for the
 * formats that use it, because it finds the columns by name.
 */
#include "log/formats.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "lines.h"
#include "log/recognisers.h"

namespace quorvel {
namespace {

// Sampling stops at whichever limit is met first, lines or bytes.
constexpr std::size_t kSampleLines = 2000;
constexpr std::uint64_t kSampleBytes = 4'194'304;

// The order is the order of the cells in a line. The three processing times must stay next to each
// other, as the duration is recorded as the first of three columns to add up.
constexpr std::array<std::string_view, 34> kAlbColumns = {
    "type", "time", "elb", "client_ip", "client_port", "target_ip", "target_port", "request_processing_time",
    "target_processing_time", "response_processing_time", "elb_status_code", "target_status_code",
    "received_bytes", "sent_bytes", "request_verb", "request_url", "request_proto", "user_agent", "ssl_cipher",
    "ssl_protocol", "target_group_arn", "trace_id", "domain_name", "chosen_cert_arn", "matched_rule_priority",
    "request_creation_time", "actions_executed", "redirect_url", "error_reason", "target_port_list",
    "target_status_code_list", "classification", "classification_reason", "conn_trace_id",
};

constexpr std::array<std::string_view, 19> kElbColumns = {
    "time", "elb", "client_ip", "client_port", "backend_ip", "backend_port", "request_processing_time",
    "backend_processing_time", "response_processing_time", "elb_status_code", "backend_status_code",
    "received_bytes", "sent_bytes", "request_verb", "request_url", "request_proto", "user_agent", "ssl_cipher",
    "ssl_protocol",
};

constexpr std::array<std::string_view, 9> kRfc5424Columns = {
    "facility", "severity", "time", "host", "app", "pid", "msgid", "structured_data", "message",
};

// A vertical tab is an ordinary byte of a field name, as it is everywhere in the log readers.
bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Runs of white space count as one separator, so no empty names arise.
std::vector<std::string> split_whitespace(std::string_view text) {
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_ascii_space(text[i])) ++i;
        std::size_t j = i;
        while (j < text.size() && !is_ascii_space(text[j])) ++j;
        if (j > i) parts.emplace_back(text.substr(i, j - i));
        i = j;
    }
    return parts;
}

// Every single space separates, unlike in split_whitespace: "a  b" has three parts here. An empty
// line has one.
std::size_t single_space_parts(std::string_view line) {
    return static_cast<std::size_t>(std::count(line.begin(), line.end(), ' ')) + 1;
}

// Blank lines and # comments count neither for nor against a format. The blank test must come
// first, since it also catches the empty line, which has no line[0].
bool is_sample_line(std::string_view line) { return !is_blank_log_line(line) && line[0] != '#'; }

// Stricter than parse_syslog_line alone: the line must be tagged, the app must start with an ASCII
// letter, and the host must not look like a log level. This keeps out application logs that put a
// level word after the time.
bool is_syslog_hit(std::string_view line) {
    auto p = parse_syslog_line(line);
    if (!p || !p->tagged) return false;
    std::string_view app = p->app.of(line);
    if (app.empty()) return false;
    char c = app[0];
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return letter && !is_level_like_word(p->host.of(line));
}

// Call this only once f.columns is complete. A name that is not among the columns leaves its index
// empty, which is common for IIS, where the file itself chooses its columns.
void fill_indexes(LogFormat& f) {
    auto idx = [&](std::string_view name) { return f.column_index(name); };
    switch (f.kind) {
        case LogKind::Access:
            f.time_column = idx("time");
            f.method_column = idx("method");
            f.url_column = idx("url");
            f.status_column = idx("status");
            f.bytes_column = idx("bytes");
            f.client_column = idx("client");
            if (auto rt = idx("request_time")) f.duration = {DurationColumn::Kind::Seconds, *rt};
            break;
        case LogKind::Alb:
        case LogKind::Elb:
            f.time_column = idx("time");
            f.method_column = idx("request_verb");
            f.url_column = idx("request_url");
            f.status_column = idx("elb_status_code");
            f.bytes_column = idx("sent_bytes");
            f.client_column = idx("client_ip");
            // Names the first of three adjacent columns whose seconds are added up: the request,
            // target or backend, and response times.
            if (auto rp = idx("request_processing_time")) f.duration = {DurationColumn::Kind::SecondsSum3, *rp};
            break;
        case LogKind::Iis:
            f.time_column = idx("time");
            f.date_column = idx("date");
            f.method_column = idx("cs-method");
            f.url_column = idx("cs-uri-stem");
            f.status_column = idx("sc-status");
            f.bytes_column = idx("sc-bytes");
            f.client_column = idx("c-ip");
            if (auto tt = idx("time-taken")) f.duration = {DurationColumn::Kind::Milliseconds, *tt};
            break;
        case LogKind::Syslog:
        case LogKind::Syslog5424:
            break;
    }
}

// The header may appear several times in one file. Columns are collected from all headers, each
// name once and in order of first sight, while a data line is measured against the latest header
// above it.
std::optional<LogFormat> detect_iis_format(const std::vector<std::string>& lines, std::size_t sample) {
    std::vector<std::string> fields;
    std::size_t header_count = 0;
    std::size_t matching = 0;
    for (const std::string& line : lines) {
        if (line.starts_with("#Fields:")) {
            // Eight is the length of "#Fields:", so only the names are decoded.
            std::string decoded = Encoding{}.decode_to_string(std::string_view(line).substr(8));
            auto names = split_whitespace(decoded);
            // Taken before names are moved out and with repeats included, because it is compared
            // with the number of parts in a data line.
            header_count = names.size();
            for (auto& n : names) {
                if (std::find(fields.begin(), fields.end(), n) == fields.end()) fields.push_back(std::move(n));
            }
            continue;
        }
        if (line.starts_with("#") || is_blank_log_line(line)) continue;
        // Lines before the first header cannot match, as the count is still zero.
        if (header_count != 0 && single_space_parts(line) == header_count) ++matching;
    }
    // At least half of the sample must match: 3 of 6 lines pass, 2 of 5 do not.
    if (fields.empty() || matching == 0 || 2 * matching < sample) return std::nullopt;
    LogFormat f;
    f.kind = LogKind::Iis;
    f.columns = std::move(fields);
    fill_indexes(f);
    return f;
}

// The line is a view into the strings passed to detect_log_format, which must stay unchanged while
// shapes are in use.
struct RememberedShape {
    AccessShape shape;
    std::string_view line;
};

// Accepts a lone dash or digits with exactly one dot, so 0.005 passes while 512 and 1.2.3 do not.
// Requiring the dot keeps whole-number columns from being taken for a request time.
bool is_request_time_value(std::string_view v) {
    if (v == "-") return true;
    std::size_t dots = 0;
    for (char c : v) {
        if (c == '.') {
            ++dots;
        } else if (c < '0' || c > '9') {
            return false;
        }
    }
    return dots == 1;
}

LogFormat build_access_format(const std::vector<RememberedShape>& shapes) {
    std::size_t vhost = 0, combined = 0;
    for (const auto& s : shapes) {
        vhost += s.shape.has_vhost ? 1 : 0;
        combined += s.shape.combined ? 1 : 0;
    }
    LogFormat f;
    f.kind = LogKind::Access;
    // A strict majority is needed, so a tie goes to the layout without a vhost: 2 of 4 lines give
    // 4 > 4, which is false. The next line treats combined the same way.
    f.has_vhost = 2 * vhost > shapes.size();
    f.combined = 2 * combined > shapes.size();
    std::vector<std::string_view> selected;
    std::uint64_t max_extra = 0;
    for (const auto& s : shapes) {
        // Only lines of the chosen layout are measured, since in others the extra tokens start at
        // a different position.
        if (s.shape.has_vhost != f.has_vhost || s.shape.combined != f.combined) continue;
        selected.push_back(s.line);
        max_extra = std::max(max_extra, s.shape.extra);
    }
    const std::size_t extra = static_cast<std::size_t>(std::min<std::uint64_t>(kMaxExtraColumns, max_extra));
    // Counted in tokens, not columns: client, ident, user, time, the request as one token, status
    // and bytes make seven. A vhost adds one, referer and user agent add two. AccessCursor::column
    // relies on the same positions.
    const std::size_t first_extra = 7 + (f.has_vhost ? 1 : 0) + (f.combined ? 2 : 0);
    std::optional<std::size_t> request_time;
    std::vector<LogToken> tokens;
    // Takes the first extra position where each selected line that reaches it holds a time or a
    // dash, and at least one holds a real value. A column of dashes alone is not enough.
    for (std::size_t k = 0; k < extra && !request_time; ++k) {
        bool all_ok = true;
        bool any_value = false;
        for (std::string_view line : selected) {
            // The result needs no check, as detect_log_format kept only lines that had already
            // been split into tokens.
            tokenize_log_line(line, tokens);
            if (tokens.size() <= first_extra + k) continue;
            std::string_view v = tokens[first_extra + k].of(line);
            if (!is_request_time_value(v)) {
                all_ok = false;
                break;
            }
            any_value = any_value || v != "-";
        }
        if (all_ok && any_value) request_time = k;
    }
    if (f.has_vhost) f.columns.emplace_back("vhost");
    // These names must keep this order, which matches the positions in AccessCursor::column, and
    // this spelling, which fill_indexes looks up.
    for (std::string_view c : {"client", "ident", "user", "time", "method", "url", "protocol", "status", "bytes"}) {
        f.columns.emplace_back(c);
    }
    if (f.combined) {
        f.columns.emplace_back("referer");
        f.columns.emplace_back("user_agent");
    }
    // Numbers only the unnamed columns. Three extras with the time in the middle become extra1,
    // request_time, extra2.
    std::size_t counter = 1;
    for (std::size_t k = 0; k < extra; ++k) {
        if (request_time && *request_time == k) {
            f.columns.emplace_back("request_time");
        } else {
            f.columns.push_back(fmt::format("extra{}", counter++));
        }
    }
    fill_indexes(f);
    return f;
}

LogFormat build_balancer_format(LogKind kind, const std::vector<std::string>& lines) {
    LogFormat f;
    f.kind = kind;
    const bool alb = kind == LogKind::Alb;
    const std::size_t names = alb ? kAlbColumns.size() : kElbColumns.size();
    std::size_t longest = 0;
    std::vector<LogToken> tokens;
    for (const std::string& line : lines) {
        if (!is_sample_line(line) || !tokenize_log_line(line, tokens)) continue;
        // Only lines of the winning kind count, so a stray long line of another sort does not add
        // columns.
        if (alb ? is_alb_line(tokens, line) : is_elb_line(tokens, line)) longest = std::max(longest, tokens.size());
    }
    // Token count of a standard line. Two address and port pairs are one token each but two
    // columns, and the request is one token but three columns, which makes four fewer tokens than
    // names: 30 for Alb and 15 for Elb.
    const std::size_t layout = names - 4;
    // The comparison keeps the unsigned subtraction from wrapping when lines are shorter than the
    // layout. An Alb line of 32 tokens gives two extras, within the limit of kMaxExtraColumns.
    const std::size_t extra = std::min(kMaxExtraColumns, longest > layout ? longest - layout : 0);
    if (alb) {
        for (auto c : kAlbColumns) f.columns.emplace_back(c);
    } else {
        for (auto c : kElbColumns) f.columns.emplace_back(c);
    }
    for (std::size_t i = 1; i <= extra; ++i) f.columns.push_back(fmt::format("extra{}", i));
    fill_indexes(f);
    return f;
}

}  // namespace

std::string_view log_kind_display_name(LogKind kind) {
    switch (kind) {
        case LogKind::Access:
            return "nginx / Apache access log";
        case LogKind::Alb:
            return "AWS Application Load Balancer log";
        case LogKind::Elb:
            return "AWS Classic Load Balancer log";
        case LogKind::Iis:
            return "IIS log (W3C)";
        case LogKind::Syslog:
            return "syslog";
        case LogKind::Syslog5424:
            return "syslog (RFC 5424)";
    }
    return "";
}

// Compares exactly, with case, and returns the first match; log_field_value is the place where
// case is ignored.
std::optional<std::size_t> LogFormat::column_index(std::string_view name) const {
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i] == name) return i;
    }
    return std::nullopt;
}

// An empty line is blank too, which callers rely on before they look at the first byte.
bool is_blank_log_line(std::string_view line) {
    for (char c : line) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\f' && c != '\r') return false;
    }
    return true;
}

std::optional<LogFormat> detect_log_format(const std::vector<std::string>& lines) {
    std::size_t sample = 0;
    for (const auto& l : lines) sample += is_sample_line(l) ? 1 : 0;
    if (sample == 0) return std::nullopt;
    // IIS goes first because a header that fits the data lines settles the question without
    // counting the other kinds.
    if (auto iis = detect_iis_format(lines, sample)) return iis;

    std::size_t access = 0, alb = 0, elb = 0, syslog = 0, rfc5424 = 0;
    std::vector<RememberedShape> shapes;
    std::vector<LogToken> tokens;
    for (const std::string& line : lines) {
        if (!is_sample_line(line)) continue;
        // A line that cannot be split into tokens can still count as syslog, so only the three
        // token-based tests are inside.
        if (tokenize_log_line(line, tokens)) {
            if (auto shape = check_access_tokens(tokens, line)) {
                ++access;
                shapes.push_back({*shape, line});
            }
            // One line may count for several kinds; the totals are compared only after the loop.
            alb += is_alb_line(tokens, line) ? 1 : 0;
            elb += is_elb_line(tokens, line) ? 1 : 0;
        }
        syslog += is_syslog_hit(line) ? 1 : 0;
        rfc5424 += parse_rfc5424_line(line) ? 1 : 0;
    }
    LogKind winner = LogKind::Access;
    std::size_t hits = access;
    const std::pair<LogKind, std::size_t> others[] = {
        {LogKind::Alb, alb}, {LogKind::Elb, elb}, {LogKind::Syslog5424, rfc5424}, {LogKind::Syslog, syslog}};
    for (const auto& [kind, count] : others) {
        // Only a strictly higher count replaces the leader, so ties go to the earlier kind: access
        // first, then the order of the list. Lines that pass both syslog tests are thus read as
        // RFC 5424.
        if (count > hits) {
            winner = kind;
            hits = count;
        }
    }
    // The winner must cover at least half of the sample: 5 of 10 lines pass, 4 of 9 do not.
    if (2 * hits < sample || hits == 0) return std::nullopt;
    switch (winner) {
        case LogKind::Access:
            return build_access_format(shapes);
        case LogKind::Alb:
        case LogKind::Elb:
            return build_balancer_format(winner, lines);
        case LogKind::Syslog: {
            LogFormat f;
            f.kind = LogKind::Syslog;
            std::size_t with_pri = 0;
            for (const auto& l : lines) with_pri += is_sample_line(l) && l[0] == '<' ? 1 : 0;
            // Here a strict majority of the sample must start with <, for example 3 of 5. Facility
            // and severity are columns only in that case, and they come before the time.
            f.has_priority = 2 * with_pri > sample;
            if (f.has_priority) {
                f.columns.emplace_back("facility");
                f.columns.emplace_back("severity");
            }
            for (std::string_view c : {"time", "host", "app", "pid", "message"}) f.columns.emplace_back(c);
            return f;
        }
        case LogKind::Syslog5424: {
            LogFormat f;
            f.kind = LogKind::Syslog5424;
            for (auto c : kRfc5424Columns) f.columns.emplace_back(c);
            return f;
        }
        // Cannot win here, as IIS was decided above; the case keeps the switch complete.
        case LogKind::Iis:
            break;
    }
    return std::nullopt;
}

std::expected<std::optional<LogFormat>, IoError> detect_document_log_format(const PieceTree& text) {
    // Finding no format is a success with an empty value. The error side is used only when reading
    // the text fails.
    if (text.encoding().utf16()) return std::optional<LogFormat>();
    std::vector<std::string> lines;
    std::uint64_t taken = 0;
    LineReader reader(text, text.encoding().content_start);
    while (lines.size() < kSampleLines && taken < kSampleBytes) {
        auto line = reader.next_line();
        if (!line) return std::unexpected(line.error());
        if (!*line) break;
        // Copied into strings, because detection keeps views of these lines until the columns are
        // built.
        lines.emplace_back((*line)->bytes);
        // The extra one stands for the line end. The limit is tested before a line is read, so
        // lines are taken whole and the last may go past it.
        taken += (*line)->bytes.size() + 1;
    }
    return detect_log_format(lines);
}

}  // namespace quorvel
