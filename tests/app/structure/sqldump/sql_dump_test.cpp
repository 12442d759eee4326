// The SQL dump tables window's state and tasks without a window: the scan job's publications,
// its end states and document offsets; the command's rule of when a new scan starts; the list's
// filter, order and checked names; the output names; and the three writing tasks with their
// outputs, compression, cancel and the refusal to write from a scan that did not finish.
#include <fmt/core.h>
#include <gtest/gtest.h>

#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/app.h"
#include "app/shell/file_dialog.h"
#include "app/document/document.h"
#include "app/format.h"
#include "app/structure/sqldump/sql_dump_state.h"
#include "app/structure/sqldump/sql_dump_window.h"
#include "app/structure/sqldump/sql_tasks.h"
#include "file/file_writer.h"
#include "index.h"
#include "decompress/unpacked.h"
#include "sqldump/scan_paths.h"
#include "support/scratch_dir.h"
#include "support/source_kinds.h"
#include "support/wait.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

PieceTree tree_of(const fs::path& path, std::uint64_t bom = 0) {
    auto source = open_source(path, false);
    EXPECT_TRUE(source.has_value());
    Encoding encoding;
    encoding.content_start = bom;
    return PieceTree::open(*source, LineIndex::from_blocks((*source)->size(), {0}), encoding).snapshot();
}

std::string gunzip(const fs::path& path) {
    gzFile f = gzopen(path.c_str(), "rb");
    std::string out;
    char buf[4096];
    for (int n; (n = gzread(f, buf, sizeof buf)) > 0;) out.append(buf, std::size_t(n));
    gzclose(f);
    return out;
}

// A MariaDB-like dump: settings, two tables with rows, a view after them.
const std::string kDump =
    "-- MariaDB dump 10.19\n"
    "SET NAMES utf8mb4;\n"
    "CREATE TABLE `users` (id int);\n"
    "INSERT INTO `users` VALUES (1),(2),(3);\n"
    "CREATE TABLE `orders` (id int, user_id int);\n"
    "INSERT INTO `orders` VALUES (1,1);\n"
    "INSERT INTO `orders` VALUES (2,1);\n"
    "CREATE VIEW v AS SELECT 1;\n";

std::shared_ptr<SqlDumpState> run_job(const PieceTree& text, const CancelFlag& cancel = {}, SqlScanPace pace = {},
                                      const RepaintNotifier& repaint = {}, ProgressPair* progress_out = nullptr) {
    auto state = std::make_shared<SqlDumpState>();
    const ProgressPair progress = ProgressPair::new_pair(0);
    sql_dump_job(text, cancel, progress, state, repaint, pace);
    if (progress_out) *progress_out = progress;
    return state;
}

std::string names_of(const SqlDumpScan& scan) {
    std::string out;
    for (const SqlTable& t : scan.tables) out += t.name + ":" + std::to_string(t.rows) + " ";
    return out;
}

TEST(SqlDumpJob, FinishesWithTheWholeScanAndDocumentOffsets) {
    test::ScratchDir dir("sql-job");
    // After a byte-order mark the first statement is still recognised, and positions count the mark.
    const fs::path file = dir.write("shop.sql", "\xEF\xBB\xBF" + kDump);
    ProgressPair progress = ProgressPair::new_pair(0);
    const auto state = run_job(tree_of(file, 3), {}, {}, {}, &progress);
    ASSERT_TRUE(state->done);
    ASSERT_TRUE(state->finished);
    ASSERT_TRUE(state->result);
    EXPECT_FALSE(state->error);
    EXPECT_EQ(state->result->dialect, SqlDialect::MySql);
    EXPECT_EQ(names_of(*state->result), "users:3 orders:2 ");
    EXPECT_EQ(state->result->tables[1].position, 3 + kDump.find("CREATE TABLE `orders`"));
    // The SET statement is a setting, not text before the tables.
    ASSERT_EQ(state->result->settings.size(), 1u);
    EXPECT_EQ(state->result->settings.front().end, 3 + kDump.find("utf8mb4;") + 8);
    EXPECT_TRUE(state->result->before_tables.empty());
    EXPECT_EQ(progress.total.get(), kDump.size() + 3);
    // Fewer lines than one check: nothing counted on the way.
    EXPECT_EQ(progress.done.get(), 0u);

    const auto empty = run_job(tree_of(dir.write("empty.sql", "")));
    EXPECT_TRUE(empty->done && empty->finished);
    ASSERT_TRUE(empty->result);
    EXPECT_TRUE(empty->result->tables.empty());
}

TEST(SqlDumpJob, PublishesWholePartialResultsAndKeepsTheLastOneAfterACancel) {
    test::ScratchDir dir("sql-job-partial");
    std::string dump;
    for (int t = 0; t < 40; ++t) dump += "CREATE TABLE t" + std::to_string(t) + " (x int);\nINSERT INTO t" + std::to_string(t) + " VALUES (1);\n";
    const PieceTree text = tree_of(dir.write("d.sql", dump));
    // Every publication is seen by the repaint it asks for, while the job still runs.
    struct Seen {
        std::size_t publications = 0;
        std::vector<std::size_t> tables;
    };
    auto seen = std::make_shared<Seen>();
    std::shared_ptr<SqlDumpState> state = std::make_shared<SqlDumpState>();
    const RepaintNotifier repaint = [seen, &state] {
        std::lock_guard lock(state->mutex);
        if (state->done || !state->result) return;
        ++seen->publications;
        seen->tables.push_back(state->result->tables.size());
    };
    sql_dump_job(text, CancelFlag(), ProgressPair::new_pair(0), state, repaint, {.check_lines = 10, .publish_every = {}});
    ASSERT_TRUE(state->finished);
    EXPECT_EQ(seen->publications, 8u);  // 80 lines: a check after every 10
    EXPECT_TRUE(std::is_sorted(seen->tables.begin(), seen->tables.end())) << "the list grows";
    EXPECT_EQ(seen->tables.front(), 5u);
    EXPECT_EQ(state->result->tables.size(), 40u);

    // Cancelled at the first check: the partial result published there stays, the scan is not
    // finished, and it is no failure.
    CancelFlag cancel;
    std::shared_ptr<SqlDumpState> cancelled = std::make_shared<SqlDumpState>();
    const RepaintNotifier cancel_after_first = [cancel] { cancel.set(); };
    sql_dump_job(text, cancel, ProgressPair::new_pair(0), cancelled, cancel_after_first,
                 {.check_lines = 10, .publish_every = {}});
    EXPECT_TRUE(cancelled->done);
    EXPECT_FALSE(cancelled->finished);
    EXPECT_FALSE(cancelled->error);
    ASSERT_TRUE(cancelled->result);
    EXPECT_EQ(cancelled->result->tables.size(), 5u);
    EXPECT_EQ(cancelled->result->trailer_end, 0u);

    // Cancelled before anything was published: no result at all.
    CancelFlag early;
    early.set();
    const auto none = run_job(text, early, {.check_lines = 10});
    EXPECT_TRUE(none->done);
    EXPECT_FALSE(none->result);
}

// A dump of a few MiB whose long INSERT lines, strings holding delimiters, quotes and escapes,
// comments and statements over several lines fall across the borders of the job's 1 MiB reads:
// over every kind of byte source the job's scan is the byte-by-byte lexer's over lines found by
// another walk of the text (small windows).
TEST(SqlDumpJob, StatementsAcrossReadBordersGiveTheReferenceScan) {
    std::string dump = "-- MySQL dump 10.13\n/*!40101 SET NAMES utf8mb4 */;\n";
    for (int t = 0; dump.size() < (3u << 20); ++t) {
        dump += fmt::format("DROP TABLE IF EXISTS `t{0}`;\nCREATE TABLE `t{0}` (\n  `id` int NOT NULL, /* a comment\n"
                            "  over two lines; with a delimiter */\n  `name` varchar(64)\n) ENGINE=InnoDB;\n",
                            t);
        for (int line = 0; line < 3; ++line) {
            dump += fmt::format("INSERT INTO `t{}` VALUES ", t);
            // Rows of different lengths, so that the borders fall on every kind of byte.
            for (int row = 0; row < 2'000 + 37 * t + line; ++row) {
                dump += fmt::format("{}({},'it\\'s; (not) a row','a ''b'' {}\\\\',\"q;\")", row ? "," : "", row,
                                    row % 97);
            }
            dump += line == 1 ? ";\r\n" : ";\n";
        }
        // A string with line breaks and a delimiter on its own line.
        dump += fmt::format("INSERT INTO `t{}` VALUES (0,'first\n;\n(last)');\n", t);
    }
    dump += "-- Dump completed\n";
    test::SourceKinds kinds(dump);
    for (const auto& c : kinds.cases()) {
        SCOPED_TRACE(c.name);
        const PieceTree text = PieceTree::open(c.source, LineIndex::from_blocks(c.source->size(), {0}), Encoding{}).snapshot();
        SqlScanOptions reference;
        reference.threads = 1;
        reference.plain_lexer = true;
        reference.sizes.window = 4'099;
        auto want = scan_sql_dump_cli(text, CancelFlag(), nullptr, reference);
        ASSERT_TRUE(want) << want.error().message;
        ASSERT_GT(want->tables.size(), 10u);
        const auto state = run_job(text);
        ASSERT_TRUE(state->finished);
        ASSERT_TRUE(state->result);
        EXPECT_EQ(test::describe_scan(*state->result), test::describe_scan(*want));
    }
}

// The job's lexing ahead, with stretches far smaller than its tables: stretch borders fall
// between statements (the workers' records are replayed) and inside rows, a string over lines
// and COPY data (those stretches are scanned again). The final result is the reference scan, so
// no stretch was lost or taken twice, and each partial publication on the way is a beginning of
// it, never ahead of it.
TEST(SqlDumpJob, StretchesLexedAheadGiveTheReferenceScanAndPartialsOnTheWay) {
    std::string mysql = "-- MySQL dump 10.13\n/*!40101 SET NAMES utf8mb4 */;\n";
    std::string postgres = "--\n-- PostgreSQL database dump\n--\n\nSET statement_timeout = 0;\n";
    for (int t = 0; t < 60; ++t) {
        mysql += fmt::format("DROP TABLE IF EXISTS `t{0}`;\nCREATE TABLE `t{0}` (\n  `id` int,\n  `s` text\n);\n", t);
        for (int k = 0; k < 1 + t % 4; ++k) {
            mysql += fmt::format("INSERT INTO `t{}` VALUES ", t);
            for (int row = 0; row < 20 + 7 * t; ++row) mysql += fmt::format("{}({},'it\\'s; (a) row')", row ? "," : "", row);
            mysql += ";\n";
        }
        mysql += fmt::format("INSERT INTO `t{}` VALUES (0,'first\n;\nlast');\n", t);
        postgres += fmt::format("CREATE TABLE public.t{0} (\n    id integer,\n    s text\n);\n"
                                "COPY public.t{0} (id, s) FROM stdin;\n", t);
        for (int row = 0; row < 30 + 11 * t; ++row) postgres += fmt::format("{}\tit's; {}\n", row, row % 13);
        postgres += "\\.\n";
    }
    test::ScratchDir dir("sql-job-ahead");
    struct Case {
        const char* name;
        const std::string& dump;
        std::size_t threads;
        std::uint64_t stretch;
    } cases[] = {
        {"mysql", mysql, 3, 512},
        {"mysql", mysql, 4, 4'099},
        {"postgres", postgres, 3, 777},
        {"postgres", postgres, 2, 5'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} threads {} stretch {}", c.name, c.threads, c.stretch));
        const PieceTree text = tree_of(dir.write(std::string(c.name) + ".sql", c.dump));
        const SqlDumpScan want = test::plain_sql_scan(text);
        ASSERT_GT(want.tables.size(), 50u);

        std::vector<SqlDumpScan> partials;
        std::vector<std::uint64_t> read;
        auto state = std::make_shared<SqlDumpState>();
        const ProgressPair progress = ProgressPair::new_pair(0);
        const RepaintNotifier repaint = [&] {
            std::lock_guard lock(state->mutex);
            if (state->done || !state->result) return;
            partials.push_back(*state->result);
            read.push_back(progress.done.get());
        };
        sql_dump_job(text, CancelFlag(), progress, state, repaint,
                     {.check_lines = 50, .publish_every = {}, .threads = c.threads, .stretch = c.stretch});
        ASSERT_TRUE(state->finished);
        EXPECT_FALSE(state->error);
        EXPECT_EQ(test::describe_scan(*state->result), test::describe_scan(want));

        ASSERT_GT(partials.size(), 10u);
        EXPECT_TRUE(std::is_sorted(read.begin(), read.end()));
        EXPECT_GT(read.front(), 0u);
        EXPECT_LT(read.back(), c.dump.size());
        std::size_t before = 0;
        for (const SqlDumpScan& p : partials) {
            ASSERT_LE(p.tables.size(), want.tables.size());
            EXPECT_GE(p.tables.size(), before) << "the list only grows";
            before = p.tables.size();
            EXPECT_LE(p.statements, want.statements);
            for (std::size_t i = 0; i < p.tables.size(); ++i) {
                EXPECT_EQ(p.tables[i].name, want.tables[i].name);
                EXPECT_LE(p.tables[i].rows, want.tables[i].rows) << p.tables[i].name;
            }
        }

        // Cancelled at its first publication: the scan stops at its next check and keeps that one.
        CancelFlag cancel;
        auto stopped = std::make_shared<SqlDumpState>();
        std::optional<SqlDumpScan> first;
        const RepaintNotifier stop = [&] {
            std::lock_guard lock(stopped->mutex);
            if (stopped->done || first) return;
            first = stopped->result;
            cancel.set();
        };
        sql_dump_job(text, cancel, ProgressPair::new_pair(0), stopped, stop,
                     {.check_lines = 50, .publish_every = {}, .threads = c.threads, .stretch = c.stretch});
        EXPECT_TRUE(stopped->done);
        EXPECT_FALSE(stopped->finished);
        EXPECT_FALSE(stopped->error);
        ASSERT_TRUE(first && stopped->result);
        EXPECT_EQ(test::describe_scan(*stopped->result), test::describe_scan(*first));
        EXPECT_LT(first->tables.size(), want.tables.size());
    }
}

// A read that fails in the middle of the dump ends the scan as failed with the reader's text,
// keeping what was published before it, on one thread and with stretches lexed ahead (where the
// worker that meets the failure leaves its stretch to the job's own thread).
TEST(SqlDumpJob, AReadFailureInTheMiddleEndsTheScanWithItsTextAndKeepsThePartialResult) {
    std::string dump = "-- MySQL dump 10.13\n";
    // Past the job's first 1 MiB read.
    for (int t = 0; t < 40'000; ++t) dump += fmt::format("CREATE TABLE t{0} (x int);\nINSERT INTO t{0} VALUES (1),(2);\n", t);
    const std::uint64_t fail_at = dump.find("CREATE TABLE t30000 ");
    ASSERT_GT(fail_at, 1u << 20);
    for (const std::size_t threads : {std::size_t{1}, std::size_t{3}}) {
        SCOPED_TRACE(fmt::format("threads {}", threads));
        auto reader = std::make_unique<test::FakeReader>(test::to_bytes(dump));
        test::set_fail_at(*reader->shared(), fail_at);
        const SharedSource source = ByteSource::from_remote_reader(std::move(reader), dump.size(), std::nullopt,
                                                                   test::SourceKinds::tiny_worker_tuning());
        const PieceTree text = PieceTree::open(source, LineIndex::from_blocks(source->size(), {0}), Encoding{}).snapshot();
        const auto state = run_job(text, {}, {.publish_every = {}, .threads = threads, .stretch = 65'536});
        EXPECT_TRUE(state->done);
        EXPECT_FALSE(state->finished);
        EXPECT_EQ(state->error, "could not read the file");
        ASSERT_TRUE(state->result);
        EXPECT_GT(state->result->tables.size(), 10'000u);
        EXPECT_LE(state->result->tables.size(), 30'000u) << "nothing past the failure";
    }
}

TEST(SqlDumpList, FilterOrderAndCheckedNames) {
    SqlDumpScan scan;
    const auto table = [](std::string name, std::uint64_t bytes) {
        SqlTable t;
        t.name = std::move(name);
        t.spans.push_back({0, bytes, {}, false});
        return t;
    };
    scan.tables = {table("public.users", 10), table("public.orders", 50), table("audit", 10), table("Ärger", 50)};
    struct Case {
        const char* filter;
        bool largest_first;
        std::vector<std::size_t> visible;
    } cases[] = {
        {"", false, {0, 1, 2, 3}},
        {"  \t", false, {0, 1, 2, 3}},
        {"USERS", false, {0}},
        {"pub", false, {0, 1}},
        {"lic.ord", false, {1}},
        {"ärg", false, {3}},
        {"", true, {1, 3, 0, 2}},  // equal sizes keep the dump's order
        {"u", true, {1, 0, 2}},
        {"zzz", true, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(visible_sql_tables(scan, c.filter, c.largest_first), c.visible) << c.filter;

    // Names checked in another dump do not count and are not passed on.
    EXPECT_EQ(checked_sql_names(scan, {"audit", "elsewhere", "public.users"}),
              (std::vector<std::string>{"public.users", "audit"}));
    EXPECT_EQ(checked_table_indices(scan.tables, {"audit", "nothing", "public.users", "users"}),
              (std::vector<std::size_t>{2, 0}));
    EXPECT_TRUE(checked_table_indices(scan.tables, {"nothing"}).empty());
}

TEST(SqlDumpNames, BaseFileAndTabNames) {
    struct Case {
        const char* tab;
        const char* base;
    } cases[] = {
        {"shop.sql.gz", "shop"}, {"shop.SQL", "shop.SQL"},  {"x.sql.sql", "x.sql"},
        {"logs.tar.gz", "logs.tar"}, {"a.sql.gz.gz", "a"}, {"dump.sql.bz2", "dump"}, {"Untitled 1", "Untitled 1"},
    };
    for (const Case& c : cases) EXPECT_EQ(sql_dump_base_name(c.tab), c.base) << c.tab;

    SqlDumpSnapshot dump;
    dump.base = "shop";
    for (const char* name : {"users", "orders", "logs"}) {
        SqlTable t;
        t.name = name;
        dump.scan.tables.push_back(t);
    }
    EXPECT_EQ(sql_tables_file_name(dump, {0}), "shop.users.sql");
    EXPECT_EQ(sql_tables_file_name(dump, {0, 1}), "shop.tables.sql");
    EXPECT_EQ(sql_tables_tab_name(dump, {0}), "users (shop)");
    EXPECT_EQ(sql_tables_tab_name(dump, {0, 1, 2}), "3 tables (shop)");
    // A table or tab name never makes a proposed name leave its folder.
    dump.scan.tables[0].name = "../../etc/x";
    dump.base = "a/b";
    EXPECT_EQ(sql_tables_file_name(dump, {0}).find('/'), std::string::npos);
}

class SqlDumpTasks : public ::testing::Test {
protected:
    SqlDumpTasks() : dir("sql-tasks") {
        const fs::path file = dir.write("shop.sql", kDump);
        const auto state = run_job(tree_of(file));
        dump = SqlDumpSnapshot{*state->result, "shop", tree_of(file)};
    }
    test::ScratchDir dir;
    SqlDumpSnapshot dump;
};

TEST_F(SqlDumpTasks, SaveWritesTheTablesCompressedByTheNameAndOnlyThemWithoutSettings) {
    const fs::path gz = dir / "tables.sql.gz";
    TaskOutcome saved = save_sql_tables_job(dump, {0}, gz, true, CancelFlag());
    auto* done = std::get_if<TaskOutcome::Done>(&saved.value);
    ASSERT_TRUE(done);
    const std::string expected = "-- MariaDB dump 10.19\nSET NAMES utf8mb4;\nCREATE TABLE `users` (id int);\n"
                                 "INSERT INTO `users` VALUES (1),(2),(3);\n";
    EXPECT_EQ(gunzip(gz), expected);
    const std::string head = "Saved " + format_size(expected.size()) + " to tables.sql.gz. Compressed to ";
    EXPECT_EQ(done->message.substr(0, head.size()), head) << done->message;
    EXPECT_EQ(done->target, gz);

    const fs::path plain = dir / "tables.sql";
    saved = save_sql_tables_job(dump, {1}, plain, false, CancelFlag());
    done = std::get_if<TaskOutcome::Done>(&saved.value);
    ASSERT_TRUE(done);
    // A statement's bytes start where the one before it ended: with its line break.
    const std::string orders = "\nCREATE TABLE `orders` (id int, user_id int);\nINSERT INTO `orders` VALUES (1,1);\n"
                               "INSERT INTO `orders` VALUES (2,1);\n";
    EXPECT_EQ(test::read_file(plain), orders);
    // The line feed after the last statement is added, not copied.
    EXPECT_EQ(done->message, "Saved " + format_size(orders.size() - 1) + " to tables.sql.");
}

TEST_F(SqlDumpTasks, ACancelledOrFailedSaveLeavesTheOutputAsItWas) {
    const fs::path out = dir.write("keep.sql", "old contents\n");
    CancelFlag cancel;
    cancel.set();
    const TaskOutcome cancelled = save_sql_tables_job(dump, {0, 1}, out, true, cancel);
    EXPECT_TRUE(std::holds_alternative<TaskOutcome::Cancelled>(cancelled.value));
    EXPECT_EQ(test::read_file(out), "old contents\n");
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 2u) << "no temporary file beside it";

    const TaskOutcome failed = save_sql_tables_job(dump, {0}, dir / "missing" / "x.sql", true, CancelFlag());
    const auto* f = std::get_if<TaskOutcome::Failed>(&failed.value);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->text, "Folder not found for \xE2\x80\x9C" + (dir / "missing" / "x.sql").string() + "\xE2\x80\x9D.");
}

TEST_F(SqlDumpTasks, OpenInATabWritesATemporaryCopy) {
    const fs::path path = temp_output_path("shop.users.sql");
    ASSERT_TRUE(create_temp_output_folder(path));
    auto file = FileWriter::create_new(path, 8192);
    ASSERT_TRUE(file);
    const TaskOutcome opened = open_sql_tables_job(dump, {0}, std::move(*file), "users (shop)", false, CancelFlag());
    const auto* o = std::get_if<TaskOutcome::OpenDownloaded>(&opened.value);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->name, "users (shop)");
    EXPECT_EQ(test::read_file(o->path), "\nCREATE TABLE `users` (id int);\nINSERT INTO `users` VALUES (1),(2),(3);\n");
    EXPECT_EQ(o->size, test::read_file(o->path).size() - 1) << "the copied bytes, without the line feed added at the end";
    remove_temp_copy(o->path);

    const fs::path cancelled_path = temp_output_path("c.sql");
    ASSERT_TRUE(create_temp_output_folder(cancelled_path));
    auto second = FileWriter::create_new(cancelled_path, 8192);
    ASSERT_TRUE(second);
    CancelFlag cancel;
    cancel.set();
    const TaskOutcome cancelled = open_sql_tables_job(dump, {0}, std::move(*second), "x", false, cancel);
    EXPECT_TRUE(std::holds_alternative<TaskOutcome::Cancelled>(cancelled.value));
    EXPECT_FALSE(fs::exists(cancelled_path));
}

TEST_F(SqlDumpTasks, SplitWritesAFilePerTableAndNamesTheFirst) {
    const fs::path out = dir / "out";
    fs::create_directories(out);
    const ProgressPair progress = ProgressPair::new_pair(0);
    const TaskOutcome split = split_sql_files_job(dump, out, true, CancelFlag(), &progress);
    const auto* done = std::get_if<TaskOutcome::Done>(&split.value);
    ASSERT_TRUE(done);
    std::vector<std::string> names;
    std::uint64_t bytes = 0;
    for (const auto& e : fs::directory_iterator(out)) {
        names.push_back(e.path().filename().string());
        bytes += fs::file_size(e.path());
    }
    std::sort(names.begin(), names.end());
    // Nothing but a setting comes before the tables, so there is no file for it.
    EXPECT_EQ(names, (std::vector<std::string>{"shop.1-orders.sql", "shop.1-users.sql", "shop.2-after-tables.sql"}));
    EXPECT_EQ(done->target, out / "shop.1-users.sql") << "the first file written";
    EXPECT_EQ(done->message, "Wrote 3 files (" + format_size(bytes) + ") to " + out.string() +
                                 "; restore them in the order of their names.");
    EXPECT_GT(progress.total.get(), 0u);
}

// An App with one untitled tab holding the dump.
struct AppWithDump {
    App app{RepaintNotifier{}};
    AppWithDump() {
        app.new_untitled_tab();
        app.tabs.back()->type_text(kDump);
    }
    Document& doc() { return *app.active_document(); }
    // The active tab's scan, kept by the tables window.
    std::shared_ptr<SqlDumpSlot> scan() { return app.windows.find<SqlDumpWindow>().scan(doc().id()); }
    bool scan_done() {
        return test::wait_until([&] { return scan() && !sql_dump_running(*scan()); });
    }
};

TEST(SqlDumpCommand, ScansOncePerVersionAndWritesOnlyFromAFinishedCurrentScan) {
    AppWithDump f;
    show_sql_dump_tables(f.app);
    EXPECT_TRUE(f.app.windows.find<SqlDumpWindow>().choices().open);
    ASSERT_TRUE(f.scan_done());
    const std::shared_ptr<SqlDumpSlot> first = f.scan();
    ASSERT_TRUE(open_sql_dump(f.app));
    EXPECT_EQ(open_sql_dump(f.app)->base, f.doc().tab_name());
    EXPECT_EQ(names_of(open_sql_dump(f.app)->scan), "users:3 orders:2 ");

    // The same version: the scan on show stays.
    f.app.windows.find<SqlDumpWindow>().choices().checked = {"users"};
    show_sql_dump_tables(f.app);
    EXPECT_EQ(f.scan(), first);
    EXPECT_EQ(f.app.windows.find<SqlDumpWindow>().choices().checked.size(), 1u);

    // An edit makes it stale: nothing is written from it, and the command scans again, emptying
    // the checked names and stopping the old job.
    f.doc().type_text("-- more\n");
    EXPECT_FALSE(open_sql_dump(f.app));
    show_sql_dump_tables(f.app);
    EXPECT_NE(f.scan(), first);
    EXPECT_TRUE(first->cancel.is_set());
    EXPECT_TRUE(f.app.windows.find<SqlDumpWindow>().choices().checked.empty());
    ASSERT_TRUE(f.scan_done());
    EXPECT_TRUE(open_sql_dump(f.app));

    // A cancelled scan's partial result is listed but never written.
    {
        std::lock_guard lock(f.scan()->state->mutex);
        f.scan()->state->finished = false;
    }
    EXPECT_FALSE(open_sql_dump(f.app));

    // Closing the tab stops its scan, and the window forgets it.
    scan_sql_dump(f.app);
    const CancelFlag running = f.scan()->cancel;
    const std::uint64_t id = f.doc().id();
    f.app.close_tab(id, true);
    EXPECT_TRUE(running.is_set());
    EXPECT_EQ(f.app.windows.find<SqlDumpWindow>().scan(id), nullptr);
}

TEST(SqlDumpCommand, ATabLetGoAnyOtherWayLosesItsScanInTheWindowsNextFrame) {
    AppWithDump f;
    scan_sql_dump(f.app);
    const CancelFlag running = f.scan()->cancel;
    const std::uint64_t id = f.doc().id();
    f.app.tabs.clear();
    SqlDumpWindow& window = f.app.windows.find<SqlDumpWindow>();
    window.apply(f.app);
    EXPECT_TRUE(running.is_set());
    EXPECT_EQ(window.scan(id), nullptr);
}

TEST(SqlDumpCommand, SplitAsksForAFolderBesideTheDumpAndACancelStartsNothing) {
    AppWithDump f;
    show_sql_dump_tables(f.app);
    ASSERT_TRUE(f.scan_done());
    std::vector<FileDialogRequest> asked;
    file_dialogs(f.app).choose_files = [&asked](const FileDialogRequest& r) {
        asked.push_back(r);
        return FileDialogAnswer{};
    };
    struct Case {
        const char* path;
        std::optional<fs::path> folder;
    } cases[] = {
        {"/srv/dumps/shop.sql", fs::path("/srv/dumps")},
        // A folder name that is not UTF-8 cannot be given to the dialog: it opens at its default.
        {"/srv/\xff\xfe/shop.sql", std::nullopt},
    };
    for (const Case& c : cases) {
        asked.clear();
        f.doc().set_path(c.path);
        start_sql_split(f.app, true);
        ASSERT_EQ(asked.size(), 1u) << c.path;
        EXPECT_EQ(asked[0].kind, FileDialogRequest::Kind::Folder);
        EXPECT_EQ(asked[0].title, "Folder for the files");
        EXPECT_EQ(asked[0].folder, c.folder) << c.path;
        EXPECT_TRUE(f.app.tasks.tasks.empty()) << "a cancelled dialog starts no task";
    }
    // Without a scan of the current text nothing is asked at all.
    f.doc().type_text("-- edit\n");
    asked.clear();
    start_sql_split(f.app, true);
    write_sql_tables(f.app, {"users"}, false, true);
    EXPECT_TRUE(asked.empty());
}

}  // namespace
}  // namespace quorvel
