// No function in src/ runs over 150 lines, from the line of its name to its closing brace: past
// that a function does several things that want names of their own. This reads the sources the
// way a reader counts: comments, string and character literals and preprocessor lines are left
// out; a brace opens a function body when what stands before it at namespace or class scope is a
// name with its parameters (a constructor's member initialisers with braces included). Lambdas
// and local types count as lines of the function they are written in; a brace-initialised table
// at namespace scope is no function.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/source_paths.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

constexpr int kMostLines = 150;

struct Token {
    std::string text;
    int line;
};

bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Skips a quoted literal starting at s[i] (the quote); answers the index after it.
std::size_t skip_quoted(std::string_view s, std::size_t i, int& line) {
    const char quote = s[i++];
    while (i < s.size() && s[i] != quote) {
        if (s[i] == '\\' && i + 1 < s.size()) ++i;
        if (s[i] == '\n') ++line;
        ++i;
    }
    return i + 1;
}

// Skips the raw string whose opening quote is s[i]; answers the index after it.
std::size_t skip_raw(std::string_view s, std::size_t i, int& line) {
    const std::size_t open = s.find('(', i);
    if (open == std::string_view::npos) return s.size();
    const std::string close = ")" + std::string(s.substr(i + 1, open - i - 1)) + "\"";
    const std::size_t end = s.find(close, open);
    const std::size_t after = end == std::string_view::npos ? s.size() : end + close.size();
    for (std::size_t k = i; k < after; ++k) line += s[k] == '\n';
    return after;
}

// The words and punctuation of a source with their lines ("::" is one token).
std::vector<Token> tokens_of(std::string_view s) {
    std::vector<Token> out;
    int line = 1;
    bool line_start = true;
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '\n') {
            ++line;
            line_start = true;
            ++i;
        } else if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (line_start && c == '#') {
            while (i < s.size() && s[i] != '\n') {
                if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '\n') ++line, ++i;
                ++i;
            }
        } else if (s.substr(i, 2) == "//") {
            while (i < s.size() && s[i] != '\n') ++i;
        } else if (s.substr(i, 2) == "/*") {
            const std::size_t close = s.find("*/", i + 2);
            const std::size_t end = close == std::string_view::npos ? s.size() : close + 2;
            for (std::size_t k = i; k < end; ++k) line += s[k] == '\n';
            i = end;
        } else if (c == '"' || c == '\'') {
            line_start = false;
            i = skip_quoted(s, i, line);
        } else if (is_word_char(c)) {
            line_start = false;
            const std::size_t start = i;
            const bool number = std::isdigit(static_cast<unsigned char>(c));
            while (i < s.size() && (is_word_char(s[i]) || (number && (s[i] == '\'' || s[i] == '.')))) ++i;
            const std::string_view word = s.substr(start, i - start);
            if (i < s.size() && s[i] == '"' && (word == "R" || word == "u8R" || word == "uR" || word == "UR" || word == "LR")) {
                i = skip_raw(s, i, line);
            } else if (i < s.size() && s[i] == '"' && (word == "u8" || word == "u" || word == "U" || word == "L")) {
                i = skip_quoted(s, i, line);
            } else {
                out.push_back({std::string(word), line});
            }
        } else {
            line_start = false;
            if (s.substr(i, 2) == "::") {
                out.push_back({"::", line});
                i += 2;
            } else {
                out.push_back({std::string(1, c), line});
                ++i;
            }
        }
    }
    return out;
}

struct Function {
    std::string name;
    int first_line;  // the line of its name
    int last_line;   // the line of its closing brace
    friend bool operator==(const Function&, const Function&) = default;
    friend void PrintTo(const Function& f, std::ostream* os) { *os << f.name << " " << f.first_line << "-" << f.last_line; }
};

class FunctionReader {
public:
    explicit FunctionReader(std::vector<Token> tokens) : t_(std::move(tokens)) {}

    std::vector<Function> read() {
        scope();
        return std::move(found_);
    }

private:
    // Reads declarations up to the brace that closes the scope (or the end).
    void scope() {
        std::vector<std::size_t> head;  // tokens since the last ; { or }
        while (i_ < t_.size()) {
            const std::string& x = t_[i_].text;
            if (x == "}") {
                ++i_;
                return;
            }
            if (x == ";") {
                head.clear();
                ++i_;
                continue;
            }
            if (x == ":" && head.size() == 1 && is_access(t_[head[0]].text)) {
                head.clear();
                ++i_;
                continue;
            }
            if (x != "{") {
                head.push_back(i_++);
                continue;
            }
            if (opens_scope(head)) {
                ++i_;
                scope();
                head.clear();
            } else if (const std::optional<std::size_t> name = function_name(head)) {
                if (member_initialiser(head)) {
                    head.push_back(skip_braces());
                    continue;
                }
                const int first = t_[*name].line;
                skip_braces();
                found_.push_back({name_text(*name), first, t_[i_ - 1].line});
                head.clear();
            } else {
                head.push_back(skip_braces());  // data: an initialiser or an enum's names
            }
        }
    }

    static bool is_access(const std::string& x) { return x == "public" || x == "private" || x == "protected"; }

    // The head without a leading template parameter list.
    std::size_t after_template(const std::vector<std::size_t>& head) const {
        std::size_t k = 0;
        while (k < head.size() && t_[head[k]].text == "template") {
            int depth = 0;
            for (++k; k < head.size(); ++k) {
                const std::string& x = t_[head[k]].text;
                if (x == "<") ++depth;
                if (x == ">" && --depth == 0) {
                    ++k;
                    break;
                }
            }
        }
        return k;
    }

    // namespace, extern "C", class, struct and union bodies hold declarations.
    bool opens_scope(const std::vector<std::size_t>& head) const {
        if (head.empty()) return false;
        for (const std::size_t k : head) {
            if (t_[k].text == "namespace") return true;
        }
        if (head.size() == 1 && t_[head[0]].text == "extern") return true;
        const std::size_t k = after_template(head);
        if (k >= head.size()) return false;
        const std::string& first = t_[head[k]].text;
        return first == "class" || first == "struct" || first == "union";
    }

    // The token that names the function when the head declares one: the word before a
    // parenthesis at the top followed only by what may stand between a function's parameters
    // and its body, in a head without an initialiser's "=".
    std::optional<std::size_t> function_name(const std::vector<std::size_t>& head) const {
        const std::size_t start = after_template(head);
        if (start < head.size() && t_[head[start]].text == "enum") return std::nullopt;
        int depth = 0;
        for (std::size_t k = start; k < head.size(); ++k) {
            const std::string& x = t_[head[k]].text;
            if (x == "(") ++depth;
            if (x == ")") --depth;
            if (x == "=" && depth == 0 && !operator_sign(head, k)) return std::nullopt;
        }
        for (std::size_t open = start + 1; open < head.size(); ++open) {
            if (t_[head[open]].text != "(") continue;
            const std::size_t close = closing_paren(head, open);
            if (close < head.size() && !is_qualifier_call(t_[head[open - 1]].text) && tail_allowed(head, close + 1)) {
                std::size_t name = open - 1;
                for (std::size_t k = start; k < open; ++k) {
                    if (t_[head[k]].text == "operator") name = k;
                }
                return head[name];
            }
            open = close;
        }
        return std::nullopt;
    }

    std::size_t closing_paren(const std::vector<std::size_t>& head, std::size_t open) const {
        int depth = 0;
        for (std::size_t k = open; k < head.size(); ++k) {
            const std::string& x = t_[head[k]].text;
            if (x == "(") ++depth;
            if (x == ")" && --depth == 0) return k;
        }
        return head.size();
    }

    // Words whose parentheses are no parameter list.
    static bool is_qualifier_call(const std::string& x) {
        return x == "noexcept" || x == "throw" || x == "decltype" || x == "alignas" || x == "__attribute__" ||
               x == "requires" || x == "sizeof" || x == "alignof";
    }

    // Whether head[k...] may stand between a function's parameters and its body: qualifiers,
    // noexcept(...), a trailing return type, a requires clause or a constructor's initialisers.
    bool tail_allowed(const std::vector<std::size_t>& head, std::size_t k) const {
        for (; k < head.size(); ++k) {
            const std::string& x = t_[head[k]].text;
            if (x == ":" || x == "requires") return true;
            if (x == "-" && k + 1 < head.size() && t_[head[k + 1]].text == ">") return true;
            if (x == "const" || x == "override" || x == "final" || x == "volatile" || x == "mutable" || x == "&" ||
                x == "noexcept" || x == "throw" || x == "__attribute__") {
                continue;
            }
            if (x == "(" && k > 0 && is_qualifier_call(t_[head[k - 1]].text)) {
                k = closing_paren(head, k);
                continue;
            }
            return false;
        }
        return true;
    }

    // Whether the "=" at head[k] belongs to an operator's name (operator=, ==, +=, <=>).
    bool operator_sign(const std::vector<std::size_t>& head, std::size_t k) const {
        if (k + 1 < head.size() && t_[head[k + 1]].text == "=") return true;
        if (k == 0) return false;
        const std::string& before = t_[head[k - 1]].text;
        return before == "operator" || std::string_view("=!<>+-*/%^&|").find(before) != std::string_view::npos;
    }

    // Whether the brace at i_ belongs to a member initialiser of a constructor (": v_{...}"):
    // a ":" after the parameters and a name or a template's ">" just before the brace.
    bool member_initialiser(const std::vector<std::size_t>& head) const {
        int depth = 0;
        bool colon = false;
        for (std::size_t k = after_template(head); k < head.size(); ++k) {
            const std::string& x = t_[head[k]].text;
            if (x == "(") ++depth;
            if (x == ")" && --depth == 0 && k + 1 < head.size() && t_[head[k + 1]].text == ":") colon = true;
        }
        if (!colon || head.empty()) return false;
        const std::string& before = t_[head.back()].text;
        return before == ">" || is_word_char(before.front());
    }

    // Passes over the braces opened at i_; answers the index of the closing one.
    std::size_t skip_braces() {
        int depth = 0;
        for (; i_ < t_.size(); ++i_) {
            if (t_[i_].text == "{") ++depth;
            if (t_[i_].text == "}" && --depth == 0) return i_++;
        }
        return t_.size() - 1;
    }

    std::string name_text(std::size_t k) const {
        if (t_[k].text != "operator") return t_[k].text;
        std::string name = "operator";
        for (std::size_t j = k + 1; j < t_.size() && t_[j].text != "(" ; ++j) name += t_[j].text;
        if (t_[k + 1].text == "(") name += "()";
        return name;
    }

    std::vector<Token> t_;
    std::size_t i_ = 0;
    std::vector<Function> found_;
};

std::vector<Function> functions_of(std::string_view source) { return FunctionReader(tokens_of(source)).read(); }

// "FILE:LINE NAME: N lines" for each function of `source` over the limit.
std::string long_functions(const std::string& file, std::string_view source) {
    std::string report;
    for (const Function& f : functions_of(source)) {
        const int n = f.last_line - f.first_line + 1;
        if (n > kMostLines) report += file + ":" + std::to_string(f.first_line) + " " + f.name + ": " + std::to_string(n) + " lines\n";
    }
    return report;
}

std::string lines(int n, std::string_view line) {
    std::string out;
    for (int k = 0; k < n; ++k) out.append(line).push_back('\n');
    return out;
}

// A source with each shape the reader must tell apart, and functions of 150 and 151 lines.
TEST(FunctionLength, TheReaderMeasuresFunctionsAndPassesOverWhatIsNone) {
    std::string s;
    s += "#include <x>\n#define BODY { {\n";                                    // 1-2
    s += "namespace quorvel {\nnamespace {\n";                                  // 3-4
    s += "const Row kRows[] = {\n" + lines(200, "    {\"a\", f(1)},") + "};\n";  // 5-206
    s += "int count(std::string_view a,\n          int b) {\n";                 // 207-208
    s += lines(148, "    x += '{' + \"}\"; // }") + "}\n";                      // 209-357
    s += "}  // namespace\n";                                                   // 358
    s += "struct Walker : Base<int> {\n";                                       // 359
    s += "    Walker(int a) : a_{a}, b_(std::move(a)), c_{} {\n        go();\n    }\n";  // 360-362
    s += "  public:\n    bool operator==(const Walker&) const = default;\n";    // 363-364
    s += "    int operator()(int x) const { return x; }\n";                      // 365
    s += "    enum class Kind { A, B };\n    int a_ = 0;\n    std::function<void()> f_{[] {}};\n";  // 366-368
    s += "};\n";                                                                // 369
    s += "template <class T = int>\nT longest() {\n";                           // 370-371
    s += "    auto each = [&](int i) {\n" + lines(145, "        use(i);") + "    };\n";  // 372-518
    s += "    return R\"x(}})x\";\n}\n";                                         // 519-520
    s += "extern \"C\" {\nvoid hook() {}\n}\n";                                 // 521-523
    s += "}  // namespace quorvel\n";
    const std::vector<Function> want = {
        {"count", 207, 357}, {"Walker", 360, 362}, {"operator()", 365, 365}, {"longest", 371, 520}, {"hook", 522, 522}};
    EXPECT_EQ(functions_of(s), want);
    EXPECT_EQ(long_functions("x.cpp", s), "x.cpp:207 count: 151 lines\n");
}

TEST(FunctionLength, NoFunctionInSrcRunsOverTheLimit) {
    const fs::path src = fs::path(QUORVEL_TEST_SUPPORT_DIR).parent_path().parent_path() / "src";
    ASSERT_TRUE(fs::is_directory(src / "app")) << src;
    std::string report;
    std::size_t measured = 0;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(src)) {
        const std::string ext = e.path().extension().string();
        if (!e.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
        std::ifstream in(e.path());
        std::stringstream text;
        text << in.rdbuf();
        measured += functions_of(text.str()).size();
        report += long_functions(fs::relative(e.path(), src).string(), text.str());
    }
    EXPECT_GT(measured, 1000u) << "the reader found hardly any function in " << src;
    EXPECT_EQ(report, "") << "split these into steps that say what they do";
}

}  // namespace
}  // namespace quorvel
