// Matching table records: the per-record test of a line filter that looks at one column instead
// of whole lines. The tested field is read raw (quotes and doubled quotes as stored) and at most
// 4 MiB of it: a longer field, or a record without that column, counts as not matching. The
// filter engine owns the matcher and the line sinks that receive the lines of selected records.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "table/walk.h"
#include "text/tree.h"

namespace quorvel {

inline constexpr std::uint64_t kMatchFieldLimit = 4'194'304;

enum class RecordTest : std::uint8_t { Selected, Dropped, ReadFailed, Stopped };

// Tests field `column` of `record`: `matches(bytes, document offset)` answers whether the search
// finds anything in the field's raw bytes, or none to stop (a pattern failure it keeps itself).
// The record is selected when (found) differs from `invert`.
template <class Matches>
RecordTest test_record(const PieceTree& tree, const WalkRecord& record, std::uint64_t column, bool invert,
                       Matches&& matches) {
    bool found = false;
    if (column < record.fields.size()) {
        const FieldSpan& field = record.fields[column];
        if (field.end - field.start <= kMatchFieldLimit) {
            const MaybeView view = tree.read_range(field.start, field.end);
            if (!view) return RecordTest::ReadFailed;
            const std::optional<bool> hit = matches(view->as_chars(), field.start);
            if (!hit) return RecordTest::Stopped;
            found = *hit;
        }
    }
    return found != invert ? RecordTest::Selected : RecordTest::Dropped;
}

}  // namespace quorvel
