// Named session files: names made safe, the listing, and reading damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "state/named_session.h"
#include "support/scratch_dir.h"

namespace quorvel {
namespace {
using test::ScratchDir;

namespace fs = std::filesystem;

// A session name is user text that becomes a file name, so the result must be a direct child of
// the given folder or nothing at all.
TEST(NamedSession, FileNamesStayInTheirFolder) {
    const fs::path folder = "/d/sessions";
    struct Case {
        const char* name;
        std::optional<std::string> file;
    };
    // Spaces and dots are stripped from both ends first, and a name with nothing left gives no
    // path. Separators, other reserved characters and invalid UTF-8 bytes then become underscores:
    // "../../etc/passwd" loses its leading dots, and the three slashes turn into "_.._etc_passwd".
    const std::vector<Case> cases = {
        {"  work: today?  ", "work_ today_.session"},
        {"..", std::nullopt},
        {"", std::nullopt},
        {" . ", std::nullopt},
        {"../../etc/passwd", "_.._etc_passwd.session"},
        {"a/b\\c", "a_b_c.session"},
        {"Отчёт 2024", "Отчёт 2024.session"},
        {"日志", "日志.session"},
        {"x\xff", "x_.session"},
        {".hidden.", "hidden.session"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = session_file_path(c.name, folder);
        ASSERT_EQ(path.has_value(), c.file.has_value());
        // A refused name has no path to look at, and the line above has already checked that the
        // refusal was expected.
        if (!path) continue;
        EXPECT_EQ(path->filename().string(), *c.file);
        EXPECT_EQ(path->parent_path(), folder);
    }
    // Without a folder even a good name gives no path.
    EXPECT_EQ(session_file_path("ok", std::nullopt), std::nullopt);
}

TEST(NamedSession, WritesAndReadsBack) {
    NamedSession s;
    SessionTab first{TabRecord{5, 1, true, {2, 9}, "/a.log", std::nullopt}, true, std::nullopt};
    SessionFilter filter;
    // The pattern itself contains the field separator "|". It can be read back because the pattern
    // is the last field of its line and takes everything that remains.
    filter.first = FilterTerm{SearchQuery{"ERROR|WARN", true, false, false, false}, false};
    filter.terms = {FilterTerm{SearchQuery{"noise", false, true, true, false}, true}};
    filter.levels = 3;
    SessionTab second{TabRecord{0, 0, false, {}, "/b.log", std::nullopt}, false, filter};
    s.tabs = {first, second};
    FileOptions o;
    o.wrap = true;
    o.path = "/a.log";
    s.file_options = {o};
    // This pattern contains "=", so a line may be split into key and value only at its first "=".
    s.highlights = {Highlight{false, 4, SearchQuery{"id=\\d+", true, false, false, false}}};
    s.active = 1;
    const std::string text = write_session_file(s);
    // The exact text fixes the format. Lines after the tabs refer to them by position from 0, so
    // "filter=1" belongs to /b.log, and switched-on search options appear as letters, as in "cw".
    EXPECT_EQ(text,
              "# Quorvel session\ntab=5|1|1|2,9|/a.log\npinned=0\ntab=0|0|0||/b.log\nfilter=1|3|0|r|ERROR|WARN\n"
              "filterterm=1|1|cw|noise\nfileopt=||w||/a.log\nmark=0|4|r|id=\\d+\nactive=1\n");
    EXPECT_EQ(read_session_file(text), s);
}

TEST(NamedSession, ReadsDamagedFiles) {
    // The first tab line is malformed, so position 0 is the second tab.
    const NamedSession a = read_session_file("tab=bad\ntab=1|0|0||/x\npinned=0\npinned=1\npinned=z\n");
    ASSERT_EQ(a.tabs.size(), 1u);
    EXPECT_TRUE(a.tabs[0].pinned);

    // 19 is 16 + 3, so keeping the four low bits leaves 3. The line itself is accepted because 19
    // is not above 255.
    const NamedSession b = read_session_file("filterterm=0|1|r|x\ntab=0|0|0||/x\nfilterterm=0|1|r|x\nfilter=0|19|0||ERROR\n");
    ASSERT_EQ(b.tabs.size(), 1u);
    ASSERT_TRUE(b.tabs[0].filter);
    EXPECT_EQ(b.tabs[0].filter->levels, 3) << "only the four low bits are kept";
    EXPECT_TRUE(b.tabs[0].filter->terms.empty()) << "terms before their filter are ignored";
    EXPECT_EQ(b.tabs[0].filter->first.query.pattern, "ERROR");

    // Each of the three filter lines is dropped for a different reason, while the tab before them
    // survives. An unreadable active value falls back to 0.
    const NamedSession c = read_session_file("tab=0|0|0||/x\nfilter=0|999|0||x\nfilter=1|||r|y\nfilter=0|\nactive=q\n");
    EXPECT_FALSE(c.tabs[0].filter) << "levels above 255, a position past the tabs, too few fields";
    EXPECT_EQ(c.active, 0u);

    // An empty levels field means that no levels are set, which differs from a value of 0.
    const NamedSession d = read_session_file("tab=0|0|0||/x\nfilter=0||1|rcwd|a|b\nfilter=0||0||second\n");
    ASSERT_TRUE(d.tabs[0].filter);
    EXPECT_EQ(d.tabs[0].filter->first.query.pattern, "second") << "a later filter replaces the earlier one";
    EXPECT_FALSE(d.tabs[0].filter->levels);
    EXPECT_EQ(read_session_file(""), NamedSession{});
}

TEST(NamedSession, ListsSessionFilesNewestFirst) {
    ScratchDir dir("sessions-list");
    const fs::path folder = dir / "sessions";
    EXPECT_TRUE(list_sessions(folder).empty()) << "no folder yet";
    fs::create_directories(folder);
    dir.write("sessions/old.session", "");
    dir.write("sessions/new.session", "");
    dir.write("sessions/upper.SESSION", "");
    dir.write("sessions/other.txt", "");
    const auto now = fs::file_time_type::clock::now();
    // Files written in quick succession can share a time, so the times are set apart explicitly.
    // upper.SESSION keeps the latest time and would come first if the extension were matched
    // without regard to case.
    fs::last_write_time(folder / "old.session", now - std::chrono::hours(2));
    fs::last_write_time(folder / "new.session", now - std::chrono::hours(1));
    EXPECT_EQ(list_sessions(folder), (std::vector<std::string>{"new", "old"}));
}

TEST(NamedSession, ListsOnlyNamesEndingInTheSessionExtension) {
    ScratchDir dir("sessions-names");
    const fs::path folder = dir / "sessions";
    fs::create_directories(folder / "z.session");  // a folder is judged by its name alone
    // A name needs something before the extension and must end in it exactly, so ".session" and
    // "..session." are both left out.
    for (const char* name : {"notes.session", "a.b.session", ".session", "x.SESSION", "session", "y.session.bak", "..session.",
                             "bad\xff.session"}) {
        dir.write(std::string("sessions/") + name, "");
    }
    std::vector<std::string> stems;
    for (const SessionFileEntry& e : collect_session_files(fs::directory_iterator(folder))) stems.push_back(e.stem);
    // A directory iterator gives no fixed order, so the names are sorted before comparing.
    std::sort(stems.begin(), stems.end());
    // Only the last extension is removed, which leaves "a.b", and the invalid byte is replaced by
    // U+FFFD so that the listed name is valid UTF-8.
    EXPECT_EQ(stems, (std::vector<std::string>{"a.b", "bad\xEF\xBF\xBD", "notes", "z"}));
    fs::create_directories(dir / "empty");
    EXPECT_TRUE(collect_session_files(fs::directory_iterator(dir / "empty")).empty());
}

TEST(NamedSession, EqualTimesKeepListingOrder) {
    ScratchDir dir("sessions-ties");
    const fs::path folder = dir / "sessions";
    fs::create_directories(folder);
    // One time is taken up front and given to all the files, so the sort has nothing to tell them
    // apart by.
    const auto when = fs::file_time_type::clock::now() - std::chrono::hours(3);
    for (const char* name : {"c", "a", "d", "b", "e"}) {
        dir.write(std::string("sessions/") + name + ".session", "");
        fs::last_write_time(folder / (std::string(name) + ".session"), when);
    }
    std::vector<std::string> listed;
    // The expected order is read from the folder itself, since it depends on the file system.
    // Equal times must keep that order, which calls for a stable sort or one with the same effect.
    for (const SessionFileEntry& e : collect_session_files(fs::directory_iterator(folder))) listed.push_back(e.stem);
    EXPECT_EQ(list_sessions(folder), listed);
}

}  // namespace
}  // namespace quorvel
