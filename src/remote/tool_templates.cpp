#include "remote/tool_templates.h"

#include <array>

#include "i18n.h"

namespace quorvel {

namespace {

// How the shell reads the text at the scan position. Only what decides the form of a parameter
// reference is followed; a construct the scan does not know (a here-document, `case` patterns
// inside `$( )`) may give a reference that reads oddly, but never lets a value be parsed.
enum class Quoting {
    Words,       // between words: the top level, `$( )`, backquotes, `${ }` outside double quotes
    Double,      // inside "…"
    Single,      // inside '…'
    AnsiC,       // inside $'…'
};

struct Frame {
    Quoting quoting;
    char closer = 0;  // ')' of "$(", '`' of a backquote, '}' of "${", '"' or '\'' of quotes
    int depth = 0;    // open "(" inside "$( )" that its ")" has not closed yet
};

struct Placeholder {
    std::string_view name;
    std::string ToolValues::*value;
    int parameter;  // 0: inserted as it is (digits)
};
constexpr std::array<Placeholder, 5> kPlaceholders = {{
    {"{file}", &ToolValues::file, 1},
    {"{dir}", &ToolValues::dir, 2},
    {"{line}", &ToolValues::line, 0},
    {"{col}", &ToolValues::col, 0},
    {"{selection}", &ToolValues::selection, 3},
}};

const Placeholder* placeholder_at(std::string_view text, std::size_t at) {
    if (text[at] != '{') return nullptr;
    for (const Placeholder& p : kPlaceholders) {
        if (text.substr(at).starts_with(p.name)) return &p;
    }
    return nullptr;
}

std::string reference(Quoting quoting, int parameter) {
    const std::string name = "${" + std::to_string(parameter) + "}";
    switch (quoting) {
    case Quoting::Double: return name;
    case Quoting::Single: return "'\"" + name + "\"'";
    case Quoting::AnsiC: return "'\"" + name + "\"$'";
    case Quoting::Words: break;
    }
    return "\"" + name + "\"";
}

bool starts_word(std::string_view text, std::size_t at) {
    if (at == 0) return true;
    const char before = text[at - 1];
    return before == ' ' || before == '\t' || before == '\n' || before == ';' || before == '&' || before == '|' ||
           before == '(' || before == ')' || before == '<' || before == '>';
}

}  // namespace

std::expected<ToolCommand, std::string> expand_tool_placeholders(std::string_view text, const ToolValues& values) {
    ToolCommand command;
    command.words = {"sh", values.file, values.dir, values.selection};
    std::string& out = command.script;
    out.reserve(text.size());
    std::vector<Frame> frames{{Quoting::Words}};
    std::size_t at = 0;
    while (at < text.size()) {
        Frame& frame = frames.back();
        const char c = text[at];
        if (const Placeholder* p = placeholder_at(text, at)) {
            const std::string& value = values.*(p->value);
            if (value.find('\0') != std::string::npos) {
                return std::unexpected(translate_format(
                    "The value of {placeholder} holds a NUL character and cannot be passed to the shell.",
                    {{"placeholder", std::string(p->name)}}));
            }
            out += p->parameter == 0 ? value : reference(frame.quoting, p->parameter);
            at += p->name.size();
            continue;
        }
        const char next = at + 1 < text.size() ? text[at + 1] : '\0';
        out += c;
        ++at;
        switch (frame.quoting) {
        case Quoting::Single:
            if (c == '\'') frames.pop_back();
            continue;
        case Quoting::AnsiC:
            if (c == '\\' && next != '\0' && next != '{') {
                out += next;
                ++at;
            } else if (c == '\'') {
                frames.pop_back();
            }
            continue;
        case Quoting::Double:
            if (c == '\\' && next != '\0' && next != '{') {
                out += next;
                ++at;
            } else if (c == '"') {
                if (frame.closer == '"') frames.pop_back();
                else frames.push_back({Quoting::Double, '"'});
            } else if (c == '`') {
                frames.push_back({Quoting::Words, '`'});
            } else if (c == '$' && next == '(') {
                out += next;
                ++at;
                frames.push_back({Quoting::Words, ')'});
            } else if (c == '$' && next == '{') {
                out += next;
                ++at;
                frames.push_back({Quoting::Double, '}'});
            } else if (c == frame.closer && frame.closer == '}') {
                frames.pop_back();
            }
            continue;
        case Quoting::Words: break;
        }
        if (c == '\\' && next != '\0' && next != '{') {
            out += next;
            ++at;
        } else if (c == '#' && starts_word(text, at - 1)) {
            // A comment runs to the end of its line; nothing in it is parsed.
            while (at < text.size() && text[at] != '\n') out += text[at++];
        } else if (c == '\'') {
            frames.push_back({Quoting::Single, '\''});
        } else if (c == '"') {
            frames.push_back({Quoting::Double, '"'});
        } else if (c == '$' && next == '\'') {
            out += next;
            ++at;
            frames.push_back({Quoting::AnsiC, '\''});
        } else if (c == '$' && next == '(') {
            out += next;
            ++at;
            frames.push_back({Quoting::Words, ')'});
        } else if (c == '$' && next == '{') {
            out += next;
            ++at;
            frames.push_back({Quoting::Words, '}'});
        } else if (c == '`') {
            if (frame.closer == '`') frames.pop_back();
            else frames.push_back({Quoting::Words, '`'});
        } else if (c == '(' && frame.closer == ')') {
            ++frame.depth;
        } else if (c == ')' && frame.closer == ')') {
            if (frame.depth == 0) frames.pop_back();
            else --frame.depth;
        } else if (c == '}' && frame.closer == '}') {
            frames.pop_back();
        }
        if (frames.empty()) frames.push_back({Quoting::Words});
    }
    return command;
}

}  // namespace quorvel
