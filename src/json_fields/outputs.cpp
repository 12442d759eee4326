/*
 * Renders collected field statistics in two forms, a CSV table and a JSON Schema sketch. The
 * fields form a flat list, so the schema code recovers the nesting from the path text:
 * schema_object_body() picks the direct children of a prefix and schema_property() writes each
 * one, calling back with a longer prefix for objects. Both forms follow the order of
 * result.fields. No state is kept between calls.
 */
#include "json_fields/outputs.h"

#include <fmt/format.h>

#include <cmath>

#include "codec.h"
#include "json/convert.h"

namespace quorvel {

std::string format_number(double x) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
    // Whole numbers below 1e15 in size fit a long long, so the cast is well defined; it also turns
    // -0.0 into "0".
    if (std::fabs(x) < 1e15 && x == std::trunc(x)) return fmt::format("{}", static_cast<long long>(x));
    // Four decimals, then trailing zeros and the point are cut: 2.5 becomes "2.5000" and then
    // "2.5". A tiny negative such as -0.00001 shrinks to "-0", which is returned as "0".
    std::string s = fmt::format("{:.4f}", x);
    while (!s.empty() && s.back() == '0') s.pop_back();
    while (!s.empty() && s.back() == '.') s.pop_back();
    if (s == "-0") return "0";
    return s;
}

std::string format_json_types(const FieldStats& field) {
    std::string out;
    for (std::size_t t = 0; t < kJsonTypeCount; ++t) {
        if (field.type_counts[t] == 0) continue;
        if (!out.empty()) out += " | ";
        out += kJsonTypeNames[t];
    }
    return out;
}

// A single type gives a bare string such as "string", several give an array such as ["string",
// "null"], both of which JSON Schema accepts for "type".
std::string json_type_list(const FieldStats& field) {
    std::vector<std::string> names;
    for (std::size_t t = 0; t < kJsonTypeCount; ++t) {
        if (field.type_counts[t] != 0) names.push_back(fmt::format("\"{}\"", kJsonTypeNames[t]));
    }
    if (names.size() == 1) return names.front();
    std::string out = "[";
    for (std::size_t k = 0; k < names.size(); ++k) out += (k ? ", " : "") + names[k];
    return out + "]";
}

IoStatus write_field_stats_csv(const JsonFieldsResult& result, const ByteWriter& writer) {
    if (auto w = writer(std::string(kFieldStatsCsvHeader) + "\n"); !w) return w;
    for (const FieldStats& f : result.fields) {
        std::string examples;
        for (std::size_t k = 0; k < f.examples.size(); ++k) examples += (k ? " | " : "") + f.examples[k];
        const auto mean = f.mean();
        // Missing min, max or mean leaves its cell empty, so the columns stay aligned. A "+" after
        // the distinct count marks it as a lower bound because collecting was capped.
        std::string line = csv_quote_cell(f.path) + "," + csv_quote_cell(format_json_types(f)) + "," +
                           std::to_string(f.count) + "," + std::to_string(f.nulls()) + "," +
                           (f.min ? format_number(*f.min) : "") + "," + (f.max ? format_number(*f.max) : "") + "," +
                           (mean ? format_number(*mean) : "") + "," + std::to_string(f.distinct.size()) +
                           (f.distinct_capped ? "+" : "") + "," + csv_quote_cell(examples) + "\n";
        if (auto w = writer(line); !w) return w;
    }
    return {};
}

// With the prefix "user.", "user.name" is a direct child, while "user.address.city", "user.tags[]"
// and "user." itself are not. An empty prefix selects the top-level fields.
bool is_direct_child_path(std::string_view path, std::string_view prefix) {
    if (!path.starts_with(prefix)) return false;
    const std::string_view rest = path.substr(prefix.size());
    return !rest.empty() && rest.find('.') == std::string_view::npos && rest.find("[]") == std::string_view::npos;
}

std::string schema_property(const JsonFieldsResult& result, const FieldStats& field, std::size_t prefix_length,
                            std::string_view indent) {
    // Control characters are escaped as well as '\' and '"', so the sketch stays valid JSON.
    const std::string key = json_escape(std::string_view(field.path).substr(prefix_length));
    std::string out = fmt::format("{}  \"{}\": {{\n{}    \"type\": {}", indent, key, indent, json_type_list(field));
    // Object is tested before array, so a field seen as both gets "properties" and no "items".
    if (field.type_counts[static_cast<std::size_t>(JsonType::Object)] != 0) {
        std::string body = schema_object_body(result, field.path + ".", indent.size() + 4, false);
        // The "type" line is already written above with the full type list, so the one that opens
        // the nested body is cut. This text must match the start of schema_object_body() exactly,
        // or the key would appear twice.
        const std::string first_line = std::string(indent.size() + 4, ' ') + "\"type\": \"object\",\n";
        if (body.starts_with(first_line)) body.erase(0, first_line.size());
        out += ",\n" + body;
    } else if (field.type_counts[static_cast<std::size_t>(JsonType::Array)] != 0) {
        const std::string item_path = field.path + "[]";
        for (const FieldStats& f : result.fields) {
            if (f.path != item_path) continue;
            out += fmt::format(",\n{}    \"items\": {{ \"type\": {} }}", indent, json_type_list(f));
            break;
        }
    }
    out += fmt::format("\n{}  }}", indent);
    return out;
}

// Returns the inside of an object without its outer braces or a final newline, so the caller can
// place it. Each level scans all the fields again.
std::string schema_object_body(const JsonFieldsResult& result, const std::string& prefix, std::size_t n,
                               bool with_required) {
    const std::string s(n, ' ');
    std::string out = s + "\"type\": \"object\",\n" + s + "\"properties\": {\n";
    std::string required;
    bool first = true;
    for (const FieldStats& f : result.fields) {
        if (!is_direct_child_path(f.path, prefix)) continue;
        if (!first) out += ",\n";
        first = false;
        out += schema_property(result, f, prefix.size(), s);
        // A field is required when its count equals the number of records: 10 of 10 is listed, 9
        // of 10 is not. Nested bodies pass false, so only the top level gets a "required" list.
        if (with_required && result.records > 0 && f.count == result.records) {
            if (!required.empty()) required += ", ";
            required += "\"" + json_escape(std::string_view(f.path).substr(prefix.size())) + "\"";
        }
    }
    out += "\n" + s + "}";
    if (!required.empty()) out += ",\n" + s + "\"required\": [" + required + "]";
    return out;
}

std::string json_schema_document(const JsonFieldsResult& result) {
    return fmt::format("{{\n  \"$schema\": \"{}\",\n{}\n}}\n", kJsonSchemaDraft, schema_object_body(result, "", 2, true));
}

}  // namespace quorvel
