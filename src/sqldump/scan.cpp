/*
 * Finds the statements of an SQL dump with a state machine fed one line at a time, and collects
 * their byte ranges per table, sequence or other destination. feed_line handles COPY rows and line
 * commands, scan_from lexes the rest, and each completed statement goes to classify_sql_statement.
 * Quotes, comments and statements may span lines, so the state lives in members and lines must
 * arrive in order. A recorder scans a stretch on its own and keeps events, which replay applies to
 * the main scanner once fits has agreed. finish comes last: it settles the trailer, sequences and
 * views and moves the result out.
 */
#include "sqldump/scan.h"

#include <algorithm>
#include <cstring>

namespace quorvel {
namespace {

bool sql_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Folds ASCII letters only; an empty needle is found in any text.
bool contains_nocase(std::string_view hay, std::string_view needle) {
    if (needle.size() > hay.size()) return false;
    for (std::size_t i = 0; i + needle.size() <= hay.size(); ++i) {
        std::size_t k = 0;
        while (k < needle.size() && lower(hay[i + k]) == lower(needle[k])) ++k;
        if (k == needle.size()) return true;
    }
    return false;
}

bool word_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

void sort_by_start(std::vector<StatementSpan>& spans) {
    std::stable_sort(spans.begin(), spans.end(),
                     [](const StatementSpan& a, const StatementSpan& b) { return a.start < b.start; });
}

// Spans at or after the trailer dropped, ends clipped to it, sorted by start.
void clip_and_sort(std::vector<StatementSpan>& spans, std::uint64_t trailer_start) {
    // Dropping comes before clipping, so no clipped span can end before it starts. With the
    // trailer at 900, 950-980 goes and 850-920 becomes 850-900.
    std::erase_if(spans, [&](const StatementSpan& s) { return s.start >= trailer_start; });
    for (auto& s : spans) s.end = std::min(s.end, trailer_start);
    sort_by_start(spans);
}

}  // namespace

std::string_view sql_dialect_label(SqlDialect dialect) {
    switch (dialect) {
        case SqlDialect::MySql: return "MySQL / MariaDB dump";
        case SqlDialect::PostgreSql: return "PostgreSQL dump";
        case SqlDialect::Sqlite: return "SQLite dump";
        default: return "SQL dump";
    }
}

// Counts dump bytes only; delimiter suffixes are not part of the sum.
std::uint64_t SqlTable::bytes() const {
    std::uint64_t total = 0;
    for (const auto& s : spans) total += s.end - s.start;
    return total;
}

SqlDialect sniff_sql_dialect(std::string_view bytes) {
    struct Mark {
        std::string_view text;
        SqlDialect dialect;
    };
    static constexpr Mark kMarks[] = {
        {"mysql dump", SqlDialect::MySql},
        {"mariadb dump", SqlDialect::MySql},
        {"/*!40101", SqlDialect::MySql},
        {"engine=", SqlDialect::MySql},
        {"PostgreSQL database dump", SqlDialect::PostgreSql},
        {"pg_catalog.", SqlDialect::PostgreSql},
        {"PRAGMA foreign_keys", SqlDialect::Sqlite},
        {"BEGIN TRANSACTION;", SqlDialect::Sqlite},
    };
    // The order of the marks decides, not their place in the text: bytes holding both "engine="
    // and "pg_catalog." are taken as MySQL.
    for (const auto& m : kMarks) {
        if (contains_nocase(bytes, m.text)) return m.dialect;
    }
    return SqlDialect::Generic;
}

// Joins a span to the last one when they touch: 10-50 and 50-80 become 10-80. A last span with a
// suffix is never extended, because its suffix has to be written right at its end; the new span's
// suffix moves to the joined end.
void append_merged(std::vector<StatementSpan>& list, const StatementSpan& span) {
    if (!list.empty()) {
        StatementSpan& last = list.back();
        if (last.end == span.start && last.suffix.empty() && last.deferred == span.deferred) {
            last.end = span.end;
            last.suffix = span.suffix;
            return;
        }
    }
    list.push_back(span);
}

SqlDumpScanner::SqlDumpScanner(SqlDialect dialect, bool plain) : plain_(plain) {
    scan_.dialect = dialect;
    mark_special();
}

// The starting state is an assumption about the text before the stretch. It is remembered so that
// fits can compare it with the state the main scanner really reached.
SqlDumpScanner SqlDumpScanner::recorder(SqlDialect dialect, bool plain, bool in_copy) {
    SqlDumpScanner s(dialect, plain);
    s.recording_ = true;
    s.started_in_copy_ = in_copy;
    if (in_copy) s.state_ = SqlScanState::CopyData;
    return s;
}

// Has to run after each change of `delimiter_`, since both the byte set and the choice of lexer
// depend on its first byte. The delimiter must not be empty.
void SqlDumpScanner::mark_special() {
    // "$" opens nothing in MySQL dumps; a repeated "/" fills its place in the set.
    const char dollar = scan_.dialect == SqlDialect::MySql ? '/' : '$';
    const char first = delimiter_.front();
    special_ = sqlbytes::ByteSet({'/', '*', dollar, '-', first});
    // The block lexer takes quotes and parentheses for themselves alone: not when the delimiter
    // begins with one of them.
    blocks_ = !plain_ && std::string_view("'\"`()").find(first) == std::string_view::npos;
}

// The processor is asked at run time, as a build with the AVX2 loop may run on one without it.
// Both loops include the same body and differ only in the two macros, so a change to one macro's
// meaning has to be made in both.
std::size_t SqlDumpScanner::scan_blocks(const char* d, std::size_t i, std::size_t n) {
#if QUORVEL_SQL_AVX2
    if (sqlbytes::ByteSet::has_avx2()) return scan_blocks_avx2(d, i, n);
#endif
    return scan_blocks_any(d, i, n);
}

std::size_t SqlDumpScanner::scan_blocks_any(const char* d, std::size_t i, std::size_t n) {
#define QUORVEL_SCAN_MASKS(p) special_.masks64(p)
#define QUORVEL_SCAN_PARITY(x) prefix_xor(x)
#include "sqldump/scan_blocks.inc"
#undef QUORVEL_SCAN_MASKS
#undef QUORVEL_SCAN_PARITY
}

#if QUORVEL_SQL_AVX2
// The same loop built for AVX2 and the carry-less multiply, so that the masks of a block are
// made in line, without a call per block, and a running parity is one instruction.
#pragma GCC push_options
#pragma GCC target("avx2,pclmul")
namespace {
// Multiplying without carries by all ones makes bit k the XOR of bits 0 to k. With bits 2 and 5
// set, the result has bits 2, 3 and 4 set: from the first mark up to, but not including, the
// second.
inline std::uint64_t running_parity_clmul(std::uint64_t x) {
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(
        _mm_clmulepi64_si128(_mm_set_epi64x(0, static_cast<long long>(x)), _mm_set1_epi8(static_cast<char>(0xFF)), 0)));
}
}  // namespace

// Call only after `has_avx2()` has said yes; the instructions do not exist on other processors.
std::size_t SqlDumpScanner::scan_blocks_avx2(const char* d, std::size_t i, std::size_t n) {
#define QUORVEL_SCAN_MASKS(p) special_.masks64_avx2(p)
#define QUORVEL_SCAN_PARITY(x) running_parity_clmul(x)
#include "sqldump/scan_blocks.inc"
#undef QUORVEL_SCAN_MASKS
#undef QUORVEL_SCAN_PARITY
}
#pragma GCC pop_options
#endif

// True when this scanner stands where the recorder assumed it would: same state, no open
// statement, the ";" delimiter and no open conditional comment. Must hold before replay, whose
// events would otherwise describe a different reading of the text.
bool SqlDumpScanner::fits(const SqlDumpScanner& r) const {
    const SqlScanState start = r.started_in_copy_ ? SqlScanState::CopyData : SqlScanState::Code;
    return state_ == start && !statement_ && delimiter_ == ";" && !in_conditional_comment_;
}

// Gives the table everything from `covered_to_` to the end of the COPY data, and moves
// `table_end_` so that finish cannot count these bytes as trailer. Without a table the rows belong
// to nothing and only the state is reset.
void SqlDumpScanner::end_copy(std::uint64_t end) {
    if (copy_table_) {
        add_span({SqlDestination::Kind::Table, *copy_table_, {}}, covered_to_, end, {}, false);
        covered_to_ = end;
        table_end_ = end;
    }
    copy_table_.reset();
    state_ = SqlScanState::Code;
}

// Applies the recorded events in order, then continues from the lexer state the recorder ended in.
// The recorder is consumed.
void SqlDumpScanner::replay(SqlDumpScanner&& r) {
    for (const SqlScanEvent& e : r.events_) {
        switch (e.kind) {
            case SqlScanEvent::Kind::Statement: route_sql_statement(*this, e); break;
            case SqlScanEvent::Kind::CopyRows:
                // For this kind `end` holds a number of rows, not an offset.
                if (copy_table_) scan_.tables[*copy_table_].rows += e.end;
                break;
            case SqlScanEvent::Kind::CopyEnd: end_copy(e.end); break;
        }
    }
    // Taken over after the events, because end_copy sets `state_` itself and the recorder's final
    // state has to win.
    statement_ = r.statement_;
    dollar_tag_ = std::move(r.dollar_tag_);
    delimiter_ = std::move(r.delimiter_);
    head_ = std::move(r.head_);
    groups_ = r.groups_;
    depth_ = r.depth_;
    in_conditional_comment_ = r.in_conditional_comment_;
    state_ = r.state_;
    mark_special();
}

// Merging looks at the last span of the list only, so touching statements join up only when they
// arrive in dump order.
void SqlDumpScanner::add_span(const SqlDestination& d, std::uint64_t start, std::uint64_t end, std::string_view suffix,
                              bool deferred) {
    const StatementSpan span{start, end, suffix, deferred};
    switch (d.kind) {
        case SqlDestination::Kind::Table: append_merged(scan_.tables[d.table].spans, span); break;
        case SqlDestination::Kind::Sequence: append_merged(sequences_[d.sequence].spans, span); break;
        case SqlDestination::Kind::AfterTables: append_merged(scan_.after_tables, span); break;
    }
}

// Returns an index, since adding a table may move the others in memory. `position` counts only at
// the first mention of a name; later calls leave it alone.
std::size_t SqlDumpScanner::table_for(const std::string& name, std::uint64_t position) {
    auto it = table_index_.find(name);
    if (it != table_index_.end()) return it->second;
    SqlTable t;
    t.name = name;
    t.position = position;
    scan_.tables.push_back(std::move(t));
    table_index_.emplace(name, scan_.tables.size() - 1);
    return scan_.tables.size() - 1;
}

// Takes a line without its line feed, and `offset` is where it starts in the whole text.
void SqlDumpScanner::feed_line(std::uint64_t offset, std::string_view line) {
    // COPY rows are data: they are not lexed, so a quote or semicolon in a row cannot open a
    // string or end a statement.
    if (state_ == SqlScanState::CopyData) {
        if (recording_) {
            if (line == "\\.") {
                // The end marker is two bytes long, so the data ends at `offset + 2`, before the
                // line feed.
                events_.push_back({SqlScanEvent::Kind::CopyEnd, 0, offset + 2, false, {}});
                state_ = SqlScanState::Code;
            } else if (!events_.empty() && events_.back().kind == SqlScanEvent::Kind::CopyRows) {
                // Consecutive rows share one event: three rows and the end marker make two events,
                // CopyRows with 3 and CopyEnd.
                ++events_.back().end;
            } else {
                events_.push_back({SqlScanEvent::Kind::CopyRows, 0, 1, false, {}});
            }
        } else if (line == "\\.") {
            end_copy(offset + 2);
        } else if (copy_table_) {
            ++scan_.tables[*copy_table_].rows;
        }
        return;
    }
    // Line commands are looked for only between statements; inside one, a line starting with a
    // backslash or "delimiter" is ordinary text.
    if (state_ == SqlScanState::Code && !statement_) {
        if (line.empty()) return;
        std::size_t p = 0;
        while (p < line.size() && sql_space(line[p])) ++p;
        if (p == line.size()) return;
        // A backslash command such as \connect has no delimiter, so the whole line is the
        // statement, leading blanks included.
        if (line[p] == '\\') {
            statement_ = offset;
            head_.assign(line.substr(p, kSqlHeadLimit));
            classify_sql_statement(*this, offset + line.size());
            return;
        }
        // "DELIMITER ;;" sets the delimiter to ";;". The line opens no statement, and one that
        // names no delimiter leaves the current one in force.
        if (line.size() - p >= 10) {
            bool keyword = true;
            static constexpr std::string_view kDelimiter = "delimiter ";
            for (std::size_t k = 0; k < 10 && keyword; ++k) keyword = lower(line[p + k]) == kDelimiter[k];
            if (keyword) {
                std::string_view d = line.substr(p + 10);
                while (!d.empty() && sql_space(d.front())) d.remove_prefix(1);
                while (!d.empty() && sql_space(d.back())) d.remove_suffix(1);
                if (!d.empty()) {
                    delimiter_.assign(d);
                    mark_special();
                }
                return;
            }
        }
    } else if (statement_ && head_.size() < kSqlHeadLimit) {
        // The space stands for the line break, so "CREATE TABLE" followed by "users (" reads as
        // "CREATE TABLE users (". The head never grows past `kSqlHeadLimit`, however long the
        // statement is.
        head_.push_back(' ');
        head_.append(line.substr(0, kSqlHeadLimit - std::min(head_.size(), kSqlHeadLimit)));
    }
    scan_from(offset, line, 0);
}

// Lexes `line` from index `i`. Reaching the end of the line changes no state, so an open string,
// comment or statement goes on with the next line.
void SqlDumpScanner::scan_from(std::uint64_t offset, std::string_view line, std::size_t i) {
    const std::size_t n = line.size();
    const char* d = line.data();
    while (i < n) {
        // The block lexer needs an open statement, because the start and head are recorded only in
        // the Code case below. The comparison relies on the order of the enum: moving Backquoted
        // changes which states get here.
        if (blocks_ && statement_ && state_ <= SqlScanState::Backquoted) {
            i = scan_blocks(d, i, n);
            if (i >= n) return;
        }
        switch (state_) {
            case SqlScanState::Code: {
                const char c = d[i];
                if (sql_space(c)) {
                    ++i;
                    continue;
                }
                if (c == '/' && i + 1 < n && d[i + 1] == '*' && !(i + 2 < n && d[i + 2] == '!')) {
                    state_ = SqlScanState::BlockComment;
                    i += 2;
                    continue;
                }
                // The rest of the line is a comment; an open statement continues on the next line.
                if (c == '-' && i + 1 < n && d[i + 1] == '-') return;
                // The first byte that is neither blank nor comment starts the statement, so
                // comments ahead of it stay outside its range.
                if (!statement_) {
                    statement_ = offset + i;
                    head_.assign(line.substr(i, kSqlHeadLimit));
                    groups_ = 0;
                    depth_ = 0;
                }
                if (!special_.contains(c)) {
                    // A run of bytes that neither change the state nor start the delimiter.
                    i = plain_ ? special_.find_scalar(d, i + 1, n) : special_.find(d, i + 1, n);
                    continue;
                }
                // Set when a case has already moved `i` past its token; the delimiter test must
                // not then look at the old byte.
                bool moved = false;
                switch (c) {
                    case '\'': state_ = SqlScanState::SingleQuoted; break;
                    case '"': state_ = SqlScanState::DoubleQuoted; break;
                    case '`': state_ = SqlScanState::Backquoted; break;
                    case '(':
                        // Counts outermost parentheses only: "(1,f(2)),(3)" gives 2 groups, as the
                        // one after f opens at depth 1.
                        if (depth_ == 0) ++groups_;
                        ++depth_;
                        break;
                    case ')': --depth_; break;
                    case '/':
                        if (i + 1 < n && d[i + 1] == '*') {
                            in_conditional_comment_ = true;
                            i += 3;
                            moved = true;
                        }
                        break;
                    case '*':
                        if (in_conditional_comment_ && i + 1 < n && d[i + 1] == '/') {
                            in_conditional_comment_ = false;
                            i += 2;
                            moved = true;
                        }
                        break;
                    case '$':
                        if (scan_.dialect != SqlDialect::MySql) {
                            std::size_t j = i + 1;
                            while (j < n && word_byte(d[j])) ++j;
                            // Accepts "$$" and "$body$" but not "$1$", because a tag cannot begin
                            // with a digit. The tag is kept with both dollar signs, ready to be
                            // searched for as the closing mark.
                            if (j < n && d[j] == '$' && (j == i + 1 || !(d[i + 1] >= '0' && d[i + 1] <= '9'))) {
                                dollar_tag_.assign(line.substr(i, j + 1 - i));
                                state_ = SqlScanState::DollarQuoted;
                                i = j + 1;
                                moved = true;
                            }
                        }
                        break;
                    default: break;
                }
                if (moved) continue;
                // Tested after the switch so that a delimiter beginning with a special byte, such
                // as "//", is still recognised. The end handed on lies just past the delimiter.
                if (c == delimiter_[0] && n - i >= delimiter_.size() &&
                    (delimiter_.size() == 1 || line.compare(i, delimiter_.size(), delimiter_) == 0)) {
                    i += delimiter_.size();
                    classify_sql_statement(*this, offset + i);
                    // Classifying a COPY statement can switch to its data, which starts on the
                    // next line; nothing more of this line is lexed.
                    if (state_ == SqlScanState::CopyData) return;
                    continue;
                }
                ++i;
                continue;
            }
            case SqlScanState::SingleQuoted:
            case SqlScanState::DoubleQuoted:
            case SqlScanState::Backquoted: {
                const char q = state_ == SqlScanState::SingleQuoted ? '\'' : state_ == SqlScanState::DoubleQuoted ? '"' : '`';
                // Backslash escapes count only in MySQL strings. In other dialects 'C:\' is a
                // complete string, and treating the backslash as an escape would run past its end.
                const bool backslash = scan_.dialect == SqlDialect::MySql && state_ != SqlScanState::Backquoted;
                // Escaped and doubled quotes are passed inside this loop; the state changes only
                // when the text closes.
                for (;;) {
                    std::size_t j = i;
                    if (backslash) {
                        j = plain_ ? sqlbytes::find_either_scalar(d, i, n, q, '\\')
                                   : sqlbytes::find_either(d, i, n, q, '\\');
                    } else {
                        const void* p = std::memchr(d + i, q, n - i);
                        j = p ? static_cast<std::size_t>(static_cast<const char*>(p) - d) : n;
                    }
                    if (j >= n) return;
                    // An escape and a doubled quote both take two bytes. In 'it''s' the quote at 3
                    // is followed by another, so the search resumes at 5 and the quote at 6 closes
                    // the text.
                    if (d[j] == '\\' || (j + 1 < n && d[j + 1] == q)) {
                        i = j + 2;
                        if (i >= n) return;
                        continue;
                    }
                    state_ = SqlScanState::Code;
                    i = j + 1;
                    break;
                }
                continue;
            }
            case SqlScanState::BlockComment: {
                const std::size_t j = line.find("*/", i);
                if (j == std::string_view::npos) return;
                state_ = SqlScanState::Code;
                i = j + 2;
                continue;
            }
            case SqlScanState::DollarQuoted: {
                // Nothing but the same tag ends the text, so semicolons and quotes in a function
                // body are passed over.
                const std::size_t j = line.find(dollar_tag_, i);
                if (j == std::string_view::npos) return;
                state_ = SqlScanState::Code;
                i = j + dollar_tag_.size();
                continue;
            }
            case SqlScanState::CopyData: return;
        }
    }
}

// A copy of the lists as they stand: sequences and views are not yet folded in, the spans are not
// clipped and no trailer is set. The scan can go on afterwards.
SqlDumpScan SqlDumpScanner::provisional() const {
    SqlDumpScan s;
    s.tables = scan_.tables;
    s.settings = scan_.settings;
    s.before_tables = scan_.before_tables;
    s.after_tables = scan_.after_tables;
    s.statements = scan_.statements;
    s.dialect = scan_.dialect;
    return s;
}

// Call once, after the last line, with the length of the text; the result is moved out of the
// scanner. The steps depend on their order: the trailer comes from the last statement, and
// clipping needs both the trailer and the final lists.
SqlDumpScan SqlDumpScanner::finish(std::uint64_t length) {
    // A last statement without a delimiter runs to the end of the text.
    if (statement_) classify_sql_statement(*this, length);
    scan_.trailer_end = length;
    if (!last_destination_) {
        scan_.trailer_start = length;
    } else {
        // The trailer starts after the furthest table, setting or leading statement. With
        // `table_end_` at 900, a setting ending at 950 and a length of 1000, it is 950-1000.
        std::uint64_t t = table_end_;
        for (const auto& s : scan_.settings) t = std::max(t, s.end);
        for (const auto& s : scan_.before_tables) t = std::max(t, s.end);
        scan_.trailer_start = t;
    }
    // pg_dump changes a sequence's owner with ALTER TABLE: a "table" that is never created and
    // has no rows but is a sequence of the dump is that sequence, and travels with it.
    if (!sequences_.empty()) {
        std::vector<SqlTable> kept;
        for (auto& t : scan_.tables) {
            auto seq = sequences_.find(t.name);
            if (!t.created && t.rows == 0 && seq != sequences_.end()) {
                for (const auto& span : t.spans) seq->second.spans.push_back(span);
                sort_by_start(seq->second.spans);
            } else {
                kept.push_back(std::move(t));
            }
        }
        scan_.tables = std::move(kept);
        // Removing tables shifts the indexes of those behind them, and the owner lookup below
        // needs the new ones.
        table_index_.clear();
        for (std::size_t i = 0; i < scan_.tables.size(); ++i) table_index_.emplace(scan_.tables[i].name, i);
    }
    // Sequences are handled by the start of their first statement, not in map order; one without
    // spans counts as 0.
    std::vector<std::pair<std::uint64_t, std::string>> order;
    for (const auto& [name, seq] : sequences_) order.emplace_back(seq.spans.empty() ? 0 : seq.spans.front().start, name);
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [start, name] : order) {
        const SqlSequence& seq = sequences_[name];
        std::vector<StatementSpan>* target = &scan_.after_tables;
        // A sequence owned by a known table joins that table's spans, so that extracting the table
        // brings it along. Without such an owner its statements go after the tables.
        if (seq.owner) {
            auto it = table_index_.find(*seq.owner);
            if (it != table_index_.end()) target = &scan_.tables[it->second].spans;
        }
        for (const auto& s : seq.spans) target->push_back(s);
    }
    if (!views_.empty()) {
        std::vector<SqlTable> kept;
        for (auto& t : scan_.tables) {
            // A name that was never created as a table, has no rows and is a known view only
            // looked like a table; its statements move after the tables.
            if (!t.created && t.rows == 0 && views_.contains(t.name)) {
                for (const auto& s : t.spans) scan_.after_tables.push_back(s);
            } else {
                kept.push_back(std::move(t));
            }
        }
        scan_.tables = std::move(kept);
    }
    // Clipped last, when spans have stopped moving between lists, so that no byte is in both a
    // table and the trailer and gets copied twice. Settings and leading statements need no
    // clipping, since the trailer never starts before their ends.
    for (auto& t : scan_.tables) clip_and_sort(t.spans, scan_.trailer_start);
    clip_and_sort(scan_.after_tables, scan_.trailer_start);
    return std::move(scan_);
}

}  // namespace quorvel
