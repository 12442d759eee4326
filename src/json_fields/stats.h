// JSON field statistics: every key path of JSON records (JSON Lines, or the objects of one
// top-level array) with its value types, counts, nulls, numeric range and mean, distinct values
// (up to 64) and three examples. One forward pass; memory grows only with the number of paths,
// capped at 10,000. Paths look into records three levels deep ("user.name", "items[].id").
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "compensated_sum.h"
#include "jobs.h"
#include "json/error.h"
#include "text/tree.h"

namespace quorvel {

enum class JsonType : std::uint8_t { Object = 0, Array = 1, String = 2, Number = 3, Boolean = 4, Null = 5 };
inline constexpr std::size_t kJsonTypeCount = 6;
inline constexpr std::array<std::string_view, kJsonTypeCount> kJsonTypeNames = {"object", "array",   "string",
                                                                                 "number", "boolean", "null"};

inline constexpr std::size_t kMaxFields = 10'000;
inline constexpr std::size_t kMaxDistinct = 64;
inline constexpr std::size_t kMaxExamples = 3;
inline constexpr std::size_t kValueTextChars = 60;

struct FieldStats {
    std::optional<double> min;
    std::optional<double> max;
    std::string path;
    std::vector<std::string> examples;
    std::uint64_t count = 0;
    std::array<std::uint64_t, kJsonTypeCount> type_counts{};
    std::uint64_t numeric_count = 0;
    CompensatedSum sum;
    std::set<std::string> distinct;
    bool distinct_capped = false;

    std::uint64_t nulls() const { return type_counts[static_cast<std::size_t>(JsonType::Null)]; }
    std::optional<double> mean() const {
        if (numeric_count == 0) return std::nullopt;
        return sum.value() / static_cast<double>(numeric_count);
    }
};

struct FieldTable {
    std::vector<FieldStats> fields;  // in order of first appearance
    std::uint64_t records = 0;
    std::uint64_t not_objects = 0;
    bool capped = false;
    std::unordered_map<std::string, std::size_t> index;
};

struct JsonFieldsResult {
    std::vector<FieldStats> fields;
    std::uint64_t records = 0;
    std::uint64_t not_objects = 0;
    bool capped = false;
};

JsonType json_type_of(std::string_view value);

// One record (a line, or an array item as a line).
void add_record_fields(FieldTable& table, std::string_view line);
void collect_object_fields(FieldTable& table, std::string_view object, const std::string& prefix, int level);
void collect_field_paths(FieldTable& table, const std::string& path, std::string_view value, int level);

// Errors: "JSON must be UTF-8", the document start's, reader's and array streaming's texts;
// cancelled (kind Cancelled).
JsonResult<JsonFieldsResult> scan_json_fields(const PieceTree& text, const CancelFlag& cancel,
                                              const ProgressPair* progress = nullptr);

}  // namespace quorvel
