// What one statement of a SQL dump is, read from its first 400 bytes, and where its byte range
// goes: the statements mysqldump, mariadb-dump, pg_dump and the SQLite shell write are
// recognised; anything else is "other".
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "sqldump/scan.h"

namespace quorvel {
namespace {

// These byte tests cover ASCII only and do not depend on the locale, so bytes from 0x80 up are
// neither spaces, letters nor word bytes.
bool sql_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool word_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lower(c);
    return out;
}

// A cursor over the normalized head.
struct SqlWords {
    // A view, not a copy: the head must outlive the cursor.
    std::string_view text;
    std::size_t pos = 0;

    void skip_space() {
        while (pos < text.size() && sql_space(text[pos])) ++pos;
    }
    // Returns the word in upper case, ready to compare with keyword literals. When no word
    // follows, only the spaces have been passed.
    std::optional<std::string> next_word() {
        skip_space();
        std::size_t e = pos;
        while (e < text.size() && word_byte(text[e])) ++e;
        if (e == pos) return std::nullopt;
        std::string w(text.substr(pos, e - pos));
        for (char& c : w) c = upper(c);
        pos = e;
        return w;
    }
    // Whether the word from pos on (after spaces) is the upper-case keyword k, in any case; moves
    // past it when it is. Compared in place: this runs for every statement of a dump.
    bool word_is(std::string_view k, std::size_t from, std::size_t& end) const {
        std::size_t e = from;
        while (e < text.size() && word_byte(text[e])) ++e;
        // Set even when the word does not match, so that find_keyword can jump over it whole.
        end = e;
        // Comparing lengths first keeps TABLES from matching TABLE.
        if (e - from != k.size() || k.empty()) return false;
        for (std::size_t i = 0; i < k.size(); ++i) {
            if (upper(text[from + i]) != k[i]) return false;
        }
        return true;
    }
    // A miss leaves pos untouched, spaces included, so optional keywords can be tried one after
    // another and their results ignored.
    bool accept_keyword(std::string_view k) {
        std::size_t from = pos;
        while (from < text.size() && sql_space(text[from])) ++from;
        std::size_t end = 0;
        if (!word_is(k, from, end)) return false;
        pos = end;
        return true;
    }
    // Moves just past the first whole word equal to k, or to the end of the text if there is none.
    // Quoted stretches are jumped, so a table named `on` is not taken for ON; an unclosed quote
    // swallows the rest.
    bool find_keyword(std::string_view k) {
        while (pos < text.size()) {
            const char c = text[pos];
            if (c == '\'' || c == '"' || c == '`') {
                const std::size_t close = text.find(c, pos + 1);
                pos = close == std::string_view::npos ? text.size() : close + 1;
                continue;
            }
            if (!letter(c)) {
                ++pos;
                continue;
            }
            // At a letter: the word starts here.
            std::size_t end = 0;
            const bool hit = word_is(k, pos, end);
            pos = end;
            if (hit) return true;
        }
        return false;
    }
    // Reads a dotted name and removes its quoting, so that "public"."t" and public.t give the same
    // key, public.t. Returns nothing when no name starts here or when a quote or bracket stays
    // open, as in a head that was cut off.
    std::optional<std::string> read_name() {
        skip_space();
        std::string name;
        // Tells an empty quoted name, which is a name, from no name at all.
        bool any = false;
        for (;;) {
            if (pos >= text.size()) break;
            const char c = text[pos];
            std::string part;
            if (c == '"' || c == '`') {
                std::size_t i = pos + 1;
                bool closed = false;
                while (i < text.size()) {
                    if (text[i] == c) {
                        // A doubled quote stands for one: "a""b" reads as a"b.
                        if (i + 1 < text.size() && text[i + 1] == c) {
                            part.push_back(c);
                            i += 2;
                            continue;
                        }
                        closed = true;
                        break;
                    }
                    part.push_back(text[i++]);
                }
                if (!closed) return std::nullopt;
                pos = i + 1;
            } else if (c == '[') {
                const std::size_t close = text.find(']', pos + 1);
                if (close == std::string_view::npos) return std::nullopt;
                part.assign(text.substr(pos + 1, close - pos - 1));
                pos = close + 1;
            } else {
                std::size_t e = pos;
                // Wider than word_byte: names may hold $ and the bytes of UTF-8 characters.
                while (e < text.size() &&
                       (word_byte(text[e]) || text[e] == '$' || static_cast<unsigned char>(text[e]) >= 0x80)) {
                    ++e;
                }
                if (e == pos) break;
                part.assign(text.substr(pos, e - pos));
                pos = e;
            }
            if (any) name.push_back('.');
            name += part;
            any = true;
            if (pos < text.size() && text[pos] == '.') {
                ++pos;
                continue;
            }
            break;
        }
        if (!any) return std::nullopt;
        return name;
    }
};

using Kind = SqlStatementClass::Kind;
using Classified = SqlStatementClass;

// Without a name the default class is returned, so callers check `kind` before they set further
// fields.
Classified named(Kind kind, std::optional<std::string> name) {
    Classified c;
    if (!name) return c;
    c.kind = kind;
    c.name = std::move(*name);
    return c;
}

std::string normalize_head(std::string_view head) {
    std::string out;
    out.reserve(head.size());
    for (std::size_t i = 0; i < head.size();) {
        if (head[i] != '/' && head[i] != '*') {
            out.push_back(head[i++]);
        } else if (head.size() - i >= 3 && head.compare(i, 3, "/*!") == 0) {
            out.push_back(' ');
            i += 3;
            while (i < head.size() && head[i] >= '0' && head[i] <= '9') ++i;
        } else if (head.compare(i, 2, "*/") == 0) {
            out.push_back(' ');
            i += 2;
        } else {
            out.push_back(head[i++]);
        }
    }
    return out;
}

// Handles what follows CREATE. The modifiers are all optional, and up to three may stand in a row,
// as in GLOBAL TEMPORARY.
Classified classify_create(SqlWords& w) {
    w.accept_keyword("OR");
    w.accept_keyword("REPLACE");
    for (int k = 0; k < 3; ++k) {
        if (!(w.accept_keyword("GLOBAL") || w.accept_keyword("LOCAL") || w.accept_keyword("TEMPORARY") ||
              w.accept_keyword("TEMP") || w.accept_keyword("UNLOGGED") || w.accept_keyword("UNIQUE"))) {
            break;
        }
    }
    // The keyword searches below may run to the end of the text, so each one starts again from
    // here.
    const std::size_t after_modifiers = w.pos;
    const auto word = w.next_word();
    if (word == "TABLE") {
        w.accept_keyword("IF");
        w.accept_keyword("NOT");
        w.accept_keyword("EXISTS");
        Classified c = named(Kind::Table, w.read_name());
        c.creates = c.kind == Kind::Table;
        return c;
    }
    if (word == "INDEX") {
        // An index belongs to the table named after ON; its own name is passed over by the search.
        if (!w.find_keyword("ON")) return {};
        w.accept_keyword("ONLY");
        return named(Kind::Table, w.read_name());
    }
    if (word == "SEQUENCE") {
        w.accept_keyword("IF");
        w.accept_keyword("NOT");
        w.accept_keyword("EXISTS");
        return named(Kind::Sequence, w.read_name());
    }
    w.pos = after_modifiers;
    // A search rather than accept_keyword, because a DEFINER clause may come first. In CREATE
    // DEFINER=`root`@`%` TRIGGER `bi` BEFORE INSERT ON `t`, the trigger's name is read and
    // dropped, and the statement goes to t.
    if (w.find_keyword("TRIGGER")) {
        (void)w.read_name();
        if (w.find_keyword("ON")) return named(Kind::Table, w.read_name());
    }
    w.pos = after_modifiers;
    if (w.find_keyword("VIEW")) return named(Kind::View, w.read_name());
    return {};
}

// `norm` must already be free of conditional comment marks. `groups` is used only to count the
// rows of INSERT and REPLACE; `locks` and `restores_saved` are filled in by classify_sql_head.
Classified classify(std::string_view norm, std::uint64_t groups) {
    SqlWords w{norm, 0};
    const auto first = w.next_word();
    if (!first) {
        std::size_t p = 0;
        while (p < norm.size() && sql_space(norm[p])) ++p;
        Classified c;
        // A head that starts with a backslash is a psql command, not SQL.
        if (p < norm.size() && norm[p] == '\\') c.kind = Kind::Setting;
        return c;
    }
    const std::string& f = *first;
    static constexpr std::string_view kSettings[] = {"SET", "USE", "END", "BEGIN", "START", "COMMIT", "PRAGMA", "ROLLBACK"};
    for (auto s : kSettings) {
        if (f == s) return Classified{Kind::Setting};
    }
    if (f == "UNLOCK") return Classified{Kind::Unlock};
    if (f == "DROP") {
        const auto what = w.next_word();
        // IF EXISTS stands between the object type and its name, so it is passed before any name
        // is read.
        w.accept_keyword("IF");
        w.accept_keyword("EXISTS");
        if (what == "TABLE") return named(Kind::Table, w.read_name());
        if (what == "SEQUENCE") return named(Kind::Sequence, w.read_name());
        if (what == "VIEW") return named(Kind::View, w.read_name());
        return {};
    }
    if (f == "LOCK") {
        w.accept_keyword("TABLES");
        w.accept_keyword("TABLE");
        return named(Kind::Table, w.read_name());
    }
    if (f == "COPY") {
        Classified c = named(Kind::Table, w.read_name());
        // The data lines follow the statement itself, so this flag is what switches the scanner to
        // CopyData. It is set only when the table's name was read.
        c.copy_from_stdin = c.kind == Kind::Table && ascii_lower(norm).find("from stdin") != std::string::npos;
        return c;
    }
    if (f == "ALTER") {
        const auto what = w.next_word();
        if (what == "TABLE") {
            w.accept_keyword("IF");
            w.accept_keyword("EXISTS");
            w.accept_keyword("ONLY");
            Classified c = named(Kind::Table, w.read_name());
            // Marks foreign keys, so that route_sql_statement passes their span on as deferred.
            c.deferred = c.kind == Kind::Table && ascii_lower(norm).find("foreign key") != std::string::npos;
            return c;
        }
        if (what == "SEQUENCE") {
            Classified c = named(Kind::Sequence, w.read_name());
            if (c.kind != Kind::Sequence) return c;
            if (w.find_keyword("OWNED") && w.accept_keyword("BY")) {
                if (auto ref = w.read_name()) {
                    // OWNED BY names a column: public.t.id gives the owner public.t. OWNED BY NONE
                    // has no dot and sets no owner.
                    const std::size_t dot = ref->rfind('.');
                    if (dot != std::string::npos) c.owner = ref->substr(0, dot);
                }
            }
            return c;
        }
        return {};
    }
    if (f == "CREATE") return classify_create(w);
    if (f == "INSERT" || f == "REPLACE") {
        // Passes modifiers such as LOW_PRIORITY IGNORE, and the OR REPLACE or OR IGNORE of SQLite.
        for (int k = 0; k < 3; ++k) {
            if (!(w.accept_keyword("LOW_PRIORITY") || w.accept_keyword("DELAYED") || w.accept_keyword("HIGH_PRIORITY") ||
                  w.accept_keyword("IGNORE") || w.accept_keyword("OR"))) {
                break;
            }
            w.accept_keyword("REPLACE");
            w.accept_keyword("IGNORE");
        }
        w.accept_keyword("INTO");
        Classified c = named(Kind::Table, w.read_name());
        if (c.kind != Kind::Table) return c;
        w.skip_space();
        const std::uint64_t minus = w.pos < norm.size() && norm[w.pos] == '(' ? 1 : 0;  // the column list
        // INSERT INTO t (a, b) VALUES (1, 2), (3, 4) with 3 groups gives 2 rows, as the first
        // group is the column list. The test keeps the subtraction from wrapping when there are no
        // groups.
        c.rows = groups > minus ? groups - minus : 0;
        return c;
    }
    if (f == "SELECT") {
        const std::size_t at = norm.find("setval(");
        if (at != std::string_view::npos) {
            // Skips the 7 bytes of "setval(" to reach the quoted sequence name:
            // setval('public.t_id_seq', 42) goes to public.t_id_seq. If the closing quote lies
            // beyond the head, the rest of the head is the name.
            std::size_t p = at + 7;
            while (p < norm.size() && sql_space(norm[p])) ++p;
            if (p < norm.size() && norm[p] == '\'') {
                const std::size_t close = norm.find('\'', p + 1);
                const std::string name(norm.substr(p + 1, (close == std::string_view::npos ? norm.size() : close) - p - 1));
                if (!name.empty()) return named(Kind::Sequence, name);
            }
        }
        if (norm.find("set_config(") != std::string_view::npos) return Classified{Kind::Setting};
        return {};
    }
    return {};
}

// Whether routing `next` right after `last` does to the lists exactly what routing it again
// with `last`'s class does: same class, no delimiter suffix (which would end the span), and not
// a statement whose routing depends on what came before (UNLOCK takes the lock once) or that
// changes the lexer (COPY).
bool same_run(const SqlScanEvent& last, const SqlScanEvent& next) {
    // `rows` is not compared, because the caller adds it up. Any other class field that routing
    // reads has to be compared here, or merged statements would be routed differently from single
    // ones.
    const SqlStatementClass& a = last.what;
    const SqlStatementClass& b = next.what;
    return last.kind == SqlScanEvent::Kind::Statement && !last.other_delimiter && !next.other_delimiter &&
           a.kind == b.kind && a.kind != Kind::Unlock && !a.copy_from_stdin && !b.copy_from_stdin &&
           a.name == b.name && a.owner == b.owner && a.creates == b.creates && a.locks == b.locks &&
           a.deferred == b.deferred && a.restores_saved == b.restores_saved;
}

}  // namespace

SqlStatementClass classify_sql_head(std::string_view head, std::uint64_t groups) {
    // Most heads hold no conditional comment to take out.
    const bool conditional = head.find("/*!") != std::string_view::npos || head.find("*/") != std::string_view::npos;
    SqlStatementClass c = conditional ? classify(normalize_head(head), groups) : classify(head, groups);
    // Looks at the raw head, so only a statement that itself begins with LOCK sets this, not one
    // inside a conditional comment.
    c.locks = c.kind == Kind::Table && ascii_lower(head.substr(0, 4)) == "lock";
    // Finds settings that put back a saved value, such as SET character_set_client =
    // @saved_cs_client; routing counts them as part of the table's range.
    c.restores_saved = c.kind == Kind::Setting && ascii_lower(head).find("@saved_") != std::string::npos;
    return c;
}

// Ends the open statement at offset `e`; without one it does nothing. While recording, the result
// becomes an event, otherwise it is routed at once.
void classify_sql_statement(SqlDumpScanner& s, std::uint64_t e) {
    if (!s.statement_) return;
    SqlScanEvent ev;
    ev.start = *s.statement_;
    ev.end = e;
    ev.other_delimiter = s.delimiter_ != ";";
    ev.what = classify_sql_head(s.head_, s.groups_);
    s.statement_.reset();
    if (s.recording_) {
        // The lexer needs this state before it reads the next line, so it cannot wait for the
        // event to be routed.
        if (ev.what.copy_from_stdin) s.state_ = SqlScanState::CopyData;
        if (!s.events_.empty() && same_run(s.events_.back(), ev)) {
            // Three INSERTs into one table with 100 rows each leave one event with count 3 and 300
            // rows, from the first start to the last end.
            SqlScanEvent& last = s.events_.back();
            last.end = ev.end;
            last.what.rows += ev.what.rows;
            ++last.count;
        } else {
            s.events_.push_back(std::move(ev));
        }
        return;
    }
    route_sql_statement(s, ev);
}

// Must be called in document order, since each span starts where the one before ended.
void route_sql_statement(SqlDumpScanner& s, const SqlScanEvent& ev) {
    const std::uint64_t start = ev.start;
    const std::uint64_t e = ev.end;
    const SqlStatementClass& c = ev.what;
    // Read before it is overwritten: the span runs from the end of the last statement, so comments
    // and blank lines in between go with this one.
    const std::uint64_t p = s.covered_to_;
    s.covered_to_ = e;
    s.scan_.statements += ev.count;
    const std::string_view suffix = ev.other_delimiter ? kSqlDelimiterSuffix : std::string_view();
    SqlDestination dest;
    bool deferred = false;
    switch (c.kind) {
        case Kind::Setting:
            // Settings ahead of the first routed object are kept apart; later ones follow the last
            // destination and do not change it.
            if (!s.last_destination_) {
                append_merged(s.scan_.settings, {p, e, suffix, false});
            } else {
                s.add_span(*s.last_destination_, p, e, suffix, false);
                if (c.restores_saved) s.table_end_ = e;
            }
            return;
        case Kind::Other:
            if (!s.last_destination_) {
                append_merged(s.scan_.before_tables, {p, e, suffix, false});
                return;
            }
            dest.kind = SqlDestination::Kind::AfterTables;
            break;
        case Kind::Table: {
            const std::size_t index = s.table_for(c.name, start);
            SqlTable& t = s.scan_.tables[index];
            // The first CREATE fixes the position; a DROP TABLE before it does not mark the table
            // as created.
            if (c.creates && !t.created) {
                t.created = true;
                t.position = start;
            }
            t.statements += ev.count;
            t.rows += c.rows;
            if (c.locks) s.lock_table_ = c.name;
            if (c.copy_from_stdin) {
                s.copy_table_ = index;
                s.state_ = SqlScanState::CopyData;
            }
            dest.kind = SqlDestination::Kind::Table;
            dest.table = index;
            deferred = c.deferred;
            break;
        }
        case Kind::Unlock: {
            const auto locked = std::move(s.lock_table_);
            // A moved-from optional still holds a value, so it is reset by hand. Each lock is thus
            // used by one UNLOCK, and a second goes to AfterTables.
            s.lock_table_.reset();
            // A plain lookup, so UNLOCK never adds a table.
            auto it = locked ? s.table_index_.find(*locked) : s.table_index_.end();
            if (it != s.table_index_.end()) {
                dest.kind = SqlDestination::Kind::Table;
                dest.table = it->second;
            } else {
                dest.kind = SqlDestination::Kind::AfterTables;
            }
            break;
        }
        case Kind::Sequence: {
            // Creates the entry at the first mention. A later statement without an owner leaves a
            // known one in place.
            auto& seq = s.sequences_[c.name];
            if (c.owner) seq.owner = c.owner;
            dest.kind = SqlDestination::Kind::Sequence;
            dest.sequence = c.name;
            break;
        }
        case Kind::View:
            s.views_.insert(c.name);
            dest.kind = SqlDestination::Kind::AfterTables;
            break;
    }
    // Reached only by statements that chose a destination; settings that follow will join it.
    s.add_span(dest, p, e, suffix, deferred);
    s.last_destination_ = dest;
    s.table_end_ = e;
}

}  // namespace quorvel
