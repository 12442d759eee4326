// The start of a filter saved with the session, once its tab has loaded.
#pragma once

#include <cstdint>

namespace quorvel {

struct App;
class Document;
class Matcher;
struct RestoredFilter;

// Starts the filter over the compiled query, with the saved narrowing terms after it.
void start_restored_filter_job(App& app, Document& doc, const Matcher& matcher, const RestoredFilter& saved,
                               std::uint32_t context_lines, bool whole_entries);

}  // namespace quorvel
