// Peak memory of every command that reads a big input, each as a real quorvel-cli run on a
// generated input of the kind it reads (a log, a CSV table, JSON Lines, a JSON document, a SQL
// dump, a web server log, logfmt lines): the peak anonymous resident memory of the child must stay
// under a bound that does not grow with the input, the command must end with the exit code its
// job gives, and its output must look like a result. One line per command:
//   bench cli-memory-NAME: PEAK MiB (bound B MiB) at SIZE
// with FAIL and the reason after it when the command broke its bound or failed; the benchmark then
// ends with exit code 1. QUORVEL_BENCH_CLI_MEMORY_MIB sets the size of each input in MiB (1024
// with QUORVEL_BENCH_FULL=1, else 640: still more than the bound, so that a command holding its
// whole input breaks it),
// QUORVEL_BENCH_CLI_MEMORY_ONLY a comma-separated list of the commands to run, and
// QUORVEL_BENCH_CLI_MEMORY_JOBS how many run at once (8). The inputs are generated in the order
// the commands first read them, on a thread of their own while the commands before run, at most
// four on disk at a time, and each is deleted after the last command that reads it.
#include <fmt/core.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench_util.h"

namespace fs = std::filesystem;
using namespace quorvel;

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
// What a streaming command may hold whatever the input's size: its windows, output buffers,
// and the small tables its job keeps (distinct templates, URLs, keys of a small lookup table).
constexpr std::uint64_t kBoundMiB = 512;
// Inputs on disk at a time, made ahead of the commands that read them.
constexpr std::size_t kInputsAhead = 4;

std::uint64_t bench_size() {
    const char* env = std::getenv("QUORVEL_BENCH_CLI_MEMORY_MIB");
    return env && *env ? std::strtoull(env, nullptr, 10) * kMiB : bench::sized(1024 * kMiB, 640 * kMiB);
}

// Writes generated text into a file through an 8 MiB buffer, never past its size.
class SizedWriter {
public:
    SizedWriter(const fs::path& path, std::uint64_t size) : file_(std::fopen(path.c_str(), "wb")), size_(size) {}
    ~SizedWriter() {
        if (file_) std::fclose(file_);
    }
    bool ok() const { return file_ && ok_; }
    // Bytes still free once `reserve` bytes are kept back for the end of the file.
    std::uint64_t room(std::uint64_t reserve = 0) const {
        const std::uint64_t used = written_ + buffer_.size() + reserve;
        return used >= size_ ? 0 : size_ - used;
    }
    void add(std::string_view text) {
        buffer_ += text;
        if (buffer_.size() >= 8 * kMiB) flush();
    }
    bool close() {
        flush();
        const bool closed = file_ && std::fclose(file_) == 0;
        file_ = nullptr;
        return closed && ok_;
    }

private:
    void flush() {
        if (file_ && !buffer_.empty()) {
            ok_ = ok_ && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) == buffer_.size();
        }
        written_ += buffer_.size();
        buffer_.clear();
    }
    std::FILE* file_;
    std::uint64_t size_;
    std::uint64_t written_ = 0;
    std::string buffer_;
    bool ok_ = true;
};

// Lines made by `line(i)` for i = 0, 1, … until the next one would not fit, between a head and
// a tail, in `size` bytes at most.
bool write_lines(const fs::path& path, std::uint64_t size, const std::string& head,
                 const std::function<std::string(std::uint64_t)>& line, const std::string& tail = "") {
    SizedWriter w(path, size);
    w.add(head);
    for (std::uint64_t i = 0;; ++i) {
        const std::string text = line(i);
        if (text.size() > w.room(tail.size())) break;
        w.add(text);
    }
    w.add(tail);
    return w.close();
}

bool write_text(const fs::path& path, const std::string& text) {
    SizedWriter w(path, text.size());
    w.add(text);
    return w.close();
}

// "2026-12-19 00:00:00.000" `ms` milliseconds later, with `sep` between the date and the time.
std::string stamp(std::uint64_t ms, char sep = ' ') {
    const std::time_t t = static_cast<std::time_t>(1797638400 + ms / 1000);  // 2026-12-19 00:00:00 UTC
    std::tm tm{};
    gmtime_r(&t, &tm);
    return fmt::format("{:04}-{:02}-{:02}{}{:02}:{:02}:{:02}.{:03}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, sep,
                       tm.tm_hour, tm.tm_min, tm.tm_sec, ms % 1000);
}

const char* level_of(std::uint64_t i) {
    return i % 100 == 7 ? "ERROR" : i % 20 == 3 ? "WARN" : i % 4 == 1 ? "DEBUG" : "INFO";
}

// The time of line i of the log: a line a millisecond, a minute's pause every 20,000 lines.
std::uint64_t log_ms(std::uint64_t i) { return i + i / 20'000 * 60'000; }

// A time-ordered application log: a line a millisecond, a minute's pause every 20,000 lines,
// one ERROR line in a hundred. The variant differs in every 100,000th line.
std::string log_line(std::uint64_t i, bool variant) {
    const std::uint64_t ms = log_ms(i);
    const bool changed = variant && i % 100'000 == 50'000;
    return fmt::format("{} {} [worker-{}] request {} served in {} ms user=u{} ip=10.{}.{}.{} mail=u{}@example.com "
                       "path=/api/v1/items/{}{}\n",
                       stamp(ms), level_of(i), i % 16, i, i % 997, i % 5000, i % 7, (i / 7) % 256, i % 251, i % 1000,
                       i % 9973, changed ? " retried" : "");
}

// Rows "id,group,price,qty,city" with unique ids; the variant has another price in every
// thousandth row.
std::string csv_row(std::uint64_t i, bool variant) {
    static const char* const kCities[] = {"Oslo", "Lima", "Pune", "Kyiv", "Faro", "Nice", "Graz", "Bern"};
    if (variant && i % 1000 == 5) return fmt::format("{},g{},0.5,{},{}\n", i, i % 50, i % 13, kCities[i % 8]);
    return fmt::format("{},g{},{}.{:02},{},{}\n", i, i % 50, i % 997, i % 100, i % 13, kCities[i % 8]);
}

std::string jsonl_line(std::uint64_t i) {
    return fmt::format(
        "{{\"ts\":\"{}Z\",\"level\":\"{}\",\"status\":{},\"method\":\"{}\",\"user\":{{\"id\":\"u{}\"}},"
        "\"ms\":{},\"msg\":\"request {} served\"}}\n",
        stamp(i, 'T'), level_of(i), i % 50 == 9 ? 503 : 200, i % 3 == 0 ? "POST" : "GET", i % 1000, i % 997, i);
}

// One JSON array of objects, an item a line; the variant has another price in every 100,000th.
std::string json_item(std::uint64_t i, bool variant) {
    const bool changed = variant && i % 100'000 == 777;
    return fmt::format("{}  {{\"id\": {}, \"name\": \"item {}\", \"price\": {}.5, \"tags\": [\"a\", \"b{}\"], "
                       "\"stock\": {{\"warehouse\": \"w{}\", \"count\": {}}}}}",
                       i == 0 ? "" : ",\n", i, i, changed ? 1 : i % 997, i % 9, i % 5, i % 101);
}

std::string web_line(std::uint64_t i) {
    const std::uint64_t s = i / 200;  // 200 requests a second
    const std::time_t t = static_cast<std::time_t>(1797638400 + s);
    std::tm tm{};
    gmtime_r(&t, &tm);
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const int status = i % 97 == 5 ? 503 : i % 31 == 2 ? 404 : 200;
    return fmt::format("10.{}.{}.{} - - [{:02}/{}/{}:{:02}:{:02}:{:02} +0000] \"GET /api/items/{}?page={} HTTP/1.1\" "
                       "{} {} \"-\" \"curl/8.5\"\n",
                       i % 7, (i / 7) % 256, i % 251, tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour,
                       tm.tm_min, tm.tm_sec, i % 500, i % 7, status, 200 + i % 5000);
}

std::string logfmt_line(std::uint64_t i) {
    return fmt::format("ts={}Z level={} msg=\"request served\" status={} ms={} user=u{}\n", stamp(i, 'T'),
                       level_of(i), i % 50 == 9 ? 503 : 200, i % 997, i % 1000);
}

// A mysqldump-style dump: three tables, almost all of it the rows of `orders` in extended
// INSERTs of 1,000 rows.
bool write_sql(const fs::path& path, std::uint64_t size) {
    SizedWriter w(path, size);
    w.add("-- MySQL dump 10.13\n/*!40101 SET NAMES utf8mb4 */;\n/*!40014 SET FOREIGN_KEY_CHECKS=0 */;\n\n");
    const auto table = [&](const std::string& name, std::uint64_t rows, std::uint64_t reserve) {
        w.add(fmt::format("DROP TABLE IF EXISTS `{0}`;\nCREATE TABLE `{0}` (\n  `id` int NOT NULL,\n"
                          "  `note` varchar(64) DEFAULT NULL,\n  PRIMARY KEY (`id`)\n);\nLOCK TABLES `{0}` WRITE;\n",
                          name));
        for (std::uint64_t id = 0; id < rows;) {
            std::string insert = fmt::format("INSERT INTO `{}` VALUES ", name);
            for (int k = 0; k < 1000 && id < rows; ++k, ++id) {
                insert += fmt::format("{}({},'note {} for {}')", k ? "," : "", id, id % 977, name);
            }
            insert += ";\n";
            if (insert.size() + 64 > w.room(reserve)) break;
            w.add(insert);
        }
        w.add("UNLOCK TABLES;\n\n");
    };
    table("customers", 5000, 4096);
    table("orders", UINT64_MAX, 4096);
    table("items", 2000, 0);
    w.add("/*!40014 SET FOREIGN_KEY_CHECKS=1 */;\n-- Dump completed\n");
    return w.close();
}

enum class Input { Log, LogB, Settings, Csv, CsvB, Lookup, Jsonl, Json, JsonB, Web, Logfmt, Sql };

struct InputFile {
    const char* name;
    std::function<bool(const fs::path&, std::uint64_t)> make;
};

const std::map<Input, InputFile>& input_files() {
    static const std::map<Input, InputFile> files = {
        {Input::Log, {"app.log", [](const fs::path& p, std::uint64_t n) {
                          return write_lines(p, n, "", [](std::uint64_t i) { return log_line(i, false); });
                      }}},
        {Input::LogB, {"app-b.log", [](const fs::path& p, std::uint64_t n) {
                           return write_lines(p, n, "", [](std::uint64_t i) { return log_line(i, true); });
                       }}},
        {Input::Settings, {"saved.settings", [](const fs::path& p, std::uint64_t) {
                               return write_text(p, "saved=errors|c|0|0|ERROR\n");
                           }}},
        {Input::Csv, {"table.csv", [](const fs::path& p, std::uint64_t n) {
                          return write_lines(p, n, "id,group,price,qty,city\n",
                                             [](std::uint64_t i) { return csv_row(i, false); });
                      }}},
        {Input::CsvB, {"table-b.csv", [](const fs::path& p, std::uint64_t n) {
                           return write_lines(p, n, "id,group,price,qty,city\n",
                                              [](std::uint64_t i) { return csv_row(i, true); });
                       }}},
        {Input::Lookup, {"lookup.csv", [](const fs::path& p, std::uint64_t) {
                             std::string rows = "group,label\n";
                             for (int g = 0; g < 50; ++g) rows += fmt::format("g{},label {}\n", g, g);
                             return write_text(p, rows);
                         }}},
        {Input::Jsonl, {"events.jsonl", [](const fs::path& p, std::uint64_t n) {
                            return write_lines(p, n, "", jsonl_line);
                        }}},
        {Input::Json, {"items.json", [](const fs::path& p, std::uint64_t n) {
                           return write_lines(
                               p, n, "[\n", [](std::uint64_t i) { return json_item(i, false); }, "\n]\n");
                       }}},
        {Input::JsonB, {"items-b.json", [](const fs::path& p, std::uint64_t n) {
                            return write_lines(
                                p, n, "[\n", [](std::uint64_t i) { return json_item(i, true); }, "\n]\n");
                        }}},
        {Input::Web, {"access.log", [](const fs::path& p, std::uint64_t n) {
                          return write_lines(p, n, "", web_line);
                      }}},
        {Input::Logfmt, {"events.logfmt", [](const fs::path& p, std::uint64_t n) {
                             return write_lines(p, n, "", logfmt_line);
                         }}},
        {Input::Sql, {"dump.sql", write_sql}},
    };
    return files;
}

// What a successful run shows: its exit code, text its standard output starts with (or holds
// near its start), and at least this much output; or, for a run that writes files, the file or
// folder that must have been made (removed after the check).
struct Case {
    std::string name;
    std::vector<Input> inputs;
    std::string args;  // {0}, {1}: the inputs' paths; {out}: a scratch output path
    int exit_code = 0;
    std::string expect_text;
    std::uint64_t min_out_bytes = 1;
    std::string out_path;  // relative to the scratch folder; empty: standard output is checked
    bool make_out_dir = false;  // the command writes into a folder that must exist
    bool rewrites_input = false;  // it changes its input: no command that reads it may run beside it
};

std::vector<Case> cases(std::uint64_t size) {
    using I = Input;
    const std::uint64_t big = size / 4;    // a result that is a good part of the input
    const std::uint64_t all = size * 9 / 10;  // a rewrite of the whole input
    const std::uint64_t lines = size / 150;  // about the log's line count
    const std::string time_from = stamp(log_ms(30'000)), time_to = stamp(log_ms(30'500));
    return {
        {"filter", {I::Log}, "filter 'served in 5 ms' {0}", 0, "served in 5 ms", size / 2000},
        {"filter-to-file", {I::Log}, "filter INFO {0} -o {out}", 0, "", 0, "kept.log"},
        {"filter-to-gz", {I::Log}, "filter ERROR {0} -o {out}", 0, "", 0, "kept.log.gz"},
        {"filter-context", {I::Log}, "filter -C 2 -n -e ERROR --not worker-3 {0}", 0, "ERROR", big / 100},
        {"levels", {I::Log}, "levels ERROR,WARN {0}", 0, "ERROR", big / 10},
        {"count", {I::Log}, "count ERROR {0}", 0, "", 2},
        // grep and runs over several files hold each file's output until the file is done: most
        // lines match here.
        {"grep", {I::Log}, "grep INFO {0}", 0, "app.log:1:2026-12-19", size / 2},
        {"saved", {I::Log, I::Settings}, "filter --saved errors --settings {1} {0}", 0, "ERROR", size / 200},
        // --count holds one entry per different text: 16 workers here.
        {"extract", {I::Log}, "extract -E 'worker-[0-9]+' --count {0}", 0, "worker-", 20},
        {"stats", {I::Log}, "stats {0}", 0, "", 100},
        {"split", {I::Log}, "split --lines 1000000 {0} --out-dir {out}", 0, "", 0, "split", true},
        {"split-size-gz", {I::Log}, "split --size 300MB --gz {0} --out-dir {out}", 0, "", 0, "split", true},
        {"merge", {I::Log, I::LogB}, "merge {0} {1}", 0, "app", 2 * all},
        {"levels-files", {I::Log, I::LogB}, "levels INFO,DEBUG {0} {1}", 0, "app.log:2026-12-19", size},
        {"count-files", {I::Log, I::LogB}, "count ERROR {0} {1}", 0, "app.log: ", 20},
        {"diff", {I::Log, I::LogB}, "diff {0} {1}", 1, "--- ", 100},
        {"only-in", {I::Log, I::LogB}, "only-in {0} {1}", 1, "request", 100},
        // The gap list (a pause every 20,000 lines) and the templates (a few) are what these hold.
        {"gaps", {I::Log}, "gaps {0} --min 30s", 0, "+1 m", 20},
        {"patterns", {I::Log}, "patterns {0}", 0, "", 20},
        {"replace", {I::Log}, "replace worker WORKER {0}", 0, "WORKER-", all},
        {"head", {I::Log}, "head -n 1000 {0}", 0, "2026-12-19", 1000},
        {"tail", {I::Log}, "tail -n 1000 {0}", 0, "2026-12-19", 1000},
        {"slice-lines", {I::Log}, fmt::format("slice {{0}} --lines {}-{}", lines / 2, lines / 2 + 1000), 0,
         "2026-12-19", 1000},
        {"slice-time", {I::Log}, fmt::format("slice {{0}} --from '{}' --to '{}'", time_from, time_to), 0,
         time_from.substr(0, 19), 1000},
        {"slice-bytes", {I::Log}, fmt::format("slice {{0}} --bytes {}-{}", size / 2, size / 2 + 100'000), 0,
         "2026-12-19", 100'000},
        {"sort", {I::Log}, "sort -r {0}", 0, "2026-12-19", all},
        {"uniq", {I::Log}, "uniq {0}", 0, "2026-12-19", all},
        {"uniq-count", {I::Log}, "uniq -c {0}", 0, "1\t2026-12-19", all},
        {"transform", {I::Log}, "transform --op upper {0}", 0, "2026-12-19 ", all},
        {"redact", {I::Log}, "redact {0} --ips", 0, "<email-", size / 2},
        // The last command on the log: it rewrites it.
        {"replace-in-place", {I::Log}, "replace --in-place INFO NOTE {0}", 0, "", 0, "", false, true},

        {"csv-cut", {I::Csv}, "csv {0} cut 3,1", 0, "price,id\n", big},
        {"csv-drop", {I::Csv}, "csv {0} drop city", 0, "id,group,price,qty\n", big},
        {"csv-where", {I::Csv}, "csv {0} where 'qty>11' city=Oslo", 0, "id,group,price,qty,city\n", big / 100},
        // stats caps its distinct values; group holds a row per city (8).
        {"csv-stats", {I::Csv}, "csv {0} stats price", 0, "column: price", 50},
        {"csv-group", {I::Csv}, "csv {0} group city --sum price", 0, "city,rows", 50},
        // The sort holds one key per record; the table has 5 columns and records of about 30
        // bytes, as a user's table would.
        {"csv-sort", {I::Csv}, "csv {0} sort --by price --desc", 0, "id,group,price,qty,city\n", all},
        {"split-csv", {I::Csv}, "split --lines 1000000 --csv --repeat-header {0} --out-dir {out}", 0, "", 0,
         "split", true},
        {"validate", {I::Csv}, "validate {0} --numeric 3,4", 0, "", 0},
        {"derive", {I::Csv}, "derive {0} --name total --expr '{{price}} * {{qty}}'", 0, "id,group,price,qty,city,total",
         big},
        // The lookup side holds the distinct keys of a small table of 50 groups.
        {"join", {I::Csv, I::Lookup}, "join {0} {1} --on group", 0, "id,group,price,qty,city,label", big},
        // 50 groups by 13 quantities: the pivot held in memory is small.
        {"pivot", {I::Csv}, "pivot {0} --rows group --cols qty --value price --agg sum", 0, "group,", 100},
        {"diff-table", {I::Csv, I::CsvB}, "diff-table {0} {1} --key id", 1, "status,", 1000},
        {"convert-csv-json", {I::Csv}, "convert {0} --to json", 0, "[", all},
        {"convert-csv-jsonl", {I::Csv}, "convert {0} --to jsonl", 0, "{", all},
        {"convert-csv-md", {I::Csv}, "convert {0} --to md", 0, "| id", all},
        {"convert-csv-xlsx", {I::Csv}, "convert {0} --to xlsx -o {out}", 0, "", 0, "table.xlsx"},

        {"jsonl", {I::Jsonl}, "jsonl {0} -q '.status >= 500 and .method = POST'", 0, "{\"ts\"", big / 100},
        {"jsonl-csv", {I::Jsonl}, "jsonl {0} -q '.level = ERROR' --fields ts,user.id --to csv", 0, "ts,user.id",
         size / 2000},
        {"jsonl-count", {I::Jsonl}, "jsonl {0} -q '.ms > 900' --count", 0, "", 2},
        {"stats-fields", {I::Jsonl}, "stats --fields {0}", 0, "", 100},
        {"validate-lines", {I::Jsonl}, "validate {0} --lines", 0, "", 0},
        // A row per distinct value: 1,000 users, two statuses.
        {"values", {I::Jsonl}, "values user.id {0}", 0, "user.id,lines", 1000},
        {"convert-jsonl-csv", {I::Jsonl}, "convert {0} --to csv", 0, "ts,level", big},
        {"convert-jsonl-json", {I::Jsonl}, "convert {0} --to json", 0, "[", all},

        {"format-pretty", {I::Json}, "format {0} --json pretty", 0, "[", all},
        {"validate-json", {I::Json}, "validate {0} --json", 0, "", 0},
        {"stats-fields-array", {I::Json}, "stats --fields {0}", 0, "", 100},
        {"format-minify", {I::Json}, "format {0} --json minify", 0, "[{", big},
        {"convert-json-jsonl", {I::Json}, "convert {0} --to jsonl", 0, "{\"id\"", big},
        {"jsondiff", {I::Json, I::JsonB}, "jsondiff {0} {1}", 1, "price", 20},

        {"query-web", {I::Web}, "query {0} -q '.status >= 500'", 0, "10.", big / 100},
        // Tables per distinct URL (500), minute and status.
        {"report", {I::Web}, "report {0}", 0, "nginx / Apache access log", 200},
        {"report-urls", {I::Web}, "report {0} --urls", 0, "url,requests", 200},
        {"convert-log-csv", {I::Web}, "convert {0} --to csv", 0, "", size / 2},

        {"convert-logfmt-csv", {I::Logfmt}, "convert {0} --to csv", 0, "ts,level", big},
        {"values-logfmt", {I::Logfmt}, "values status {0}", 0, "status,lines", 20},

        {"sqldump-tables", {I::Sql}, "sqldump {0} tables", 0, "table,rows,bytes,created\n", 50},
        {"sqldump-extract", {I::Sql}, "sqldump {0} extract orders", 0, "", size / 2},
        {"sqldump-split", {I::Sql}, "sqldump {0} split --out-dir {out}", 0, "", 50, "sql-parts"},
    };
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

std::uint64_t tree_size(const fs::path& p) {
    std::error_code ec;
    if (fs::is_regular_file(p, ec)) return fs::file_size(p, ec);
    std::uint64_t total = 0;
    for (const auto& e : fs::recursive_directory_iterator(p, ec)) {
        if (e.is_regular_file(ec)) total += e.file_size(ec);
    }
    return total;
}

// How many commands run at once (QUORVEL_BENCH_CLI_MEMORY_JOBS, default 8): each one's peak is
// its own process's, so running them side by side changes only how long the whole takes, and
// most of these commands wait on their input or output for part of their run.
std::size_t jobs() {
    const char* env = std::getenv("QUORVEL_BENCH_CLI_MEMORY_JOBS");
    const long n = env && *env ? std::strtol(env, nullptr, 10) : 8;
    return static_cast<std::size_t>(std::clamp<long>(n, 1, 8));
}

// The inputs, made by the first command that reads one (the others wait for it) and deleted
// once the last command that reads it has ended.
class Inputs {
public:
    Inputs(fs::path dir, std::uint64_t size, const std::vector<Case>& all) : dir_(std::move(dir)), size_(size) {
        for (const Case& k : all) {
            for (const Input in : k.inputs) ++readers_[in];
        }
    }

    // The input's path, made now if no command made it yet; false when it could not be written.
    bool get(Input in, fs::path& path) {
        const InputFile& file = input_files().at(in);
        path = dir_ / file.name;
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !making_.contains(in); });
        if (const auto it = made_.find(in); it != made_.end()) return it->second;
        making_.insert(in);
        lock.unlock();
        const bool ok = file.make(path, size_);
        bench::time_command("cat " + quoted(path) + " > /dev/null");  // into the page cache
        lock.lock();
        making_.erase(in);
        made_[in] = ok;
        changed_.notify_all();
        return ok;
    }

    // A command that read `in` has ended.
    void done(Input in) {
        {
            std::lock_guard lock(mutex_);
            if (--readers_[in] == 0) {
                std::error_code ec;
                fs::remove(dir_ / input_files().at(in).name, ec);
            }
        }
        changed_.notify_all();
    }

    // Makes the inputs in `order` one after another while the commands run, so that the next
    // group of commands finds its input written instead of waiting for it; never more than
    // `live` inputs are on disk at a time, those the running commands read included.
    void make_ahead(const std::vector<Input>& order, std::size_t live) {
        for (const Input in : order) {
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return live_count() < live; });
            }
            fs::path path;
            (void)get(in, path);
        }
    }

private:
    // Inputs made (or being made) and not yet deleted; under the lock.
    std::size_t live_count() const {
        std::size_t n = making_.size();
        for (const auto& [in, ok] : made_) n += ok && readers_.at(in) > 0 ? 1 : 0;
        return n;
    }

    fs::path dir_;
    std::uint64_t size_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<Input, int> readers_;
    std::map<Input, bool> made_;
    std::set<Input> making_;
};

}  // namespace

int main() {
    const fs::path dir = bench::scratch_dir() / "cli-memory";
    const std::uint64_t size = bench_size();
    const std::size_t workers = jobs();
    std::error_code ec;
    fs::create_directories(dir, ec);
    // The inputs on disk at a time; per command running at once its biggest output files (a
    // split: the input once more, a sort's spill runs); and some room besides.
    if (bench::free_bytes(dir) < (kInputsAhead + workers) * size + 1024 * kMiB) {
        fmt::print("bench cli-memory: skipped, not enough free disk space in {}\n", dir.string());
        return 0;
    }
    const std::string q = bench::program_dir() + "/quorvel-cli";
    std::vector<Case> all = cases(size);
    // QUORVEL_BENCH_CLI_MEMORY_ONLY=grep,sort runs only the commands named.
    if (const char* only = std::getenv("QUORVEL_BENCH_CLI_MEMORY_ONLY"); only && *only) {
        const std::string list = fmt::format(",{},", only);
        std::erase_if(all, [&](const Case& k) { return list.find("," + k.name + ",") == std::string::npos; });
    }
    Inputs inputs(dir, size, all);
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t next = 0;     // the next command to start
    std::size_t started = 0;  // commands started and not ended
    bool exclusive_waiting = false;  // a command that rewrites its input waits to start
    std::vector<std::optional<std::string>> lines(all.size());
    std::size_t printed = 0;
    int failures = 0;

    const auto run_case = [&](std::size_t c) {
        const Case& k = all[c];
        std::vector<std::string> paths;
        bool inputs_ok = true;
        for (const Input in : k.inputs) {
            fs::path p;
            inputs_ok = inputs.get(in, p) && inputs_ok;
            paths.push_back(quoted(p));
        }
        // Each command writes into a folder of its own, so that commands running at once never
        // meet in their outputs.
        const fs::path own = dir / ("run-" + k.name);
        fs::create_directories(own, ec);
        const fs::path out = own / (k.out_path.empty() ? "out" : k.out_path);
        const fs::path err_path = own / "stderr.txt";
        if (k.make_out_dir) fs::create_directories(out, ec);
        std::string line = fmt::format(fmt::runtime(k.args), paths.size() > 0 ? paths[0] : "",
                                       paths.size() > 1 ? paths[1] : "", fmt::arg("out", quoted(out)));
        std::string why;
        bench::CapturedRun run;
        if (!inputs_ok) {
            why = "cannot write its input";
        } else {
            run = bench::run_captured(q + " " + line + " 2> " + quoted(err_path));
            std::vector<std::string> faults;
            if (run.run.peak_mib > kBoundMiB) faults.push_back("over the bound");
            if (run.exit_code != k.exit_code) {
                std::string err;
                if (std::FILE* f = std::fopen(err_path.c_str(), "r")) {
                    char buf[512];
                    err.assign(buf, std::fread(buf, 1, sizeof buf, f));
                    std::fclose(f);
                }
                while (!err.empty() && err.back() == '\n') err.pop_back();
                faults.push_back(fmt::format("exit code {} instead of {}{}{}", run.exit_code, k.exit_code,
                                             err.empty() ? "" : ": ", err));
            } else if (!k.out_path.empty()) {
                if (!fs::exists(out, ec) || tree_size(out) == 0) {
                    faults.push_back(fmt::format("made no {}", k.out_path));
                }
            } else if (run.out_bytes < k.min_out_bytes) {
                faults.push_back(fmt::format("wrote {} bytes, expected at least {}", run.out_bytes, k.min_out_bytes));
            } else if (run.out_head.find(k.expect_text) == std::string::npos) {
                faults.push_back(fmt::format("its output does not hold \"{}\"", k.expect_text));
            }
            for (const auto& f : faults) why += (why.empty() ? "" : "; ") + f;
        }
        fs::remove_all(own, ec);
        for (const Input in : k.inputs) inputs.done(in);
        std::lock_guard lock(mutex);
        lines[c] = fmt::format("bench cli-memory-{}: {} MiB (bound {} MiB) at {}{}{}\n", k.name, run.run.peak_mib,
                               kBoundMiB, bench::size_text(size), why.empty() ? "" : " FAIL: ", why);
        if (!why.empty()) ++failures;
        // The lines come out in the order of the commands, whichever ended first.
        for (; printed < lines.size() && lines[printed]; ++printed) fmt::print("{}", *lines[printed]);
        std::fflush(stdout);
    };

    const auto work = [&] {
        for (;;) {
            std::size_t c;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return !exclusive_waiting; });
                if (next == all.size()) return;
                c = next++;
                // A command that rewrites its input starts once every command before it has ended
                // (they may read that input); none after it starts before it.
                if (all[c].rewrites_input) {
                    exclusive_waiting = true;
                    changed.wait(lock, [&] { return started == 0; });
                    exclusive_waiting = false;
                    changed.notify_all();
                }
                ++started;
            }
            run_case(c);
            {
                std::lock_guard lock(mutex);
                --started;
            }
            changed.notify_all();
        }
    };
    // The inputs in the order the commands first read them, made ahead on a thread of their own:
    // writing one takes seconds, which the commands before it spend running.
    std::vector<Input> first_read;
    for (const Case& k : all) {
        for (const Input in : k.inputs) {
            if (std::find(first_read.begin(), first_read.end(), in) == first_read.end()) first_read.push_back(in);
        }
    }
    std::thread maker([&] { inputs.make_ahead(first_read, kInputsAhead); });
    std::vector<std::thread> pool;
    for (std::size_t w = 1; w < workers; ++w) pool.emplace_back(work);
    work();
    for (auto& t : pool) t.join();
    maker.join();
    fs::remove_all(dir, ec);
    if (failures > 0) {
        fmt::print("bench cli-memory: FAIL: {} of {} commands\n", failures, all.size());
        return 1;
    }
    return 0;
}
