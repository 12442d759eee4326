/*
 * Picks the changelog sections to show for the running program version and parses each into note
 * blocks. Sections are visited in text order, filtered by the version in their heading, and
 * collected until the list is full.
 */
#include "update/changelog.h"

namespace quorvel {

namespace {

constexpr std::size_t kMostReleases = 8;
constexpr Version kFirstListed = {0, 8, 0};

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

}  // namespace

std::vector<NotesEntry> changelog_entries(std::string_view changelog, const Version& program, bool earlier_use,
                                          std::optional<std::string_view> previous) {
    // A `previous` that does not parse counts as absent, so the choice falls back to
    // `earlier_use`.
    const std::optional<Version> since = previous ? parse_version(*previous) : std::nullopt;
    std::vector<NotesEntry> entries;
    // Each release runs from its heading line to the next "## " heading.
    std::size_t at = changelog.starts_with("## ") ? 0 : changelog.find("\n## ");
    while (at != std::string_view::npos && entries.size() < kMostReleases) {
        const std::size_t start = changelog[at] == '\n' ? at + 1 : at;
        const std::size_t next = changelog.find("\n## ", start);
        const std::string_view section = changelog.substr(start, next == std::string_view::npos ? next : next - start);
        // Must advance before the `continue` statements below, or a skipped section would be read
        // forever. Skipped sections do not count towards kMostReleases.
        at = next;
        std::string_view heading = section.substr(3, section.find('\n') - 3);
        heading = trim(heading);
        const std::optional<Version> version = parse_version(heading.substr(0, heading.find_first_of(" \t")));
        if (!version || *version > program) continue;
        // The lower bound is exclusive with a known previous version, so its own notes are not
        // repeated, but inclusive for kFirstListed.
        const bool taken = since ? *version > *since : earlier_use && *version >= kFirstListed;
        if (!taken) continue;
        std::vector<NoteBlock> blocks = parse_notes_markdown(trim(section));
        if (blocks.empty()) continue;
        entries.push_back(NotesEntry{*version, std::move(blocks)});
    }
    return entries;
}

}  // namespace quorvel
