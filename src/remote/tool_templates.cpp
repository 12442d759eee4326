#include "remote/tool_templates.h"

#include <array>

#include <fmt/format.h>

#include "file/paths.h"
#include "remote/ssh.h"

namespace quorvel {

std::string expand_tool_placeholders(std::string_view template_text, const std::optional<std::filesystem::path>& file,
                                     std::uint64_t line, std::uint64_t column, std::string_view selection) {
    std::string file_text;
    std::string dir_text;
    if (file) {
        file_text = display_path(*file);
        if (file->has_parent_path()) dir_text = display_path(file->parent_path());
    }
    struct Value {
        std::string_view name;
        std::string text;
        bool quoted;
    };
    const std::array<Value, 5> values{{
        {"{file}", file_text, true},
        {"{dir}", dir_text, true},
        {"{line}", fmt::format("{}", line), false},
        {"{col}", fmt::format("{}", column), false},
        {"{selection}", std::string(selection), true},
    }};

    std::string out;
    std::size_t i = 0;
    while (i < template_text.size()) {
        const Value* hit = nullptr;
        bool wrapped = false;
        const char c = template_text[i];
        for (const auto& v : values) {
            if (template_text.compare(i, v.name.size(), v.name) == 0) {
                hit = &v;
                break;
            }
            // "{file}" or '{file}': the template's own quotes give way to ours.
            if ((c == '"' || c == '\'') && template_text.compare(i + 1, v.name.size(), v.name) == 0 &&
                i + 1 + v.name.size() < template_text.size() && template_text[i + 1 + v.name.size()] == c) {
                hit = &v;
                wrapped = true;
                break;
            }
        }
        if (!hit) {
            out += c;
            ++i;
            continue;
        }
        out += hit->quoted ? shell_quote(hit->text) : hit->text;
        i += hit->name.size() + (wrapped ? 2 : 0);
    }
    return out;
}

}  // namespace quorvel
