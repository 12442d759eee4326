/*
 * Runs short SQL dumps held in string literals through a scan, and checks the byte ranges, row
 * counts and dialect it reports. A scan result holds offsets and not text, so extracting and
 * splitting take the dump again along with its scan, and both must come from the same bytes. A
 * dump falls into settings, statements before the tables, spans per table, statements after the
 * tables and a trailer. The later tests cover table lookup, CSV quoting and file names, then files
 * written to scratch folders.
 */
#include "sqldump/scan.h"

#include <gtest/gtest.h>

#include <string>

#include "json/json_text.h"
#include "sqldump/extract.h"
#include "sqldump/split.h"
#include "support/scratch_dir.h"

namespace quorvel {
namespace {

using test::add_text;

// A failed scan is reported here with its message and yields an empty result, so the calling test
// carries on. Callers check the table count with ASSERT_EQ before indexing where they rely on
// several fields.
SqlDumpScan scan_text(std::string_view text) {
    auto r = scan_sql_dump_cli(add_text(text), CancelFlag());
    EXPECT_TRUE(r) << (r ? "" : r.error().message);
    return r ? std::move(*r) : SqlDumpScan{};
}

// Renders spans as bracketed text so that one string comparison covers their order, exact bounds
// and flags. The end offset is exclusive: a span from 0 to 3 of "abcdef" gives "[abc]", and a
// deferred one "[abc]+deferred".
std::string bytes_of(std::string_view text, const std::vector<StatementSpan>& spans) {
    std::string out;
    for (const auto& s : spans) {
        out += "[" + std::string(text.substr(s.start, s.end - s.start)) + "]";
        if (!s.suffix.empty()) out += "+suffix";
        if (s.deferred) out += "+deferred";
    }
    return out;
}

// Collects the written chunks in call order into one string. Tables are given by their index in
// scan.tables, and settings decides whether the leading settings and the trailer surround them.
std::string extract(std::string_view text, const SqlDumpScan& scan, std::vector<std::size_t> tables, bool settings) {
    std::string out;
    auto r = write_sql_extract(add_text(text), scan, tables, settings, [&](std::string_view b) -> IoStatus {
        out.append(b);
        return {};
    }, CancelFlag());
    EXPECT_TRUE(r);
    return out;
}

TEST(SqlDumpScan, Dialects) {
    EXPECT_EQ(sniff_sql_dialect("-- MySQL dump 10.13"), SqlDialect::MySql);
    EXPECT_EQ(sniff_sql_dialect("-- MariaDB dump 10.19"), SqlDialect::MySql);
    EXPECT_EQ(sniff_sql_dialect("x ENGINE=InnoDB"), SqlDialect::MySql);
    EXPECT_EQ(sniff_sql_dialect("-- PostgreSQL database dump"), SqlDialect::PostgreSql);
    EXPECT_EQ(sniff_sql_dialect("PRAGMA foreign_keys=OFF;"), SqlDialect::Sqlite);
    EXPECT_EQ(sniff_sql_dialect(""), SqlDialect::Generic);
}

TEST(SqlDumpScan, MySqlDumpTablesAndRegions) {
    const std::string dump =
        "-- MySQL dump 10.13\n"
        "/*!40101 SET NAMES utf8mb4 */;\n"
        "SET @x = 1;\n"
        "DROP TABLE IF EXISTS `customers`;\n"
        "/*!40101 SET @saved_cs_client = @@character_set_client */;\n"
        "CREATE TABLE `customers` (\n  `id` int,\n  `name` text\n) ENGINE=InnoDB;\n"
        "/*!40101 SET character_set_client = @saved_cs_client */;\n"
        "LOCK TABLES `customers` WRITE;\n"
        "INSERT INTO `customers` VALUES (1,'Ann; the first'),(2,'Bob\\'s');\n"
        "INSERT INTO `customers` (`id`,`name`) VALUES (3,'C');\n"
        "UNLOCK TABLES;\n"
        "DELIMITER ;;\n"
        "CREATE TRIGGER t1 BEFORE INSERT ON `customers` FOR EACH ROW BEGIN SET @a = 1; END ;;\n"
        "DELIMITER ;\n"
        "DROP TABLE IF EXISTS `totals`;\n"
        "/*!50001 CREATE VIEW `totals` AS select 1 AS `n` */;\n"
        "/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;\n"
        "-- Dump completed\n";
    const SqlDumpScan s = scan_text(dump);
    EXPECT_EQ(s.dialect, SqlDialect::MySql);
    ASSERT_EQ(s.tables.size(), 1u);
    const SqlTable& t = s.tables[0];
    EXPECT_EQ(t.name, "customers");
    // Rows are value tuples and not INSERT statements: two in the first INSERT and one in the
    // second. The semicolon in 'Ann; the first' and the escaped quote in 'Bob\'s' must stay inside
    // their strings for this to hold.
    EXPECT_EQ(t.rows, 3u);
    EXPECT_TRUE(t.created);
    // The position points at the CREATE TABLE itself, although the table's span already starts at
    // the DROP TABLE before it.
    EXPECT_EQ(t.position, dump.find("CREATE TABLE"));
    EXPECT_EQ(bytes_of(dump, s.settings), "[-- MySQL dump 10.13\n/*!40101 SET NAMES utf8mb4 */;\nSET @x = 1;]");
    // The table's statements are one span up to the trigger, which carries the suffix.
    ASSERT_EQ(t.spans.size(), 1u);
    // A span takes in the line break before its first statement, so spans written one after
    // another stay on separate lines.
    EXPECT_EQ(t.spans[0].start, dump.find("\nDROP TABLE IF EXISTS `customers`"));
    // The 6 covers "END ;;" and leaves out the line break after it, so the span ends right behind
    // the trigger's own delimiter.
    EXPECT_EQ(t.spans[0].end, dump.find("END ;;\n") + 6);
    // The trigger ends while ";;" is still the delimiter. The suffix switches back to ";", without
    // which statements written after this span would not be ended by their semicolons.
    EXPECT_EQ(t.spans[0].suffix, kSqlDelimiterSuffix);
    // The pseudo-table of the view moved behind the tables with the view.
    EXPECT_EQ(bytes_of(dump, s.after_tables),
              "[\nDELIMITER ;\nDROP TABLE IF EXISTS `totals`;][\n/*!50001 CREATE VIEW `totals` AS select 1 AS `n` */;]");
    // The trailer starts at the line break before the closing SET and runs through the last
    // comment to the end of the dump.
    EXPECT_EQ(s.trailer_start, dump.find("\n/*!40101 SET SQL_MODE"));
    EXPECT_EQ(s.trailer_end, dump.size());

    std::string listing;
    ASSERT_TRUE(write_sql_table_list_csv(s, [&](std::string_view b) -> IoStatus {
        listing.append(b);
        return {};
    }));
    EXPECT_EQ(listing, "table,rows,bytes,created\ncustomers,3," + std::to_string(t.bytes()) + ",yes\n");

    // Without settings the output is the span and its suffix alone, so it opens with the line
    // break the span includes and closes with the DELIMITER line.
    const std::string alone = extract(dump, s, {0}, false);
    EXPECT_TRUE(alone.starts_with("\nDROP TABLE IF EXISTS `customers`;"));
    EXPECT_TRUE(alone.ends_with("END ;;\nDELIMITER ;\n"));
    const std::string with = extract(dump, s, {0}, true);
    EXPECT_TRUE(with.starts_with("-- MySQL dump 10.13\n"));
    EXPECT_TRUE(with.ends_with("-- Dump completed\n"));
}

TEST(SqlDumpScan, PostgreSqlCopySequencesAndDeferred) {
    const std::string dump =
        "-- PostgreSQL database dump\n"
        "SET statement_timeout = 0;\n"
        "SELECT pg_catalog.set_config('search_path', '', false);\n"
        "CREATE FUNCTION public.f() RETURNS int LANGUAGE sql AS $body$ SELECT 1; $body$;\n"
        "CREATE TABLE public.users (\n    id integer NOT NULL,\n    name text\n);\n"
        "CREATE SEQUENCE public.users_id_seq\n    START WITH 1;\n"
        "ALTER TABLE public.users_id_seq OWNER TO postgres;\n"
        "ALTER SEQUENCE public.users_id_seq OWNED BY public.users.id;\n"
        "CREATE TABLE public.orders (id integer, user_id integer);\n"
        "COPY public.users (id, name) FROM stdin;\n"
        "1\tann\n"
        "2\t\\.x\n"
        "3\tbob\n"
        "\\.\n"
        "COPY public.orders (id, user_id) FROM stdin;\n"
        "\\.\n"
        "SELECT pg_catalog.setval('public.users_id_seq', 3, true);\n"
        "SELECT pg_catalog.setval('public.lonely_seq', 1, false);\n"
        "ALTER TABLE ONLY public.orders\n    ADD CONSTRAINT fk FOREIGN KEY (user_id) REFERENCES public.users(id);\n"
        "\\unrestrict abc\n";
    // The semicolon inside the $body$ quotes must not end the CREATE FUNCTION statement, and the
    // COPY data has to be read as lines, not as SQL.
    const SqlDumpScan s = scan_text(dump);
    EXPECT_EQ(s.dialect, SqlDialect::PostgreSql);
    ASSERT_EQ(s.tables.size(), 2u);
    EXPECT_EQ(s.tables[0].name, "public.users");
    // Only a line holding nothing but \. ends COPY data. The second row contains \. followed by x,
    // so it counts as data, which gives 3 rows; the COPY of orders ends at once and gives 0.
    EXPECT_EQ(s.tables[0].rows, 3u);
    EXPECT_EQ(s.tables[1].rows, 0u);
    EXPECT_EQ(bytes_of(dump, s.before_tables),
              "[\nCREATE FUNCTION public.f() RETURNS int LANGUAGE sql AS $body$ SELECT 1; $body$;]");
    // The sequence's statements and its setval travel to its owner.
    const std::string users = bytes_of(dump, s.tables[0].spans);
    EXPECT_NE(users.find("CREATE SEQUENCE public.users_id_seq"), std::string::npos);
    // The ALTER TABLE of a sequence is no table of its own: it travels with the sequence.
    EXPECT_NE(users.find("ALTER TABLE public.users_id_seq OWNER TO postgres;"), std::string::npos);
    EXPECT_NE(users.find("setval('public.users_id_seq'"), std::string::npos);
    EXPECT_NE(users.find("3\tbob\n\\.]"), std::string::npos);
    const std::string orders = bytes_of(dump, s.tables[1].spans);
    // The foreign key belongs to orders but refers to users, so its span is marked deferred: it
    // can only be applied once both tables exist.
    EXPECT_NE(orders.find("FOREIGN KEY (user_id) REFERENCES public.users(id);]+deferred"), std::string::npos);
    // No statement gives this sequence an owner, so its setval cannot travel with a table and
    // lands after them.
    EXPECT_NE(bytes_of(dump, s.after_tables).find("lonely_seq"), std::string::npos);
    EXPECT_EQ(s.trailer_end, dump.size());
}

TEST(SqlDumpScan, LexerEdges) {
    // A backslash escapes a quote only in MySQL dumps.
    const std::string pg = "-- PostgreSQL database dump\nINSERT INTO t VALUES ('a\\');\nINSERT INTO t VALUES ('b');\n";
    // In PostgreSQL the backslash is an ordinary character, so 'a\' is a complete string and the
    // two INSERT statements give one row each.
    EXPECT_EQ(scan_text(pg).tables[0].rows, 2u);
    // With the backslash as an escape, the first string runs on to the quote before b, and the
    // quote after b opens another. Both semicolons therefore fall inside strings.
    const std::string my = "-- MySQL dump\nINSERT INTO t VALUES ('a\\');\nINSERT INTO t VALUES ('b');\n";
    EXPECT_EQ(scan_text(my).statements, 1u);  // the quote never closes: one statement to the end

    const SqlDumpScan none = scan_text("just words\n-- and a comment\n");
    EXPECT_TRUE(none.tables.empty());
    const SqlDumpScan empty = scan_text("");
    EXPECT_EQ(empty.statements, 0u);
    EXPECT_EQ(empty.trailer_start, 0u);

    const std::string two = "CREATE TABLE a (x int); INSERT INTO a VALUES (1);\nINSERT INTO a VALUES (2)";
    const SqlDumpScan s = scan_text(two);
    ASSERT_EQ(s.tables.size(), 1u);
    // Two statements share the first line and the last one has no semicolon, yet all three count.
    // The table's single span then reaches the end of the text.
    EXPECT_EQ(s.statements, 3u);
    EXPECT_EQ(s.tables[0].rows, 2u);
    ASSERT_EQ(s.tables[0].spans.size(), 1u);
    EXPECT_EQ(s.tables[0].spans[0].end, two.size());
    // The text ends without a line break, so the extract adds one.
    EXPECT_EQ(extract(two, s, {0}, false), two + "\n");

    // DELIMITER with nothing after it changes nothing; CRLF scans like LF.
    const std::string crlf = "DELIMITER   \r\nCREATE TABLE b (x int);\r\nINSERT INTO b VALUES (1),(2);\r\n";
    const SqlDumpScan c = scan_text(crlf);
    ASSERT_EQ(c.tables.size(), 1u);
    EXPECT_EQ(c.tables[0].rows, 2u);

    // Names keep case and qualifier; UNLOCK without LOCK goes after the tables.
    const SqlDumpScan names = scan_text("UNLOCK TABLES;\nCREATE TABLE T (x int);\nINSERT INTO t VALUES (1);\n");
    // T and t are separate tables, and t gets its entry from the INSERT alone, without a CREATE
    // TABLE.
    ASSERT_EQ(names.tables.size(), 2u);
    EXPECT_EQ(names.before_tables.size(), 0u);
    EXPECT_EQ(names.after_tables.size(), 1u);
}

TEST(SqlTables, FindQuoteAndNames) {
    SqlDumpScan s;
    s.tables.resize(4);
    s.tables[0].name = "public.users";
    s.tables[1].name = "audit.users";
    s.tables[2].name = "a\"b";
    s.tables[3].name = "x\ny";
    // An unqualified name matches only when exactly one table has it. Here public.users and
    // audit.users both fit, so nothing is returned; after the rename below, "users" finds index 0.
    EXPECT_EQ(find_sql_table(s.tables, "users"), std::nullopt);
    EXPECT_EQ(find_sql_table(s.tables, "audit.users"), std::optional<std::size_t>(1));
    s.tables[1].name = "audit.people";
    EXPECT_EQ(find_sql_table(s.tables, "users"), std::optional<std::size_t>(0));
    EXPECT_EQ(find_sql_table(s.tables, "Users"), std::nullopt);
    std::string listing;
    ASSERT_TRUE(write_sql_table_list_csv(s, [&](std::string_view b) -> IoStatus {
        listing.append(b);
        return {};
    }));
    // A line break in a name is quoted, so it cannot add a row.
    EXPECT_EQ(listing, "table,rows,bytes,created\npublic.users,0,0,no\naudit.people,0,0,no\n\"a\"\"b\",0,0,no\n\"x\ny\",0,0,no\n");

    // Each space or slash turns into one underscore, while letters outside ASCII are kept.
    EXPECT_EQ(sanitize_name_for_file("my table/2024"), "my_table_2024");
    EXPECT_EQ(sanitize_name_for_file("caf\xC3\xA9"), "caf\xC3\xA9");
    // The star takes three bytes but becomes a single underscore. The literal is split because b
    // is a hex digit and would otherwise be read as part of the \x85 escape.
    EXPECT_EQ(sanitize_name_for_file("a\xE2\x98\x85" "b"), "a_b");
    EXPECT_EQ(sanitize_name_for_file("../x"), ".._x");
    UsedFileNames used;
    EXPECT_EQ(unique_table_file_name(used, "s.1-Users.sql"), "s.1-Users.sql");
    // Names that differ only in case count as taken, since some file systems treat them as one
    // file. For USERS the number 2 is taken by users-2 as well, so it gets 3.
    EXPECT_EQ(unique_table_file_name(used, "s.1-users.sql"), "s.1-users-2.sql");
    EXPECT_EQ(unique_table_file_name(used, "s.1-USERS.sql"), "s.1-USERS-3.sql");
    UsedFileNames clash;
    EXPECT_EQ(unique_table_file_name(clash, "s.1-a.sql"), "s.1-a.sql");
    EXPECT_EQ(unique_table_file_name(clash, "s.1-a.sql"), "s.1-a-2.sql");
    EXPECT_EQ(unique_table_file_name(clash, "s.1-a-2.sql"), "s.1-a-2-2.sql");  // never the same file twice
    UsedFileNames dots;
    EXPECT_EQ(unique_table_file_name(dots, "s.1-x.sql.sql"), "s.1-x.sql.sql");
    // The number goes before the ending, and the doubled .sql of the request shrinks to one.
    EXPECT_EQ(unique_table_file_name(dots, "s.1-X.sql.sql"), "s.1-X-2.sql");
}

TEST(SqlSplit, FilesAllOrNothing) {
    const std::string dump =
        "SET a = 1;\nCREATE SCHEMA s;\nCREATE TABLE users (id int);\nINSERT INTO users VALUES (1);\n"
        "CREATE TABLE orders (id int);\nALTER TABLE orders ADD FOREIGN KEY (id) REFERENCES users(id);\n"
        "CREATE VIEW v AS SELECT 1;\nSET b = 2;\n";
    const SqlDumpScan s = scan_text(dump);
    test::ScratchDir dir("sql-split");
    auto r = split_sql_dump(add_text(dump), s, dir.path(), "shop/../x", true, CancelFlag());
    ASSERT_TRUE(r) << r.error().message;
    // The digit after the base name makes name order a valid restore order: 0 before the tables, 1
    // for each table, 2 after them.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"shop_.._x.0-before-tables.sql", "shop_.._x.1-orders.sql",
                                                     "shop_.._x.1-users.sql", "shop_.._x.2-after-tables.sql"}));
    const std::string orders = test::read_file(dir / "shop_.._x.1-orders.sql");
    // With settings on, each file carries the opening and closing SET lines. The foreign key is
    // absent here and appears in the file after the tables, so orders can be restored before users
    // exists.
    EXPECT_EQ(orders, "SET a = 1;\nCREATE TABLE orders (id int);\nSET b = 2;\n");
    const std::string after = test::read_file(dir / "shop_.._x.2-after-tables.sql");
    EXPECT_EQ(after, "SET a = 1;\nALTER TABLE orders ADD FOREIGN KEY (id) REFERENCES users(id);\nCREATE VIEW v AS SELECT 1;\nSET b = 2;\n");

    // A second split into the same folder replaces nothing and leaves nothing of its own.
    const std::string before = test::read_file(dir / "shop_.._x.1-users.sql");
    // The same folder and base name produce the same file names, so the run must fail on the
    // existing files and leave both their number and their contents as they were.
    auto again = split_sql_dump(add_text(dump), s, dir.path(), "shop/../x", false, CancelFlag());
    ASSERT_FALSE(again);
    EXPECT_NE(again.error().message.find("already exists"), std::string::npos);
    EXPECT_EQ(dir.names().size(), 4u);
    EXPECT_EQ(test::read_file(dir / "shop_.._x.1-users.sql"), before);

    // Cancelled: nothing of the run is left.
    test::ScratchDir empty("sql-split-cancel");
    CancelFlag cancel;
    // The flag is set before the call, so the split starts out cancelled and must report that as
    // its error.
    cancel.set();
    auto cancelled = split_sql_dump(add_text(dump), s, empty.path(), "db", false, cancel);
    ASSERT_FALSE(cancelled);
    EXPECT_TRUE(cancelled.error().is_cancelled());
    EXPECT_TRUE(empty.names().empty());
    // A folder that is not there fails without leaving anything.
    auto missing = split_sql_dump(add_text(dump), s, empty.path() / "nope", "db", false, CancelFlag());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, JsonErrorKind::Write);
}

}  // namespace
}  // namespace quorvel
