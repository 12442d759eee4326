#include "search/field_query.h"

namespace quorvel {

namespace {

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool is_blank(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

}  // namespace

bool field_line_matches(const FieldEvaluator& evaluate, const LogColumns* format,
                        const FieldValueReader& value_in_line, std::string_view line) {
    if (format) {
        const std::optional<std::vector<std::string>> columns = format->parse_line(line);
        if (!columns) return false;
        const std::vector<std::string>& names = format->column_names();
        const FieldGetter getter = [&](std::string_view name) -> std::optional<std::string> {
            const std::string key = ascii_lower(name);
            for (std::size_t i = 0; i < names.size() && i < columns->size(); ++i) {
                if (names[i] != key) continue;
                if ((*columns)[i].empty()) return std::nullopt;
                return (*columns)[i];
            }
            return std::nullopt;
        };
        return evaluate(getter);
    }
    std::size_t first = 0;
    while (first < line.size() && is_blank(line[first])) ++first;
    if (first < line.size() && line[first] == '{') {
        const std::string_view object = line.substr(first);
        return evaluate([&](std::string_view name) { return value_in_line(object, name, false); });
    }
    if (line.find('=') != std::string_view::npos) {
        return evaluate([&](std::string_view name) { return value_in_line(line, name, true); });
    }
    return false;
}

}  // namespace quorvel
