// The test of one line against a document's filter: its main condition (the main matcher, or a
// field query in its place), then every further term, the main condition inverted by the
// filter's invert option. Every path that decides a filter line by line goes through it: the
// field-query scan of the filter list, its save and copy, the collection of the lines to
// delete, and the rewrite of a file without them, so that all of them keep and drop the same
// lines. The search-driven scan of a plain filter finds its lines through the search engine
// instead (one pass over the text, in parallel on large files) and only then tests the terms.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "filter.h"
#include "filter/parallel_lines.h"
#include "search/field_query.h"
#include "jobs.h"
#include "snippets.h"
#include "text/tree.h"

namespace quorvel {

struct FieldQuery;

struct LineTest {
    std::shared_ptr<const Matcher> matcher;
    std::shared_ptr<const FieldQuery> field_query;  // tested instead of the matcher when present
    bool invert = false;                             // the main condition keeps the lines without it
    std::vector<LineCondition> terms;
};

// Whether `line` (its bytes without the break; its first byte at document offset `base`) passes:
// Fails as soon as the main condition's answer equals the invert option, or a term's answer
// equals its negation; further terms are not tried. Every search ends at its first match.
// PatternFailed (its text in `pattern_error`) when an expression hit its limits.
// `cursor`: the calling thread's column cursor of the field query's log format, or null.
LineTestResult line_passes_filter(const LineTest& test, std::string_view line, std::uint64_t base = 0,
                                  std::string* pattern_error = nullptr, LogColumnCursor* cursor = nullptr);

// The line walk of a filter decided by `test` (the field-query walk): the lines of the options'
// range, read from the content start (a line longer than 16 MiB is tested on its first 16 MiB),
// each that passes handed to `sink` as (start, end after its break, false), with its context
// lines and whole log entry when the options ask for them and the run is not inverted. The
// options' invert is the test's. The lines are tested on the search threads on large texts
// (filter/parallel_lines.h; `walk` sets its sizes) and handed to the sink in order. The cancel
// flag and the progress are looked at every 4,096 lines. Stopped: the sink refused a line; ReadFailed also when the context could not be read.
SearchStatus filter_lines_by_test(const PieceTree& text, const LineTest& test, const FilterSpec& options,
                                  const CancelFlag& cancel, const ProgressPair* progress, const KeptLineSink& sink,
                                  const FilterTools& tools = {}, std::string* pattern_error = nullptr,
                                  const LineTestWalk& walk = {});

// Each line of the whole text (from the content start) with its test result: (start, end after
// its break, passes). Answers false when `visit` did, or a read or a pattern failed (`status`).
SearchStatus for_each_tested_line(const PieceTree& text, const LineTest& test,
                                  const std::function<bool(std::uint64_t, std::uint64_t, bool)>& visit,
                                  std::string* pattern_error = nullptr);

}  // namespace quorvel
