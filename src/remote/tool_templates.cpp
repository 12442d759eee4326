#include "remote/tool_templates.h"

#include <algorithm>
#include <array>
#include <map>

#include "i18n.h"
#include "remote/shell_readers.h"
#include "remote/ssh.h"

namespace quorvel {

namespace {

// How the shell reads the text at the scan position. Only what decides the form of a parameter
// reference, and which word of which command a placeholder lands in, is followed; a construct
// the scan does not know (a here-document, `case` patterns) may give a reference that reads
// oddly, but never lets a value be parsed.
enum class Quoting {
    Words,   // between words: the top level, `$( )`, backquotes
    Param,   // inside `${ }` outside double quotes
    Double,  // inside "…"
    Single,  // inside '…'
    AnsiC,   // inside $'…'
    Arith,   // inside `$(( ))` or `(( ))`
};

// The placeholders that reach a place: `plain` the first one written as `{name}`, `any` the
// first one in either form.
struct Reached {
    std::string_view plain;
    std::string_view any;

    void add(std::string_view placeholder, bool quoted) {
        if (!quoted && plain.empty()) plain = placeholder;
        if (any.empty()) any = placeholder;
    }
    void add(const Reached& other) {
        if (!other.plain.empty()) add(other.plain, false);
        if (!other.any.empty()) add(other.any, true);
    }
    bool empty() const { return any.empty(); }
};

// A group of commands (`( )`, `{ }`, a loop): its output is what all its commands print.
struct Group {
    Reached piped;   // what the commands before the last `|` in this group brought in
    Reached inside;  // every placeholder in the group so far
};

// A here-document whose body goes to a command that runs its input.
struct HereDocument {
    std::string delimiter;
    bool strip_tabs = false;  // `<<-`
    std::string reader;       // empty: the body is only text
    bool shell = false;
};

struct Frame {
    Quoting quoting;
    char closer = 0;  // ')' of "$(", '`' of a backquote, '}' of "${", '"' or '\'' of quotes
    int depth = 0;    // open "(" that their ")" has not closed yet
    std::string_view construct;  // Arith: "$(( ))" or "(( ))"
    // Words frames: the simple command being read.
    std::vector<CommandWord> words;
    CommandWord word;
    bool in_word = false;
    bool redirect = false;  // the word being read is the target of a redirection
    bool test = false;      // between `[[` and `]]`
    // What reaches the input of the command being read: through a pipe, a here-string or a
    // here-document.
    std::vector<Group> groups = std::vector<Group>(1);
    Reached command;              // every placeholder of the command being read
    bool piped = false;           // its input is the output of the commands before a `|`
    Reached here_string;          // its `<<<` words
    std::vector<HereDocument> here_documents;
    enum class Redirect { File, HereString, HereDocument } redirect_kind = Redirect::File;
    bool strip_tabs = false;
};

struct Placeholder {
    std::string_view name;  // without the braces
    std::string ToolValues::*value;
    int parameter;  // 0: inserted as it is (digits)
};
constexpr std::array<Placeholder, 5> kPlaceholders = {{
    {"file", &ToolValues::file, 1},
    {"dir", &ToolValues::dir, 2},
    {"line", &ToolValues::line, 0},
    {"col", &ToolValues::col, 0},
    {"selection", &ToolValues::selection, 3},
}};
// The quoted forms are parameters 4, 5 and 6: the value shell-quoted as one word.
constexpr int kQuotedOffset = 3;

struct PlaceholderUse {
    const Placeholder* placeholder;
    bool quoted;           // `{name:q}`
    std::size_t length;    // of the text `{name}` or `{name:q}`
    std::string_view text;  // that text
};

std::optional<PlaceholderUse> placeholder_at(std::string_view text, std::size_t at) {
    if (text[at] != '{') return std::nullopt;
    const std::string_view rest = text.substr(at + 1);
    for (const Placeholder& p : kPlaceholders) {
        if (!rest.starts_with(p.name)) continue;
        const std::string_view after = rest.substr(p.name.size());
        if (after.starts_with("}")) return PlaceholderUse{&p, false, p.name.size() + 2, text.substr(at, p.name.size() + 2)};
        if (after.starts_with(":q}")) return PlaceholderUse{&p, true, p.name.size() + 4, text.substr(at, p.name.size() + 4)};
    }
    return std::nullopt;
}

std::string reference(Quoting quoting, int parameter) {
    const std::string name = "${" + std::to_string(parameter) + "}";
    switch (quoting) {
    case Quoting::Double: return name;
    case Quoting::Single: return "'\"" + name + "\"'";
    case Quoting::AnsiC: return "'\"" + name + "\"$'";
    case Quoting::Words:
    case Quoting::Param:
    case Quoting::Arith: break;
    }
    return "\"" + name + "\"";
}

bool starts_word(std::string_view text, std::size_t at) {
    if (at == 0) return true;
    const char before = text[at - 1];
    return before == ' ' || before == '\t' || before == '\n' || before == ';' || before == '&' || before == '|' ||
           before == '(' || before == ')' || before == '<' || before == '>';
}

bool is_name_start(char c) {
    return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("@*#?$!-").find(c) != std::string_view::npos;
}

std::string second_shell_message(const ShellReaderHit& hit) {
    const std::string placeholder(hit.placeholder);
    const std::string quoted = placeholder.substr(0, placeholder.size() - 1) + ":q}";
    return translate_format(
        "{placeholder} stands in a command line that {reader} hands to another shell, which would run commands "
        "the value holds. Write {quoted} there: the value quoted as one word for that shell.",
        {{"placeholder", placeholder}, {"reader", hit.reader}, {"quoted", quoted}});
}

std::string program_message(std::string_view placeholder, std::string_view reader) {
    return translate_format(
        "{placeholder} stands in the program that {reader} runs, which would run commands the value holds. Pass "
        "the value as data instead, as in grep -F -e {selection} {file} or awk -v s={selection} 'index($0, s)' {file}.",
        {{"placeholder", std::string(placeholder)}, {"reader", std::string(reader)}});
}

bool is_name_char(char c) {
    return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// `NAME=value`: the name, else empty.
std::string_view assigned_name(const CommandWord& word) {
    const std::string_view text = word.text;
    const auto equals = text.find('=');
    if (equals == 0 || equals == std::string_view::npos || (text[0] >= '0' && text[0] <= '9')) return {};
    const std::string_view name = text.substr(0, equals);
    return std::all_of(name.begin(), name.end(), is_name_char) ? name : std::string_view{};
}

// Words that open and close a group of commands whose output is one stream.
constexpr std::array<std::string_view, 6> kGroupOpeners = {"{", "if", "while", "until", "for", "select"};
constexpr std::array<std::string_view, 3> kGroupClosers = {"}", "fi", "done"};
constexpr std::array<std::string_view, 5> kDeclarations = {"export", "local", "readonly", "declare", "typeset"};

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::string arithmetic_message(std::string_view placeholder, std::string_view construct) {
    return translate_format(
        "{placeholder} stands inside {construct}, where bash reads the value as arithmetic and runs commands it "
        "holds. Compare it with [ ] or expr, which take numbers only.",
        {{"placeholder", std::string(placeholder)}, {"construct", std::string(construct)}});
}

class Scan {
public:
    Scan(std::string_view text, const ToolValues& values) : text_(text), values_(values) {}

    std::expected<ToolCommand, std::string> run() {
        command_.words = {"sh", values_.file, values_.dir, values_.selection};
        command_.script.reserve(text_.size());
        frames_.push_back({Quoting::Words});
        while (at_ < text_.size() && !error_) step();
        while (!error_ && !frames_.empty()) {
            if (frames_.back().quoting == Quoting::Words) end_command(frames_.back());
            frames_.pop_back();
        }
        if (error_) return std::unexpected(std::move(*error_));
        if (quoted_used_) {
            for (int p = 1; p <= 3; ++p) command_.words.push_back(shell_quote(command_.words[std::size_t(p)]));
        }
        return std::move(command_);
    }

private:
    char peek(std::size_t ahead = 1) const { return at_ + ahead < text_.size() ? text_[at_ + ahead] : '\0'; }

    // Copies `n` characters of the template to the script.
    void copy(std::size_t n = 1) {
        command_.script += text_.substr(at_, n);
        at_ += n;
    }

    Frame& command_frame() {
        for (auto it = frames_.rbegin(); it != frames_.rend(); ++it)
            if (it->quoting == Quoting::Words) return *it;
        return frames_.front();
    }

    // A character of the word being read, as the command gets it.
    void word_char(char c) {
        Frame& f = command_frame();
        f.word.text += c;
        f.in_word = true;
    }
    void word_expansion() {
        Frame& f = command_frame();
        f.word.literal = false;
        f.in_word = true;
    }

    void end_word(Frame& f) {
        if (!f.in_word) return;
        CommandWord word = std::exchange(f.word, CommandWord{});
        f.in_word = false;
        if (std::exchange(f.redirect, false)) return end_redirect(f, word);
        if (word.literal && word.text == "[[") f.test = true;
        if (word.literal && word.text == "]]") f.test = false;
        if (word.literal && f.words.empty() && one_of(kGroupOpeners, word.text)) open_group(f);
        if (word.literal && f.words.empty() && one_of(kGroupClosers, word.text)) close_group(f);
        f.words.push_back(std::move(word));
    }

    void end_redirect(Frame& f, const CommandWord& word) {
        const auto kind = std::exchange(f.redirect_kind, Frame::Redirect::File);
        if (kind == Frame::Redirect::HereString) {
            f.here_string.add(word.value_placeholder, false);
            f.here_string.add(word.quoted_placeholder, true);
        }
        if (kind == Frame::Redirect::HereDocument) f.here_documents.push_back({word.text, f.strip_tabs, {}, false});
    }

    // The group's first command reads what the group reads.
    void open_group(Frame& f) { f.groups.push_back({f.piped ? f.groups.back().piped : Reached{}, {}}); }

    // A closed group is one command of the pipeline around it, with all the group's placeholders.
    void close_group(Frame& f) {
        if (f.groups.size() < 2) return;
        const Reached inside = f.groups.back().inside;
        f.groups.pop_back();
        f.command.add(inside);
    }

    // `pipe`: the command's output goes to the next one.
    void end_command(Frame& f, bool pipe = false) {
        end_word(f);
        if (f.words.empty() && f.command.empty() && f.here_string.empty() && f.here_documents.empty()) return;
        if (!error_) check_command(f);
        remember_assignments(f);
        if (pipe) f.groups.back().piped.add(f.command);
        else f.groups.back().piped = {};
        f.piped = pipe;
        f.command = {};
        f.here_string = {};
        f.here_documents.clear();
        f.words.clear();
        f.redirect = false;
        f.redirect_kind = Frame::Redirect::File;
        f.test = false;
    }

    void check_command(Frame& f) {
        if (const auto hit = second_shell_word(f.words)) {
            error_ = hit->program ? program_message(hit->placeholder, hit->reader) : second_shell_message(*hit);
            return;
        }
        const auto reader = input_reader(f.words);
        if (!reader) return;
        Reached input = f.here_string;
        if (f.piped) input.add(f.groups.back().piped);
        // The quoted form reads back as one word in a shell; in any other program it is code.
        const std::string_view placeholder = reader->shell ? input.plain : input.any;
        if (!placeholder.empty()) {
            error_ = program_message(placeholder, reader->name);
            return;
        }
        for (HereDocument& document : f.here_documents) {
            document.reader = reader->name;
            document.shell = reader->shell;
            pending_documents_.push_back(std::move(document));
        }
    }

    // A variable assigned a value is that value wherever it is expanded later (`eval "$x"`).
    void remember_assignments(const Frame& f) {
        std::size_t at = 0;
        const bool declaration = !f.words.empty() && f.words[0].literal && one_of(kDeclarations, f.words[0].text);
        if (declaration) at = 1;
        for (; at < f.words.size(); ++at) {
            const CommandWord& word = f.words[at];
            const std::string_view name = assigned_name(word);
            if (name.empty()) {
                if (declaration && word.literal && word.text.starts_with("-")) continue;
                break;
            }
            Reached value;
            value.add(word.value_placeholder, false);
            value.add(word.quoted_placeholder, true);
            if (value.empty()) variables_.erase(std::string(name));
            else variables_[std::string(name)] = value;
        }
    }

    // Placeholders in the lines of here-documents that go to a command that runs them.
    void check_here_documents() {
        auto documents = std::exchange(pending_documents_, {});
        for (const HereDocument& document : documents) {
            while (at_body_ < text_.size() && !error_) {
                std::size_t end = text_.find('\n', at_body_);
                if (end == std::string_view::npos) end = text_.size();
                std::string_view line = text_.substr(at_body_, end - at_body_);
                const std::size_t start = at_body_;
                at_body_ = std::min(end + 1, text_.size());
                if (document.strip_tabs) line.remove_prefix(std::min(line.find_first_not_of('\t'), line.size()));
                if (line == document.delimiter) break;
                for (std::size_t i = start; i < end; ++i) {
                    if (text_[i] == '\\') {
                        ++i;
                        continue;
                    }
                    const auto use = placeholder_at(text_, i);
                    if (use && (!use->quoted || !document.shell)) {
                        error_ = program_message(use->text, document.reader);
                        break;
                    }
                }
            }
        }
    }

    void pop() {
        if (frames_.size() > 1) frames_.pop_back();
    }

    void push(Quoting quoting, char closer, std::string_view construct = {}) {
        Frame f{quoting, closer};
        f.construct = construct;
        frames_.push_back(std::move(f));
    }

    // The place of a value where bash would evaluate it as arithmetic, if it is one.
    std::optional<std::string_view> arithmetic_context() const {
        for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) {
            if (it->quoting == Quoting::Arith) return it->construct;
            if (it->quoting == Quoting::Words) return it->test ? std::optional<std::string_view>("[[ ]]") : std::nullopt;
        }
        return std::nullopt;
    }

    void placeholder(const PlaceholderUse& use) {
        const Placeholder& p = *use.placeholder;
        const std::string& value = values_.*(p.value);
        at_ += use.length;
        if (value.find('\0') != std::string::npos) {
            error_ = translate_format(
                "The value of {placeholder} holds a NUL character and cannot be passed to the shell.",
                {{"placeholder", "{" + std::string(p.name) + "}"}});
            return;
        }
        if (p.parameter == 0) {
            command_.script += value;
            for (const char digit : value) word_char(digit);
            return;
        }
        if (const auto construct = arithmetic_context()) {
            error_ = arithmetic_message(use.text, *construct);
            return;
        }
        quoted_used_ = quoted_used_ || use.quoted;
        command_.script += reference(frames_.back().quoting, p.parameter + (use.quoted ? kQuotedOffset : 0));
        land(use.text, use.quoted);
    }

    // Every command the word belongs to gets the value, also those whose word holds the command
    // substitution it stands in.
    void land(std::string_view placeholder, bool quoted) {
        for (Frame& f : frames_) {
            if (f.quoting != Quoting::Words) continue;
            f.word.literal = false;
            f.in_word = true;
            if (!quoted && f.word.value_placeholder.empty()) f.word.value_placeholder = placeholder;
            if (quoted && f.word.quoted_placeholder.empty()) f.word.quoted_placeholder = placeholder;
            f.command.add(placeholder, quoted);
            for (Group& group : f.groups) group.inside.add(placeholder, quoted);
        }
    }

    // `$name` or `${name…}` at `from`: a variable that holds a value lands it here too.
    void expanded_variable(std::size_t from) {
        std::size_t end = from;
        while (end < text_.size() && is_name_char(text_[end])) ++end;
        const auto it = variables_.find(std::string(text_.substr(from, end - from)));
        if (it == variables_.end()) return;
        const Reached value = it->second;
        if (!value.plain.empty()) land(value.plain, false);
        else land(value.any, true);
    }

    // `\` and the character after it; a backslash before a placeholder quotes its brace, so the
    // placeholder stays text.
    void escaped(bool keeps_backslash) {
        const char next = peek();
        copy(next == '\0' ? 1 : 2);
        if (next == '\0') return;
        if (keeps_backslash) word_char('\\');
        if (next != '\n') word_char(next);
    }

    void step() {
        if (const auto use = placeholder_at(text_, at_)) {
            placeholder(*use);
            return;
        }
        switch (frames_.back().quoting) {
        case Quoting::Single: return single();
        case Quoting::AnsiC: return ansi_c();
        case Quoting::Double: return double_quoted();
        case Quoting::Param: return param();
        case Quoting::Arith: return arith();
        case Quoting::Words: return words();
        }
    }

    void single() {
        const char c = text_[at_];
        copy();
        if (c == '\'') pop();
        else word_char(c);
    }

    void ansi_c() {
        const char c = text_[at_];
        if (c == '\\') return escaped(true);
        copy();
        if (c == '\'') pop();
        else word_char(c);
    }

    // What `$` starts, in any quoting where it expands: true when it was taken.
    bool dollar() {
        const char next = peek();
        if (next == '(' && peek(2) == '(') {
            word_expansion();
            copy(3);
            push(Quoting::Arith, ')', "$(( ))");
            return true;
        }
        if (next == '(') {
            word_expansion();
            copy(2);
            push(Quoting::Words, ')');
            return true;
        }
        if (next == '{') {
            word_expansion();
            expanded_variable(at_ + 2);
            copy(2);
            push(frames_.back().quoting == Quoting::Double ? Quoting::Double : Quoting::Param, '}');
            return true;
        }
        if (is_name_start(next)) {
            word_expansion();
            expanded_variable(at_ + 1);
            copy();
            return true;
        }
        return false;
    }

    void double_quoted() {
        Frame& f = frames_.back();
        const char c = text_[at_];
        const char next = peek();
        if (c == '\\') {
            const bool special = next == '$' || next == '`' || next == '"' || next == '\\' || next == '\n';
            return escaped(!special);
        }
        if (c == '$' && dollar()) return;
        if (c == '`') {
            word_expansion();
            copy();
            push(Quoting::Words, '`');
            return;
        }
        copy();
        if (c == '"' && f.closer == '"') return pop();
        if (c == '"') return push(Quoting::Double, '"');  // opens quotes inside `${ }`
        if (c == '}' && f.closer == '}') return pop();
        word_char(c);
    }

    // An escape, or an expansion inside `${ }` or `$(( ))`: true when it was taken.
    bool nested_expansion(char c) {
        if (c == '\\') {
            escaped(false);
            return true;
        }
        if (c == '$' && dollar()) return true;
        if (c != '`') return false;
        copy();
        push(Quoting::Words, '`');
        return true;
    }

    void param() {
        const char c = text_[at_];
        if (nested_expansion(c)) return;
        copy();
        if (c == '}') return pop();
        if (c == '\'') return push(Quoting::Single, '\'');
        if (c == '"') return push(Quoting::Double, '"');
        word_char(c);
    }

    void arith() {
        const char c = text_[at_];
        if (nested_expansion(c)) return;
        Frame& f = frames_.back();
        if (c == ')' && f.depth == 0) {
            copy(peek() == ')' ? 2 : 1);
            return pop();
        }
        copy();
        if (c == '(') ++f.depth;
        else if (c == ')') --f.depth;
        else if (c == '"') push(Quoting::Double, '"');
        else if (c == '\'') push(Quoting::Single, '\'');
    }

    void words() {
        Frame& f = frames_.back();
        const char c = text_[at_];
        const char next = peek();
        if (c == '\\') return escaped(false);
        if (c == '#' && !f.in_word && starts_word(text_, at_)) {
            // A comment runs to the end of its line; nothing in it is parsed.
            while (at_ < text_.size() && text_[at_] != '\n') copy();
            return;
        }
        if (c == '$' && dollar()) return;
        if (c == ' ' || c == '\t') {
            copy();
            return end_word(f);
        }
        if (c == '<' || c == '>') {
            // `2>file`: the digits name a descriptor, not a word; `>&2` is one operator.
            if (f.in_word && f.word.literal && !f.word.text.empty() &&
                std::all_of(f.word.text.begin(), f.word.text.end(), [](char d) { return d >= '0' && d <= '9'; })) {
                f.word = CommandWord{};
                f.in_word = false;
            }
            end_word(f);
            f.redirect = true;
            if (c == '<' && next == '<' && peek(2) == '<') {
                copy(3);
                f.redirect_kind = Frame::Redirect::HereString;
                return;
            }
            if (c == '<' && next == '<') {
                f.strip_tabs = peek(2) == '-';
                copy(f.strip_tabs ? 3 : 2);
                f.redirect_kind = Frame::Redirect::HereDocument;
                return;
            }
            copy(next == '&' || next == c ? 2 : 1);
            return;
        }
        if (c == '|' || c == '&') {
            // `|` and `|&` pipe the output on; `||`, `&&` and `&` end it.
            const bool pipe = c == '|' && next != '|';
            copy(next == '|' || next == '&' ? 2 : 1);
            return end_command(f, pipe);
        }
        if (c == '\n' || c == ';') {
            copy();
            end_command(f);
            if (c == '\n' && &f == &frames_.front() && !pending_documents_.empty()) {
                at_body_ = std::max(at_body_, at_);
                check_here_documents();
            }
            return;
        }
        if (c == '(') {
            const bool arithmetic = next == '(' && f.words.empty() && !f.in_word;
            end_command(f);
            if (arithmetic) {
                copy(2);
                return push(Quoting::Arith, ')', "(( ))");
            }
            copy();
            open_group(f);
            if (f.closer == ')') ++f.depth;
            return;
        }
        if (c == ')') {
            copy();
            end_command(f);
            if (f.closer == ')' && f.depth == 0) return pop();
            if (f.depth > 0) --f.depth;
            return close_group(f);
        }
        if (c == '`') {
            copy();
            if (f.closer == '`') {
                end_command(f);
                return pop();
            }
            word_expansion();
            return push(Quoting::Words, '`');
        }
        copy();
        if (c == '\'' || c == '"') {
            word_char_start();
            return push(c == '"' ? Quoting::Double : Quoting::Single, c);
        }
        if (c == '$' && next == '\'') {
            copy();
            word_char_start();
            return push(Quoting::AnsiC, '\'');
        }
        word_char(c);
    }

    // Quotes start a word even when nothing is inside them (`''` is an empty argument).
    void word_char_start() { command_frame().in_word = true; }

    std::string_view text_;
    const ToolValues& values_;
    std::size_t at_ = 0;
    std::vector<Frame> frames_;
    ToolCommand command_;
    bool quoted_used_ = false;
    std::optional<std::string> error_;
    std::map<std::string, Reached> variables_;        // variables that hold a placeholder's value
    std::vector<HereDocument> pending_documents_;      // their bodies start after the next line break
    std::size_t at_body_ = 0;                          // where the next here-document body starts
};

}  // namespace

std::expected<ToolCommand, std::string> expand_tool_placeholders(std::string_view text, const ToolValues& values) {
    return Scan(text, values).run();
}

std::optional<std::string> tool_template_problem(std::string_view template_text) {
    auto filled = expand_tool_placeholders(template_text, ToolValues{});
    if (filled) return std::nullopt;
    return std::move(filled.error());
}

}  // namespace quorvel
