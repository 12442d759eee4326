// The list of recently opened files that the File tab's "Open recent" shows: newest first, each
// file once, at most 15, never a temporary copy (an unpacked file, standard input, a download).
#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

namespace quorvel {

struct App;
class Document;

inline constexpr std::size_t kRecentFilesKept = 15;

// Puts `path` at the front of the list, dropping an equal entry and the oldest beyond 15.
void push_recent_file(std::vector<std::filesystem::path>& list, const std::filesystem::path& path);

// A document that finished opening for the first time joins the list (and the session is saved)
// unless it is a temporary copy.
void note_recent_file(App& app, const Document& doc);

}  // namespace quorvel
