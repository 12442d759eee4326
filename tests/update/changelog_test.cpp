// Which releases of a changelog a What's new list shows, and the built-in changelog itself.
#include "update/changelog.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// The headings "Unreleased" and "not-a-version" carry no version number, and the sections under
// them must not turn up as entries.
constexpr std::string_view kLog =
    "# Changes\n\n## Unreleased\n\n- **Soon**: later.\n\n"
    "## 1.3.0 - 2027-02-01\n\n### Added\n\n- **Three**: c.\n\n"
    "## 1.2.0 - 2027-01-01\n\n- **Two**: b.\n\n"
    "## not-a-version\n\n- skipped\n\n"
    "## 0.9.1 - 2026-06-01\n\n- **Old**: a.\n\n"
    "## 0.7.0 - 2026-01-01\n\n- **Older**: z.\n";

std::vector<Version> versions(const std::vector<NotesEntry>& entries) {
    std::vector<Version> out;
    for (const NotesEntry& e : entries) out.push_back(e.version);
    return out;
}

TEST(ChangelogEntries, PicksTheReleasesBetweenThePreviousAndTheRunningVersion) {
    using V = std::vector<Version>;
    // The previous version is left out and the running one is included. Without a usable previous
    // version, earlier use gives the releases down to 0.9.1 but not 0.7.0, and a first use gives
    // none.
    const struct {
        const char* name;
        Version program;
        bool earlier_use;
        std::optional<std::string_view> previous;
        V expected;
    } cases[] = {
        {"since 0.9.1", {1, 3, 0}, false, "0.9.1", V{{1, 3, 0}, {1, 2, 0}}},
        {"nothing newer than the running one", {1, 2, 5}, false, "0.9.1", V{{1, 2, 0}}},
        {"the running version as the previous one", {1, 3, 0}, false, "1.3.0", V{}},
        {"no previous version, earlier use", {1, 3, 0}, true, std::nullopt, V{{1, 3, 0}, {1, 2, 0}, {0, 9, 1}}},
        {"no previous version, first use", {1, 3, 0}, false, std::nullopt, V{}},
        {"an unreadable previous version counts as none", {1, 3, 0}, true, "garbage", V{{1, 3, 0}, {1, 2, 0}, {0, 9, 1}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(versions(changelog_entries(kLog, c.program, c.earlier_use, c.previous)), c.expected) << c.name;
}

TEST(ChangelogEntries, AReleasesNotesStartWithItsHeadingAndKeepTheirItems) {
    const auto entries = changelog_entries(kLog, {1, 3, 0}, false, "1.2.0");
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_GE(entries[0].blocks.size(), 3u);
    // Block 0 is the release heading without its ## marks. Block 2 is the item, split into its
    // bold part and the plain text after it.
    EXPECT_EQ(entries[0].blocks[0], NoteBlock(note::Heading{{note::Text{"1.3.0 - 2027-02-01"}}}));
    EXPECT_EQ(entries[0].blocks[2], NoteBlock(note::Item{{note::Bold{"Three"}, note::Text{": c."}}, 0}));
}

TEST(ChangelogEntries, TheBuiltInChangelogListsTheRunningVersion) {
    const auto entries = changelog_entries(built_in_changelog(), kProgramVersion, true, std::nullopt);
    ASSERT_FALSE(entries.empty());
    // The newest entry must be the running version, so raising kProgramVersion without adding a
    // section for it to the changelog makes this test fail.
    EXPECT_EQ(entries.front().version, kProgramVersion);
}

}  // namespace
}  // namespace quorvel
