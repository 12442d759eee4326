/*
 * Checks the fixed table of worker thread kinds and the lookup that maps a thread's name to its
 * row, or to null. All numbered search threads share one row, whose name is the pattern
 * search-{i}; the pattern itself is not a valid thread name, so the tests look that row up as
 * search-0 or search-15.
 */
#include "jobs/thread_names.h"

#include <gtest/gtest.h>

#include <set>

namespace quorvel {
namespace {

// Accepts lower-case letters and digits with single hyphens between them: "search-0" passes, while
// an empty name, "-a", "a--b" and "Open" do not.
bool is_kebab_word(std::string_view name) {
    if (name.empty() || name.front() == '-' || name.back() == '-') return false;
    char prev = 0;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        if (!ok || (c == '-' && prev == '-')) return false;
        prev = c;
    }
    return true;
}

TEST(ThreadNames, TableHoldsSeventyTwoDistinctKebabCaseNames) {
    std::set<std::string_view> seen;
    for (const WorkerThreadKind& kind : worker_thread_kinds()) {
        SCOPED_TRACE(std::string(kind.name));
        EXPECT_TRUE(seen.insert(kind.name).second) << "duplicate";
        // The braces of the pattern would fail the spelling check, so a real name stands in for
        // it.
        const std::string_view word = kind.name == "search-{i}" ? std::string_view("search-0") : kind.name;
        EXPECT_TRUE(is_kebab_word(word));
        // Compares addresses: the lookup must return the table's own row, not an equal copy.
        EXPECT_EQ(find_worker_thread_kind(kind.name == "search-{i}" ? "search-0" : kind.name), &kind);
    }
    EXPECT_EQ(seen.size(), 72u);
}

TEST(ThreadNames, OnlySevenKindsAreNotStartedThroughTheSpawner) {
    struct Case {
        std::string_view name;
        ThreadStarter starter;
    };
    const Case cases[] = {
        {thread_names::shell, ThreadStarter::OwnCodeFatal},
        {thread_names::chunk_loader, ThreadStarter::OwnCodeFatal},
        {thread_names::log_read_cancel, ThreadStarter::OwnCodeFatal},
        {thread_names::stdin, ThreadStarter::OwnCodeHandlesRefusal},
        {thread_names::notify_icon, ThreadStarter::OwnCodeHandlesRefusal},
        {thread_names::desktop_theme, ThreadStarter::OwnCodeHandlesRefusal},
        {"search-0", ThreadStarter::ParallelSearch},
    };
    for (const Case& c : cases) {
        const WorkerThreadKind* kind = find_worker_thread_kind(c.name);
        ASSERT_NE(kind, nullptr) << c.name;
        EXPECT_EQ(kind->starter, c.starter) << c.name;
    }
    int others = 0;
    // Each comparison adds 0 or 1. A total of 7 together with the seven distinct names found above
    // rules out any further exception.
    for (const WorkerThreadKind& kind : worker_thread_kinds()) others += kind.starter != ThreadStarter::SpawnWorker;
    EXPECT_EQ(others, 7);
    EXPECT_EQ(find_worker_thread_kind("task")->group, ThreadGroup::Tasks);
    EXPECT_EQ(find_worker_thread_kind(thread_names::sql_dump)->group, ThreadGroup::JsonXmlSql);
}

TEST(ThreadNames, SearchWorkersAreNumberedFromZero) {
    EXPECT_EQ(search_thread_name(0), "search-0");
    EXPECT_EQ(search_thread_name(15), "search-15");
    const WorkerThreadKind* search = find_worker_thread_kind("search-15");
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->name, "search-{i}");
    // The lookup is exact: it refuses a missing number, the bare pattern, a leading zero, trailing
    // letters or spaces, and different case.
    for (std::string_view bad : {"search-", "search-{i}", "search-01", "search-1a", "search", "Open", "open "}) {
        EXPECT_EQ(find_worker_thread_kind(bad), nullptr) << bad;
    }
}

}  // namespace
}  // namespace quorvel
