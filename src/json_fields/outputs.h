// The field statistics as text: a CSV table with one row per key path
// ("path,types,count,nulls,min,max,mean,distinct,examples") and a JSON Schema (draft 2020-12)
// sketch of the records' shape. Line feeds end lines; no byte-order mark.
#pragma once

#include <string>
#include <string_view>

#include "json_fields/stats.h"
#include "text/buffer.h"

namespace quorvel {

inline constexpr std::string_view kFieldStatsCsvHeader = "path,types,count,nulls,min,max,mean,distinct,examples";
inline constexpr std::string_view kJsonSchemaDraft = "https://json-schema.org/draft/2020-12/schema";

// Whole numbers below 10^15 as integers; others with four decimals, trailing zeros and point
// removed; "NaN", "inf", "-inf".
std::string format_number(double x);
// The seen type names joined by " | ".
std::string format_json_types(const FieldStats& field);
// "\"string\"", or ["string", "null"] for several.
std::string json_type_list(const FieldStats& field);

// The whole CSV; stops at and returns the writer's first error.
IoStatus write_field_stats_csv(const JsonFieldsResult& result, const ByteWriter& writer);

bool is_direct_child_path(std::string_view path, std::string_view prefix);
std::string schema_property(const JsonFieldsResult& result, const FieldStats& field, std::size_t prefix_length,
                            std::string_view indent);
std::string schema_object_body(const JsonFieldsResult& result, const std::string& prefix, std::size_t indent,
                               bool with_required);
std::string json_schema_document(const JsonFieldsResult& result);

}  // namespace quorvel
