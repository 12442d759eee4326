// Searching a document read over ssh on the server itself: grep runs there and only the offsets
// and matched texts come back. Builds the grep script for a query, reads grep's "offset:text"
// lines, and drives find next/previous (one match nearest a position) and Find All.
//
// grep's own status is carried back on its error output even where the script ends with head or
// tail, so a pattern grep refuses is reported as an error and never reads as "no match"; every
// script checks first that the file is there.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "encoding.h"
#include "jobs.h"
#include "remote/address.h"
#include "remote/settings.h"
#include "search/find_all_job.h"
#include "search/query.h"

namespace quorvel {

enum class GrepMode { All, First, Last };

// A byte range of the file, end exclusive; none for the whole file.
struct GrepRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

// Whether grep on the server finds what the query finds in a document of this encoding: a
// pattern that is not empty, holds no line feed and does not let "." match line breaks, in a
// document that is not UTF-16, and for the 8-bit code pages a pattern of ASCII bytes only.
bool runs_on_server(const SearchQuery& query, const Encoding& encoding);

std::string grep_script(std::string_view path, const SearchQuery& query, std::optional<GrepRange> range, GrepMode mode);

// "{offset}:{text}" → [base + offset, base + offset + text length), or none.
std::optional<MatchSpan> parse_grep_line(std::string_view line, std::uint64_t base);

struct RemoteSearchContext {
    RemoteAddress::Ssh address;
    SearchQuery query;
    CancelFlag cancel;
    RemoteSettings settings;
    std::optional<std::string> error;  // written only when a run fails
};

// The first (First) or last (Last) match inside [start, end), or none.
std::optional<MatchSpan> run_remote_command(RemoteSearchContext& context, std::uint64_t start, std::uint64_t end,
                                            GrepMode mode);

// At most this many matches are kept; one more sets the capped flag.
inline constexpr std::size_t kFindAllServerCap = 1'000'000;

struct FindAllServerTask {
    RemoteAddress::Ssh address;
    SearchQuery query;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool whole_file = true;
    CancelFlag cancel;
    ProgressCounter progress;
    std::shared_ptr<FindAllJob> job;
    RepaintNotifier repaint;
    RemoteSettings settings;
    std::size_t cap = kFindAllServerCap;
};

// The body of the "find-all-server" job.
void find_all_on_server(FindAllServerTask task);

}  // namespace quorvel
