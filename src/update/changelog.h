// The program's own changelog (Markdown, built in): releases newest first, each under a heading
// "## major.minor.patch - date", and the picking of the releases a What's new list shows.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "update/notes_markdown.h"
#include "version.h"

namespace quorvel {

std::string_view built_in_changelog();

// The releases of `changelog` newer than `previous` (a version text) and not newer than
// `program`; without a previous version, those from 0.8.0 on when `earlier_use` is set, else
// none. At most eight, in the changelog's order; a release whose notes hold nothing is left out.
std::vector<NotesEntry> changelog_entries(std::string_view changelog, const Version& program, bool earlier_use,
                                          std::optional<std::string_view> previous);

}  // namespace quorvel
