// The fast ways of scanning a SQL dump against the plain algorithm: the byte searches against
// their byte-by-byte forms, and whole scans of generated dumps of every dialect (escaped quotes
// and semicolons in strings, COPY blocks, dollar quotes, DELIMITER blocks, comments, CRLF, lines
// longer than the piece limit, stretch borders inside strings) over every path and source.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "json/json_text.h"
#include "sqldump/byte_search.h"
#include "sqldump/scan_paths.h"

namespace quorvel {
namespace {

using test::expect_sql_paths_agree;

std::string random_bytes(std::mt19937& rng, std::size_t n, std::string_view alphabet) {
    std::string s(n, ' ');
    for (char& c : s) c = alphabet[rng() % alphabet.size()];
    return s;
}

TEST(SqlByteSearch, AgreesWithByteByByte) {
    std::mt19937 rng(7);
    const sqlbytes::ByteSet set({'/', '*', '$', '-', ';'});
    for (int round = 0; round < 400; ++round) {
        const std::string s = random_bytes(rng, 1 + rng() % 200, "ab ;'\"`()\\/*$-x\n");
        const std::size_t i = rng() % s.size();
        EXPECT_EQ(sqlbytes::find_either(s.data(), i, s.size(), '\'', '\\'),
                  sqlbytes::find_either_scalar(s.data(), i, s.size(), '\'', '\\'));
        EXPECT_EQ(set.find(s.data(), i, s.size()), set.find_scalar(s.data(), i, s.size()));
    }
    for (int round = 0; round < 400; ++round) {
        const std::string s = random_bytes(rng, 64, "ab'\"`()\\\\\\/*$-;");
        const auto m = set.masks64(s.data());
        std::uint64_t want_set = 0, want_other = 0, want_single = 0, want_backslash = 0, want_paren = 0, want_open = 0;
        for (int k = 0; k < 64; ++k) {
            const std::uint64_t bit = std::uint64_t{1} << k;
            const char c = s[k];
            if (set.contains(c)) want_set |= bit;
            if (set.contains(c) && c != '\'' && c != '(' && c != ')') want_other |= bit;
            if (c == '\'') want_single |= bit;
            if (c == '\\') want_backslash |= bit;
            if (c == '(' || c == ')') want_paren |= bit;
            if (c == '(') want_open |= bit;
        }
        EXPECT_EQ(m.set(), want_set);
        EXPECT_EQ(m.other, want_other);
        EXPECT_EQ(m.single, want_single);
        EXPECT_EQ(m.backslash, want_backslash);
        EXPECT_EQ(m.paren, want_paren);
        EXPECT_EQ(m.open, want_open);
#if QUORVEL_SQL_AVX2
        if (sqlbytes::ByteSet::has_avx2()) {
            const auto wide = set.masks64_avx2(s.data());
            EXPECT_EQ(wide.other, m.other);
            EXPECT_EQ(wide.single, m.single);
            EXPECT_EQ(wide.backslash, m.backslash);
            EXPECT_EQ(wide.paren, m.paren);
            EXPECT_EQ(wide.open, m.open);
        }
#endif
        const auto q = sqlbytes::ByteSet::quotes64(s.data());
        for (int k = 0; k < 64; ++k) {
            EXPECT_EQ((q.dbl >> k) & 1, s[k] == '"' ? 1u : 0u);
            EXPECT_EQ((q.back >> k) & 1, s[k] == '`' ? 1u : 0u);
        }
    }
}

TEST(SqlByteSearch, EscapesOverBlockSeams) {
    // Backslash runs of every length, across two blocks: a byte is escaped when the backslashes
    // right before it, counted from the start of their run, are odd in number.
    std::mt19937 rng(11);
    for (int round = 0; round < 2000; ++round) {
        const std::string s = random_bytes(rng, 128, round % 2 ? "\\\\\\x" : "\\x");
        std::vector<bool> want(128, false);
        for (std::size_t k = 0; k < s.size(); ++k) {
            if (s[k] == '\\' && !want[k] && k + 1 < s.size()) want[k + 1] = true;
        }
        std::uint64_t carry = 0;
        for (int block = 0; block < 2; ++block) {
            std::uint64_t backslash = 0;
            for (int k = 0; k < 64; ++k) {
                if (s[64 * block + k] == '\\') backslash |= std::uint64_t{1} << k;
            }
            const std::uint64_t got = sqlbytes::escaped_bytes(backslash, carry);
            for (int k = 0; k < 64; ++k) {
                ASSERT_EQ(((got >> k) & 1) != 0, want[64 * block + k]) << s << " at " << 64 * block + k;
            }
        }
    }
}

// Random dumps in the manner of each dumper, with the awkward bytes the lexer must get right.
class DumpMaker {
public:
    explicit DumpMaker(unsigned seed) : rng_(seed) {}

    std::string mysql() {
        std::string d = "-- MySQL dump 10.13  Distrib 10.11\n/*!40101 SET NAMES utf8mb4 */;\n";
        d += "/*!40014 SET @OLD_FOREIGN_KEY_CHECKS=@@FOREIGN_KEY_CHECKS, FOREIGN_KEY_CHECKS=0 */;\n";
        const int tables = 2 + pick(4);
        for (int t = 0; t < tables; ++t) {
            const std::string n = "`t" + std::to_string(t) + "`";
            d += "\n--\n-- Table structure for table " + n + "\n--\n\n";
            d += "DROP TABLE IF EXISTS " + n + ";\n/*!40101 SET @saved_cs_client     = @@character_set_client */;\n";
            d += "CREATE TABLE " + n + " (\n  `id` int NOT NULL,\n  `s` text COMMENT 'a (b); c',\n" +
                 "  PRIMARY KEY (`id`)\n) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;\n";
            d += "/*!40101 SET character_set_client = @saved_cs_client */;\n";
            d += "LOCK TABLES " + n + " WRITE;\n/*!40000 ALTER TABLE " + n + " DISABLE KEYS */;\n";
            const int inserts = 1 + pick(6);
            for (int k = 0; k < inserts; ++k) {
                d += "INSERT INTO " + n + (pick(4) == 0 ? " (`id`,`s`)" : "") + " VALUES ";
                const int rows = 1 + pick(pick(5) == 0 ? 120 : 12);
                for (int r = 0; r < rows; ++r) {
                    if (r) d += pick(8) == 0 ? ",\n" : ",";
                    // Now and then a value with parentheses of its own.
                    const std::string value = pick(6) == 0 ? "COALESCE(NULL,(1),'(')" : pick(3) ? "NULL" : "1.5";
                    d += "(" + std::to_string(r) + ",'" + mysql_text() + "'," + value + ")";
                }
                d += ";\n";
            }
            d += "/*!40000 ALTER TABLE " + n + " ENABLE KEYS */;\nUNLOCK TABLES;\n";
            if (pick(2) == 0) {
                d += "DELIMITER ;;\n/*!50003 CREATE*/ /*!50017 DEFINER=`root`@`localhost`*/ /*!50003 TRIGGER `tr" +
                     std::to_string(t) + "` BEFORE INSERT ON " + n +
                     " FOR EACH ROW BEGIN\n  SET @a = ';';\n  IF NEW.id > 0 THEN SET @b = 1; END IF;\nEND */;;\nDELIMITER ;\n";
            }
            if (pick(3) == 0) d += "/* a comment ; with 'a quote\n   over lines */\n";
            if (pick(3) == 0) d += "-- a line comment; 'quote\n";
        }
        d += "DROP TABLE IF EXISTS `v`;\n/*!50001 CREATE VIEW `v` AS select 1 AS `n` */;\n";
        d += "/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;\n\n-- Dump completed on 2024-01-01\n";
        return d;
    }

    std::string postgres() {
        std::string d = "--\n-- PostgreSQL database dump\n--\n\nSET statement_timeout = 0;\n";
        d += "SELECT pg_catalog.set_config('search_path', '', false);\n";
        d += "CREATE FUNCTION public.f() RETURNS trigger LANGUAGE plpgsql AS $fn$\nBEGIN\n  RAISE NOTICE 'x;';\n"
             "  RETURN NEW; -- $$ inside\nEND;\n$fn$;\n";
        const int tables = 2 + pick(3);
        for (int t = 0; t < tables; ++t) {
            const std::string n = "public.t" + std::to_string(t);
            d += "CREATE TABLE " + n + " (\n    id integer NOT NULL,\n    \"Name\" text DEFAULT 'a;b'\n);\n";
            d += "CREATE SEQUENCE " + n + "_id_seq\n    START WITH 1\n    CACHE 1;\n";
            d += "ALTER SEQUENCE " + n + "_id_seq OWNED BY " + n + ".id;\n";
            if (pick(2) == 0) {
                d += "COPY " + n + " (id, \"Name\") FROM stdin;\n";
                const int rows = pick(pick(4) == 0 ? 200 : 10);
                for (int r = 0; r < rows; ++r) d += std::to_string(r) + "\t" + copy_text() + "\n";
                d += "\\.\n";
            } else {
                d += "INSERT INTO " + n + " VALUES (1, 'it''s; \\'), (2, $q$a'b;$q$), (3, E'x');\n";
            }
            d += "SELECT pg_catalog.setval('" + n + "_id_seq', 3, true);\n";
            if (t > 0) {
                d += "ALTER TABLE ONLY " + n + "\n    ADD CONSTRAINT fk" + std::to_string(t) +
                     " FOREIGN KEY (id) REFERENCES public.t0(id);\n";
            }
        }
        d += "\\unrestrict abc\n\n--\n-- PostgreSQL database dump complete\n--\n";
        return d;
    }

    std::string sqlite() {
        std::string d = "PRAGMA foreign_keys=OFF;\nBEGIN TRANSACTION;\n";
        const int tables = 1 + pick(4);
        for (int t = 0; t < tables; ++t) {
            const std::string n = "t" + std::to_string(t);
            d += "CREATE TABLE " + n + "(id INTEGER PRIMARY KEY, s TEXT, \"q\"\"x\" BLOB);\n";
            const int rows = pick(40);
            for (int r = 0; r < rows; ++r) {
                d += "INSERT INTO " + n + " VALUES(" + std::to_string(r) + ",'" + sqlite_text() + "',X'00ff');" +
                     (pick(5) == 0 ? " " : "\n");
            }
            d += "CREATE INDEX i" + std::to_string(t) + " ON " + n + "(s);\n";
        }
        d += "COMMIT;\n";
        return d;
    }

    // Text of no known dumper: statements across lines, unterminated text at the end.
    std::string generic() {
        std::string d;
        const int n = 5 + pick(20);
        for (int k = 0; k < n; ++k) {
            switch (pick(6)) {
                case 0: d += "CREATE TABLE g" + std::to_string(k) + " (a int,\n b text);\n"; break;
                case 1: d += "INSERT INTO g" + std::to_string(pick(k + 1)) + "\nVALUES\n(1, 'two\nlines'),\n(2, \"x\");\n"; break;
                case 2: d += "  /* open */ SELECT 1; SELECT 2;\n"; break;
                case 3: d += "UPDATE g0 SET a = $$ $1 $$ WHERE b = 'it''s';\n"; break;
                case 4: d += "\n\n   \n"; break;
                default: d += "-- " + random_bytes(rng_, pick(30), "ab ;'\"(") + "\n"; break;
            }
        }
        if (pick(2) == 0) d += pick(2) ? "INSERT INTO g0 VALUES ('never closed;\n more\n" : "/* never closed;\n";
        return d;
    }

private:
    int pick(int n) { return n <= 1 ? 0 : static_cast<int>(rng_() % static_cast<unsigned>(n)); }

    std::string mysql_text() {
        static constexpr std::string_view kParts[] = {
            "name", " ", "\\'", "\\\\", "''", ";", "(", ")", "\\\"", "\"", "`", "--", "/*", "*/",
            "$$",   "\\n", "\xc3\xa9", "\\\\\\'", "x\\\\", "';'", ",", "0x1F"};
        std::string s;
        const int n = pick(pick(6) == 0 ? 40 : 8);
        for (int k = 0; k < n; ++k) s += kParts[pick(std::size(kParts))];
        return s;
    }

    std::string copy_text() {
        static constexpr std::string_view kParts[] = {"ann", "\\t", "\\\\", "'", "\"", ";", "$$", "\\.x", "(", "/*"};
        if (pick(10) == 0) return "";
        std::string s;
        const int n = pick(6);
        for (int k = 0; k < n; ++k) s += kParts[pick(std::size(kParts))];
        return s;
    }

    std::string sqlite_text() {
        static constexpr std::string_view kParts[] = {"a", "''", ";", "(", "\\", "\"", "--", "\n", " "};
        std::string s;
        const int n = pick(8);
        for (int k = 0; k < n; ++k) s += kParts[pick(std::size(kParts))];
        return s;
    }

    std::mt19937 rng_;
};

std::string with_crlf(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

TEST(SqlScanPaths, GeneratedDumpsOfEveryDialect) {
    struct Kind {
        const char* name;
        std::string (DumpMaker::*make)();
    };
    const Kind kinds[] = {{"mysql", &DumpMaker::mysql},
                          {"postgres", &DumpMaker::postgres},
                          {"sqlite", &DumpMaker::sqlite},
                          {"generic", &DumpMaker::generic}};
    LineWalkSizes short_pieces;
    short_pieces.max_line = 150;
    short_pieces.window = 61;
    for (const Kind& kind : kinds) {
        for (unsigned seed = 0; seed < 6; ++seed) {
            DumpMaker maker(seed * 31 + 5);
            std::string dump = (maker.*kind.make)();
            if (seed % 3 == 2) dump = with_crlf(dump);
            SCOPED_TRACE(std::string(kind.name) + " seed " + std::to_string(seed) + (seed % 3 == 2 ? " crlf" : ""));
            if (std::string_view(kind.name) != "generic") {
                EXPECT_FALSE(test::plain_sql_scan(test::add_text(dump)).tables.empty());
            }
            expect_sql_paths_agree(dump);
            // Lines longer than the piece limit arrive in pieces, on every path alike.
            if (seed < 2) expect_sql_paths_agree(test::add_text(dump), short_pieces);
        }
    }
}

TEST(SqlScanPaths, HandWrittenEdges) {
    const std::string_view cases[] = {
        // A backslash at the end of a line inside text does not escape the line break.
        "-- MySQL dump\nINSERT INTO t VALUES ('a\\\n'),('b');\nINSERT INTO t VALUES (1);\n",
        // A backslash in code before a quote is an ordinary byte.
        "-- MySQL dump\nINSERT INTO t VALUES (1)\\'x;'; INSERT INTO t VALUES (2);\n",
        // Doubled quotes on a 64-byte block seam.
        "-- MySQL dump\nINSERT INTO t VALUES ('aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa'''),(2),(3);\n",
        // A delimiter that begins with a quote or a parenthesis.
        "DELIMITER ''\nCREATE TABLE q (a int)''\nDELIMITER ((\nINSERT INTO q VALUES (1),(2)((\nDELIMITER ;\n",
        // Conditional comments holding the delimiter; a block comment left open in a statement.
        "/*!40101 SET x=1; */;\nCREATE TABLE c (a int /* open\n; */);\nINSERT INTO c VALUES (1) /* never closed;\n",
        // Runs of statements of one class: an UNLOCK takes the lock only once; a suffix ends a run.
        "LOCK TABLES `a` WRITE;\nINSERT INTO `a` VALUES (1);\nUNLOCK TABLES;\nUNLOCK TABLES;\nSET @x = 1;\nSET @y = 2;\n"
        "DELIMITER ;;\nINSERT INTO `a` VALUES (2);;\nINSERT INTO `a` VALUES (3);;\nDELIMITER ;\n",
        // A COPY block without its end line.
        "-- PostgreSQL database dump\nCOPY public.a (x) FROM stdin;\n1\n2\n\\.x\n",
        // Dollar tags: digits are no tag, an unclosed one is an ordinary byte.
        "-- PostgreSQL database dump\nSELECT $1, $a;\nCREATE TABLE d (x text DEFAULT $t$;$t$);\n",
    };
    // Lines with tabs outside COPY data: a stretch that begins at one is no COPY stretch.
    std::string tabs = "-- PostgreSQL database dump\n";
    for (int k = 0; k < 40; ++k) {
        tabs += "CREATE TABLE t" + std::to_string(k) + " (\n\ta int,\n\tb text\n);\nINSERT INTO t VALUES\t(1,'x\ty');\n";
        tabs += "COPY public.c (a) FROM stdin;\n1\tx\n2\ty\n\\.\n";
    }
    std::vector<std::string_view> all(std::begin(cases), std::end(cases));
    all.push_back(tabs);
    for (std::string_view c : all) {
        SCOPED_TRACE(std::string(c));
        expect_sql_paths_agree(test::add_text(c));
        std::string long_line(c);
        // The same lines behind a long run of short statements, so that they land in later stretches.
        std::string prefix;
        for (int k = 0; k < 200; ++k) prefix += "INSERT INTO p VALUES (" + std::to_string(k) + ",'x;y');\n";
        expect_sql_paths_agree(test::add_text(prefix + long_line));
    }
}

TEST(SqlScanPaths, EveryLineBreakAndEncoding) {
    DumpMaker maker(3);
    const std::string dump = maker.mysql();
    std::string cr_only = dump;
    for (char& c : cr_only) {
        if (c == '\n') c = '\r';
    }
    std::string latin = dump;
    for (std::size_t k = 0; k < latin.size(); k += 7) {
        if (latin[k] == 'a') latin[k] = '\xe9';
    }
    std::string utf16{"\xff\xfe", 2};
    for (char c : dump) {
        utf16 += c;
        utf16 += '\0';
    }
    struct Case {
        const char* name;
        std::string bytes;
        Encoding encoding;
    };
    const Case cases[] = {
        {"cr-only", cr_only, Encoding{0, EncodingKind::Utf8, true}},
        {"windows-1252", latin, Encoding{0, EncodingKind::Windows1252, false}},
        {"utf-16le", utf16, Encoding{2, EncodingKind::Utf16Le, false}},
    };
    LineWalkSizes short_pieces;
    short_pieces.max_line = 97;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PieceTree text = test::add_text(c.bytes, c.encoding);
        expect_sql_paths_agree(text);
        expect_sql_paths_agree(text, short_pieces);
    }
    // A CR-only dump is the same dump: its breaks are found where the LF ones were.
    const PieceTree cr = test::add_text(cr_only, cases[0].encoding);
    EXPECT_EQ(test::describe_scan(*scan_sql_dump_cli(cr, CancelFlag())),
              test::describe_scan(*scan_sql_dump_cli(test::add_text(dump), CancelFlag())));
}

TEST(SqlScanPaths, LinesLongerThanTheReadWindow) {
    // One INSERT line of about 3 MiB with "\xc3\xa9" in its strings, whole and in pieces that a
    // UTF-8 character may not be cut in.
    std::string dump = "-- MySQL dump\nINSERT INTO `big` VALUES ";
    for (int r = 0; dump.size() < (3u << 20); ++r) dump += (r ? "," : "") + std::string("(1,'\xc3\xa9\\'x;')");
    dump += ";\nINSERT INTO `big` VALUES (2);\n";
    expect_sql_paths_agree(test::add_text(dump));
    LineWalkSizes pieces;
    pieces.max_line = (1u << 20) + 3;
    expect_sql_paths_agree(test::add_text(dump), pieces);
}

TEST(SqlScanPaths, RecordsPastTheirBoundAreScannedAgain) {
    // Statements alternating between two tables are one event each: a stretch of this holds more
    // events than a record may keep, so it is scanned again on the calling thread.
    std::string dump;
    for (int k = 0; k < 100'000; ++k) dump += "INSERT INTO a VALUES (1);\nINSERT INTO b VALUES (2),(3);\n";
    SqlScanOptions o;
    o.threads = 2;
    o.stretch = dump.size() / 2;
    const PieceTree text = test::add_text(dump);
    auto r = scan_sql_dump_cli(text, CancelFlag(), nullptr, o);
    ASSERT_TRUE(r);
    EXPECT_EQ(test::describe_scan(*r), test::describe_scan(test::plain_sql_scan(text)));
    EXPECT_EQ(r->tables.at(1).rows, 200'000u);
}

TEST(SqlScanPaths, CancelledAndTooShortForStretches) {
    std::string dump;
    for (int k = 0; k < 20'000; ++k) dump += "INSERT INTO t VALUES (" + std::to_string(k) + ");\n";
    const PieceTree text = test::add_text(dump);
    CancelFlag cancel;
    cancel.set();
    for (std::size_t threads : {std::size_t{1}, std::size_t{4}}) {
        SqlScanOptions o;
        o.threads = threads;
        o.stretch = 4096;
        auto r = scan_sql_dump_cli(text, cancel, nullptr, o);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, JsonErrorKind::Cancelled);
    }
    SqlScanOptions o;
    o.threads = 4;
    o.stretch = 4096;
    ProgressPair progress = ProgressPair::new_pair(0);
    auto r = scan_sql_dump_cli(text, CancelFlag(), &progress, o);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->tables.at(0).rows, 20'000u);
    EXPECT_EQ(progress.done.get(), dump.size());
    EXPECT_EQ(progress.total.get(), dump.size());
}

}  // namespace
}  // namespace quorvel
