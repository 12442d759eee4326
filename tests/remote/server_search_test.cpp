/*
 * Checks how a search is handed to grep on an ssh server: which queries qualify, what shell script
 * is sent, how grep's output becomes byte spans, and what a finished search reports. The early
 * tests compare text or run the commands in a local /bin/sh; the ServerSearch tests go through ssh
 * and skip when the test server is unavailable. Several expected scripts are spelled out in full,
 * so a change in grep_script's wording has to be made here too.
 */
#include "remote/server_search.h"

#include <gtest/gtest.h>

#include "remote/ssh.h"
#include "remote/ssh_reader.h"
#include "support/run_tool.h"
#include "support/scratch_dir.h"
#include "support/ssh_server.h"

namespace quorvel {
namespace {

SearchQuery query(std::string pattern, bool regex, bool case_sensitive, bool whole_word = false) {
    SearchQuery q;
    q.pattern = std::move(pattern);
    q.regex = regex;
    q.case_sensitive = case_sensitive;
    q.whole_word = whole_word;
    return q;
}

// The guard ahead of grep in the expected scripts. The failure tests below read its stderr text
// back as the error, and exit 3 ends the script before grep runs.
constexpr std::string_view kFileCheck = "[ -f \"$f\" ] || { echo \"$f: No such file\" >&2; exit 3; }; ";

// The pattern is UTF-8, so the file's bytes must agree with it: é is C3 A9 there but the single
// byte E9 in ISO 8859-1, while ASCII is the same in both. UTF-16 puts a zero byte beside each
// ASCII letter, and grep takes a line feed in a pattern as a break between two patterns.
TEST(ServerSearchChoice, OnlyQueriesGrepAnswersAlikeRunOnTheServer) {
    auto encoding = [](EncodingKind kind) {
        Encoding e;
        e.kind = kind;
        return e;
    };
    // grep matches one line at a time, so a dot that may also match a line break cannot be left to
    // it.
    SearchQuery multiline = query("a.b", true, true);
    multiline.multiline = true;
    struct Case {
        const char* what;
        SearchQuery q;
        EncodingKind kind;
        bool on_server;
    };
    const Case cases[] = {
        {"plain UTF-8", query("ERROR", false, true), EncodingKind::Utf8, true},
        {"non-ASCII in UTF-8", query("caf\xC3\xA9", false, false), EncodingKind::Utf8, true},
        {"empty", query("", false, true), EncodingKind::Utf8, false},
        {"a line feed in it", query("a\nb", false, true), EncodingKind::Utf8, false},
        {"dot matches breaks", multiline, EncodingKind::Utf8, false},
        {"UTF-16", query("ERROR", false, true), EncodingKind::Utf16Le, false},
        {"ASCII in a code page", query("ERROR", false, true), EncodingKind::Windows1252, true},
        {"non-ASCII in a code page", query("caf\xC3\xA9", false, true), EncodingKind::Iso8859_1, false},
    };
    for (const Case& c : cases) EXPECT_EQ(runs_on_server(c.q, encoding(c.kind)), c.on_server) << c.what;
}

TEST(GrepScript, Forms) {
    // A case-insensitive literal goes out as an extended regex with its dot escaped; the
    // case-sensitive one below uses -F and keeps a.* untouched.
    EXPECT_EQ(grep_script("/var/log/x.log", query("a.b", false, false), std::nullopt, GrepMode::All),
              "LC_ALL=C; export LC_ALL; f='/var/log/x.log'; " + std::string(kFileCheck) +
                  "m=-E; grep -a -b -o -i $m -e 'a\\.b' -- \"$f\"");
    // tail -c + counts from 1, so the range 10 to 30 becomes +11, and head takes 30 - 10 = 20
    // bytes. grep then counts its offsets from the start of the piped part, not of the file.
    EXPECT_EQ(grep_script("/x", query("a.*", false, true), GrepRange{10, 30}, GrepMode::All),
              "LC_ALL=C; export LC_ALL; f='/x'; " + std::string(kFileCheck) +
                  "m=-F; tail -c +11 -- \"$f\" | head -c 20 | grep -a -b -o $m -e 'a.*'");
    // A regex uses grep's -P where the probe finds it and -E elsewhere. -m 1 stops after one
    // matching line, but -o may print several matches from it, hence head -n 1. The pipeline then
    // ends with head's exit status, so grep's own is sent on stderr as a marked line.
    EXPECT_EQ(grep_script("~/l", query("it's", true, true, true), GrepRange{0, 5}, GrepMode::First),
              "LC_ALL=C; export LC_ALL; f=~/'l'; " + std::string(kFileCheck) +
                  "m=-E; echo | grep -qP '' 2>/dev/null && m=-P; { tail -c +1 -- \"$f\" | head -c 5 | "
                  "grep -a -b -o -w -m 1 $m -e 'it'\\''s'; echo \"quorvel-grep-status $?\" >&2; } | head -n 1");
    // Folding Ä to ä needs a UTF-8 locale; the case-sensitive search just below compares bytes and
    // can stay in the C locale.
    EXPECT_NE(grep_script("/x", query("ÄRGER", false, false), std::nullopt, GrepMode::Last).find("LC_ALL=C.UTF-8;"),
              std::string::npos);
    EXPECT_NE(grep_script("/x", query("ÄRGER", false, true), std::nullopt, GrepMode::Last).find("LC_ALL=C;"),
              std::string::npos);
    // An end before the start gives a length of 0, so grep gets no input instead of head getting a
    // negative count.
    EXPECT_NE(grep_script("/x", query("a", false, true), GrepRange{9, 3}, GrepMode::All).find("head -c 0 "),
              std::string::npos);
}

// What reaches the server's shell as one command line (the search, the read server, the tail of
// a follow), run here by /bin/sh as sshd runs it with the user's shell: a file name and a
// pattern full of shell syntax name their file and their text, and run nothing.
TEST(ServerScripts, HostileNamesAndPatternsRunNothingInARealShell) {
    test::ScratchDir dir("server-scripts");
    const std::string d = dir.path().string();
    // Names cannot hold "/": what they would create lands in the folder the shell runs in.
    const std::vector<std::string> names = {
        "a$(touch P1)b.log", "`touch P2`.log", "x'; touch P3; '.log", "q\"; touch P4; \".log", "l1\ntouch P5.log",
        "$HOME;$IFS&.log",
    };
    const std::string pattern = "see $(touch P6) `touch P7` 'q' \"; touch P8";
    const std::string text = "first line\n" + pattern + "\n";
    const auto run_here = [&](const std::string& line) {
        return test::run_tool({"/bin/sh", "-c", "cd " + shell_quote(d) + " && " + line}).out;
    };
    const RemoteSettings settings;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string path = dir.write(name, text).string();
        const std::string search = sh_c_command(grep_script(path, query(pattern, false, true), std::nullopt, GrepMode::All));
        EXPECT_EQ(run_here(search), "11:" + pattern + "\n");
        const ProcessCommand tail = ssh_tail_command("host", std::nullopt, path, 7, false, settings);
        // The last argument is the command line the server's shell would get, so it can run here
        // without ssh.
        EXPECT_EQ(run_here(tail.args.back()), text.substr(text.size() - 7));
        RemoteAddress::Ssh address;
        address.target = "host";
        address.path = path;
        const ProcessCommand reader = ssh_command_for(address, settings);
        EXPECT_EQ(run_here(reader.args.back()), std::to_string(text.size()) + "\n");
        std::vector<std::string> expected{name};
        EXPECT_EQ(dir.names(), expected) << "the shell ran part of a name or of the pattern";
        std::filesystem::remove(path);
    }
}

// The text after the first colon gives the length, so +7:a:b covers 3 bytes, 7 to 10, and a bare
// 0: is an empty match. The base is where the searched range starts: 12 with base 100 becomes 112.
// An offset too large for 64 bits yields no span.
TEST(GrepScript, OutputLines) {
    const struct {
        const char* line;
        std::uint64_t base;
        std::optional<MatchSpan> span;
    } cases[] = {
        {"12:abc", 0, MatchSpan{12, 15}},
        {"12:abc", 100, MatchSpan{112, 115}},
        {"+7:a:b", 0, MatchSpan{7, 10}},
        {"0:", 5, MatchSpan{5, 5}},
        {"-1:x", 0, std::nullopt},
        {"+:x", 0, std::nullopt},
        {"1a:x", 0, std::nullopt},
        {"no colon", 0, std::nullopt},
        {"99999999999999999999:x", 0, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_grep_line(c.line, c.base), c.span) << c.line;
}

class ServerSearch : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server_.available()) GTEST_SKIP() << "no ssh server for this test: " << server_.why_not();
        settings_.ssh_config = server_.client_config().string();
    }
    RemoteAddress::Ssh address(const std::filesystem::path& p) const { return {server_.target(), p.string(), std::nullopt}; }

    // Returns a copy of the job's state, made while its mutex is held. With no range the task is
    // marked whole_file and its start and end keep their defaults.
    FindAllState find_all(const std::filesystem::path& file, SearchQuery q, std::optional<GrepRange> range,
                          std::size_t cap = kFindAllServerCap, bool cancelled = false) {
        FindAllServerTask task;
        task.address = address(file);
        task.query = std::move(q);
        task.whole_file = !range;
        if (range) {
            task.start = range->start;
            task.end = range->end;
        }
        task.job = std::make_shared<FindAllJob>();
        task.settings = settings_;
        task.cap = cap;
        if (cancelled) task.cancel.set();
        // The task is moved away on the next line, so the job is shared first to read its state
        // afterwards.
        auto job = task.job;
        find_all_on_server(std::move(task));
        std::lock_guard lock(job->mutex);
        return job->state;
    }

    test::SshServer server_;
    RemoteSettings settings_;
};

// Works out the expected spans without grep. The search resumes past each match, so matches do not
// overlap, as with grep -o: aa in aaaa gives 0 to 2 and 2 to 4. A match cut by either edge of the
// range is left out.
std::vector<MatchSpan> literal_matches(const std::string& text, const std::string& needle, std::uint64_t from,
                                       std::uint64_t to) {
    std::vector<MatchSpan> out;
    for (auto at = text.find(needle, from); at != std::string::npos && at + needle.size() <= to;
         at = text.find(needle, at + needle.size())) {
        out.push_back({at, at + needle.size()});
    }
    return out;
}

TEST_F(ServerSearch, FindAllWholeFileAndRange) {
    test::ScratchDir dir("server-search");
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i) + " it's ERROR here, error again\n";
    const auto file = dir.write("log file.txt", text);

    auto all = find_all(file, query("ERROR", false, true), std::nullopt);
    EXPECT_TRUE(all.done);
    EXPECT_EQ(all.outcome, FindAllOutcome::Finished);
    EXPECT_EQ(all.error, std::nullopt);
    EXPECT_EQ(all.matches, literal_matches(text, "ERROR", 0, text.size()));

    auto quoted = find_all(file, query("it's", false, true), std::nullopt);
    EXPECT_EQ(quoted.matches, literal_matches(text, "it's", 0, text.size()));

    auto nocase = find_all(file, query("error", false, false), std::nullopt);
    EXPECT_EQ(nocase.matches.size(), 6000u);

    auto ranged = find_all(file, query("ERROR", false, true), GrepRange{1000, 5000});
    EXPECT_EQ(ranged.matches, literal_matches(text, "ERROR", 1000, 5000));

    auto capped = find_all(file, query("ERROR", false, true), std::nullopt, 5);
    EXPECT_TRUE(capped.capped);
    EXPECT_EQ(capped.matches.size(), 5u);
    EXPECT_EQ(capped.error, std::nullopt);

    auto cancelled = find_all(file, query("ERROR", false, true), std::nullopt, kFindAllServerCap, true);
    EXPECT_EQ(cancelled.outcome, FindAllOutcome::Cancelled);
    EXPECT_EQ(cancelled.error, std::nullopt);
}

TEST_F(ServerSearch, FailuresAreErrorsNotNoMatch) {
    test::ScratchDir dir("server-search-fail");
    const auto file = dir.write("f", "abc abc\n");
    const auto missing = dir / "missing.log";
    auto whole = find_all(missing, query("a", false, true), std::nullopt);
    EXPECT_EQ(whole.error, missing.string() + ": No such file");
    // In the ranged form grep reads from a pipe and would see a missing file as empty input, so
    // this error depends on the file check that runs before the pipe.
    auto ranged = find_all(missing, query("a", false, true), GrepRange{0, 10});
    EXPECT_EQ(ranged.error, missing.string() + ": No such file");

    auto bad = find_all(file, query("a(", true, true), std::nullopt);
    ASSERT_TRUE(bad.error.has_value());
    EXPECT_TRUE(bad.matches.empty());

    RemoteSearchContext ctx{address(file), query("a(", true, true), {}, settings_, std::nullopt};
    // A failed search and one without a match both return nullopt; ctx.error tells them apart.
    EXPECT_EQ(run_remote_command(ctx, 0, 8, GrepMode::First), std::nullopt);
    ASSERT_TRUE(ctx.error.has_value());
    EXPECT_EQ(ctx.error->find("quorvel-grep-status"), std::string::npos) << *ctx.error;
}

TEST_F(ServerSearch, FirstAndLastMatchInARange) {
    test::ScratchDir dir("server-search-next");
    const std::string text = "one match\ntwo match match\nthree\n";
    const auto file = dir.write("f", text);
    RemoteSearchContext ctx{address(file), query("match", false, true), {}, settings_, std::nullopt};
    EXPECT_EQ(run_remote_command(ctx, 0, text.size(), GrepMode::First), (MatchSpan{4, 9}));
    EXPECT_EQ(run_remote_command(ctx, 10, text.size(), GrepMode::First), (MatchSpan{14, 19}));
    // The matches start at 4, 14 and 20. The last two share a line, so finding the right line is
    // not enough: the answer is 20, not 14.
    EXPECT_EQ(run_remote_command(ctx, 0, text.size(), GrepMode::Last), (MatchSpan{20, 25}));
    EXPECT_EQ(run_remote_command(ctx, 26, text.size(), GrepMode::Last), std::nullopt);
    EXPECT_EQ(run_remote_command(ctx, 5, 5, GrepMode::First), std::nullopt);
    // grep exits with 1 when nothing matches, and that must not be recorded as a failure.
    EXPECT_EQ(ctx.error, std::nullopt);
}

}  // namespace
}  // namespace quorvel
