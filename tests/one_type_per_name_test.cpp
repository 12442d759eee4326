// Two different types of one name in namespace quorvel break the rule that a name has one
// definition even when the linker's check (target one_definition_check) cannot see it: a struct
// without out-of-line members leaves no symbol of its own, yet the templates over it
// (std::optional<T>, std::vector<T>) are instantiated under one name for both and the linker keeps
// one copy. This reads the sources and fails on every name that two files define.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include "support/source_paths.h"
#include <vector>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// The tokens of a C++ source that decide where a type is defined: identifiers and the
// punctuation { } ; : < > ( ) (with "::" as one token). Comments, string and character
// literals and preprocessor lines are left out.
std::vector<std::string> tokens_of(std::string_view s) {
    std::vector<std::string> out;
    std::size_t i = 0;
    bool line_start = true;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '\n') {
            line_start = true;
            ++i;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        if (line_start && c == '#') {
            // A directive, with its continuation lines.
            while (i < s.size() && s[i] != '\n') {
                if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
                ++i;
            }
            continue;
        }
        line_start = false;
        if (s.substr(i, 2) == "//") {
            while (i < s.size() && s[i] != '\n') ++i;
            continue;
        }
        if (s.substr(i, 2) == "/*") {
            const std::size_t end = s.find("*/", i + 2);
            i = end == std::string_view::npos ? s.size() : end + 2;
            continue;
        }
        if (c == 'R' && i + 1 < s.size() && s[i + 1] == '"') {
            const std::size_t open = s.find('(', i + 2);
            if (open != std::string_view::npos) {
                const std::string close = ")" + std::string(s.substr(i + 2, open - i - 2)) + "\"";
                const std::size_t end = s.find(close, open);
                i = end == std::string_view::npos ? s.size() : end + close.size();
                continue;
            }
        }
        if (c == '"' || c == '\'') {
            // A quote after a digit separates digits (1'000).
            if (c == '\'' && i > 0 && std::isxdigit(static_cast<unsigned char>(s[i - 1]))) {
                ++i;
                continue;
            }
            ++i;
            while (i < s.size() && s[i] != c && s[i] != '\n') i += s[i] == '\\' ? 2 : 1;
            ++i;
            continue;
        }
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            std::size_t j = i;
            while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_')) ++j;
            out.emplace_back(s.substr(i, j - i));
            i = j;
            continue;
        }
        if (c == ':' && i + 1 < s.size() && s[i + 1] == ':') {
            out.emplace_back("::");
            i += 2;
            continue;
        }
        if (std::string_view("{};:<>()").find(c) != std::string_view::npos) out.emplace_back(1, c);
        ++i;
    }
    return out;
}

bool is_identifier(const std::string& t) {
    return !t.empty() && (std::isalpha(static_cast<unsigned char>(t[0])) || t[0] == '_');
}

// The name a statement head defines as a type when a '{' follows it: "struct A", "class A final
// : public B", "template <class T> struct A", "enum class A : int"; none for anything else
// (a specialisation "struct A<int>", a function, a variable).
std::string defined_type(const std::vector<std::string>& head) {
    std::size_t i = 0;
    if (i < head.size() && head[i] == "template") {
        ++i;
        int depth = 0, parens = 0;
        for (; i < head.size(); ++i) {
            if (head[i] == "(") ++parens;
            if (head[i] == ")") --parens;
            if (parens > 0) continue;
            if (head[i] == "<") ++depth;
            if (head[i] == ">" && --depth == 0) {
                ++i;
                break;
            }
        }
    }
    if (i >= head.size()) return {};
    const std::string& key = head[i];
    if (key != "struct" && key != "class" && key != "union" && key != "enum") return {};
    ++i;
    if (key == "enum" && i < head.size() && (head[i] == "class" || head[i] == "struct")) ++i;
    if (i >= head.size() || !is_identifier(head[i])) return {};
    const std::string name = head[i++];
    if (i < head.size() && head[i] == "final") ++i;
    if (i == head.size() || head[i] == ":") return name;
    return {};
}

// The types that `text` defines directly in a named namespace, by qualified name ("quorvel::A",
// "quorvel::platform::B"); types in classes, functions and anonymous namespaces are left out.
std::set<std::string> namespace_types(std::string_view text) {
    struct Block {
        bool named_namespace = false;  // a namespace with a name, inside named ones only
        std::string path;              // of that namespace
    };
    std::set<std::string> out;
    std::vector<Block> blocks;
    std::vector<std::string> head;
    const auto at_namespace_scope = [&] { return blocks.empty() || blocks.back().named_namespace; };
    for (const std::string& t : tokens_of(text)) {
        if (t == "{") {
            std::size_t start = 0;
            while (start < head.size() && (head[start] == "inline" || head[start] == "export")) ++start;
            if (start < head.size() && head[start] == "namespace") {
                Block b;
                b.named_namespace = start + 1 < head.size() && at_namespace_scope();
                b.path = blocks.empty() ? std::string() : blocks.back().path;
                for (std::size_t k = start + 1; k < head.size(); ++k) {
                    if (head[k] != "::") b.path += (b.path.empty() ? "" : "::") + head[k];
                }
                blocks.push_back(b);
            } else if (head.size() == 1 && head[0] == "extern") {
                blocks.push_back(blocks.empty() ? Block{true, ""} : blocks.back());  // extern "C" {
            } else {
                if (!blocks.empty() && at_namespace_scope()) {
                    if (const std::string name = defined_type(head); !name.empty()) {
                        out.insert(blocks.back().path + "::" + name);
                    }
                }
                blocks.emplace_back();
            }
            head.clear();
        } else if (t == "}") {
            if (!blocks.empty()) blocks.pop_back();
            head.clear();
        } else if (t == ";") {
            head.clear();
        } else if (t == ":" && head.size() == 1 &&
                   (head[0] == "public" || head[0] == "private" || head[0] == "protected")) {
            head.clear();
        } else {
            head.push_back(t);
        }
    }
    return out;
}

// Every type of namespace quorvel that more than one file under `root` defines, with the files.
std::map<std::string, std::set<std::string>> types_of_many_files(const fs::path& root) {
    std::map<std::string, std::set<std::string>> files_of;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
        const std::string ext = e.path().extension().string();
        if (!e.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        for (const std::string& name : namespace_types(text.str())) {
            if (name.starts_with("quorvel::")) files_of[name].insert(fs::relative(e.path(), root).string());
        }
    }
    std::erase_if(files_of, [](const auto& entry) { return entry.second.size() < 2; });
    return files_of;
}

TEST(OneTypePerName, TheReaderFindsWhatEachFileDefines) {
    struct Case {
        const char* name;
        const char* text;
        std::set<std::string> types;
    };
    const Case cases[] = {
        {"struct, class, enum and template",
         "namespace quorvel {\nstruct A { int x = 1'000; };\nclass B final : public A {};\n"
         "enum class C : int { x };\ntemplate <class T, int N = (1 > 0)> struct D {};\n}  // namespace quorvel\n",
         {"quorvel::A", "quorvel::B", "quorvel::C", "quorvel::D"}},
        {"nested namespaces and a forward declaration",
         "namespace quorvel {\nstruct App;\nnamespace platform {\nstruct E {};\n}\n}\n"
         "namespace quorvel::utf8 {\nstruct F {};\n}\n",
         {"quorvel::platform::E", "quorvel::utf8::F"}},
        {"nothing from members, functions, anonymous namespaces or specialisations",
         "namespace quorvel {\nclass G {\npublic:\n    struct Inner {};\n};\n"
         "void f() { struct Local {}; }\nnamespace {\nstruct Hidden {};\n}\n}\n"
         "template <> struct fmt::formatter<quorvel::G> {};\n",
         {"quorvel::G"}},
        {"comments, strings and directives hide nothing and add nothing",
         "// struct Fake {\n#define X {\nnamespace quorvel {\n/* } */ const char* s = \"}\";\nchar c = '{';\n"
         "auto r = R\"x(})x\";\nstruct H {};\n}\n",
         {"quorvel::H"}},
    };
    for (const Case& c : cases) EXPECT_EQ(namespace_types(c.text), c.types) << c.name;
}

TEST(OneTypePerName, NoTwoFilesOfTheSourcesDefineOneTypeName) {
    const fs::path src = fs::path(QUORVEL_TEST_SUPPORT_DIR).parent_path().parent_path() / "src";
    ASSERT_TRUE(fs::is_directory(src)) << src;
    std::string report;
    for (const auto& [name, files] : types_of_many_files(src)) {
        report += name + ":";
        for (const std::string& f : files) report += " " + f;
        report += "\n";
    }
    EXPECT_EQ(report, "") << "each type name in namespace quorvel is defined once; rename one of each";
}

}  // namespace
}  // namespace quorvel
