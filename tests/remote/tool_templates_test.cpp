// Tool templates: the form each placeholder takes where it stands, and hostile file names and
// selections run through real shells, which must print them back unchanged and run nothing of
// what they hold.
#include "remote/tool_templates.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "pipe.h"
#include "remote/ssh.h"
#include "support/scratch_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

ToolValues plain_values() {
    ToolValues v;
    v.file = "/data/notes.txt";
    v.dir = "/data";
    v.line = "12";
    v.col = "5";
    v.selection = "word";
    return v;
}

TEST(ToolTemplates, EachPlaceholderBecomesAReferenceForItsQuoting) {
    struct Case {
        const char* template_text;
        const char* script;
    };
    const Case cases[] = {
        {"no placeholders", "no placeholders"},
        {"tool {file}:{line}:{col} in {dir}", "tool \"${1}\":12:5 in \"${2}\""},
        {"grep -n \"{selection}\" {file}", "grep -n \"${3}\" \"${1}\""},
        {"cp {file} \"{dir}/backup\"", "cp \"${1}\" \"${2}/backup\""},
        {"less +{line} '{file}'", "less +12 ''\"${1}\"''"},
        {"echo 'a {file} b'", "echo 'a '\"${1}\"' b'"},
        {"echo \"file is {file} at {line}\"", "echo \"file is ${1} at 12\""},
        {"echo {col}{col} {nothing} {", "echo 55 {nothing} {"},
        {"wc $(dirname {file}) \"$(basename \"{file}\")\"", "wc $(dirname \"${1}\") \"$(basename \"${1}\")\""},
        {"echo `basename {file}` \"`echo {dir}`\"", "echo `basename \"${1}\"` \"`echo \"${2}\"`\""},
        {"echo $'a\\'{file}' {dir}", "echo $'a\\''\"${1}\"$'' \"${2}\""},
        {"echo ${X:-{file}} \"${X:-{dir}}\"", "echo ${X:-\"${1}\"} \"${X:-${2}}\""},
        {"echo \\'{file} # it's {dir}\necho '{dir}'", "echo \\'\"${1}\" # it's {dir}\necho ''\"${2}\"''"},
    };
    for (const Case& c : cases) {
        const auto out = expand_tool_placeholders(c.template_text, plain_values());
        ASSERT_TRUE(out.has_value()) << c.template_text;
        EXPECT_EQ(out->script, c.script) << c.template_text;
        EXPECT_EQ(out->words, (std::vector<std::string>{"sh", "/data/notes.txt", "/data", "word"}));
    }
    // A value is never scanned: placeholders it holds stay text.
    ToolValues braces = plain_values();
    braces.file = "/a/{line}.txt";
    EXPECT_EQ(expand_tool_placeholders("{file}", braces)->words[1], "/a/{line}.txt");
    ToolValues nul = plain_values();
    nul.selection = std::string("a\0b", 3);
    EXPECT_FALSE(expand_tool_placeholders("echo {selection}", nul).has_value());
}

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<ShellCommand> real_shells() {
    std::vector<ShellCommand> shells{cmd_shell()};
    if (auto bash = git_bash_shell()) shells.push_back(*bash);
    return shells;
}

// Runs the filled template; the exit code, or -1 when it could not run.
int run_filled(const ShellCommand& shell, const ToolCommand& command) {
    const PipeInput none = [](const ByteWriter&) -> IoStatus { return {}; };
    const PipeSink dropped{[](std::string_view) -> IoStatus { return {}; }, {}};
    const auto ran = run_pipe_command(shell, command.script, command.words, none, dropped, CancelFlag{});
    return ran && ran->exit_code ? *ran->exit_code : -1;
}

TEST(ToolTemplates, HostileValuesReachTheCommandUnchangedInRealShells) {
    test::ScratchDir dir("tool-templates");
    const std::string d = dir.path().string();
    // Every value names a file it would create if the shell parsed any of it.
    const std::vector<std::string> hostile = {
        "a$(touch " + d + "/P1)b.txt",
        "see `touch " + d + "/P2` here",
        "x\"; touch " + d + "/P3; echo \"",
        "it's'; touch " + d + "/P4; '",
        "$HOME ${PATH} $1 $0",
        "a;touch " + d + "/P5&&touch " + d + "/P6|cat",
        "line1\ntouch " + d + "/P7\nline3",
        "back\\slash \\\"\\$(touch " + d + "/P8)\\",
        "*",
        "-n",
        "",
    };
    struct Form {
        const char* template_text;  // prints into OUT
        std::string (*expected)(const std::string& value);
    };
    const Form forms[] = {
        {"printf '%s' {file} > OUT", [](const std::string& v) { return v; }},
        {"printf '%s' \"{file}\" > OUT", [](const std::string& v) { return v; }},
        {"printf '%s' '{selection}' > OUT", [](const std::string& v) { return v; }},
        {"printf '%s' \"file is {file} at {line}\" > OUT", [](const std::string& v) { return "file is " + v + " at 12"; }},
        {"printf '%s' 'x {selection} y' > OUT", [](const std::string& v) { return "x " + v + " y"; }},
        {"printf '%s|%s' {dir}{file} \"{selection}\" > OUT", [](const std::string& v) { return v + v + "|" + v; }},
        {"printf '%s' \"$(printf '%s.' \"{selection}\")\" > OUT", [](const std::string& v) { return v + "."; }},
        {"printf '%s' $(printf '%s' {file} | wc -c) > OUT",
         [](const std::string& v) { return std::to_string(v.size()); }},
    };
    const fs::path out = dir / "OUT";
    for (const ShellCommand& shell : real_shells()) {
        for (const Form& form : forms) {
            for (const std::string& value : hostile) {
                ToolValues v;
                v.file = v.dir = v.selection = value;
                v.line = "12";
                v.col = "1";
                std::string text = form.template_text;
                text.replace(text.find("OUT"), 3, shell_quote(out.string()));
                const auto filled = expand_tool_placeholders(text, v);
                ASSERT_TRUE(filled.has_value());
                const std::string label = shell.program + " | " + form.template_text + " | " + value;
                EXPECT_EQ(run_filled(shell, *filled), 0) << label;
                EXPECT_EQ(read_all(out), form.expected(value)) << label;
                EXPECT_EQ(dir.names(), std::vector<std::string>{"OUT"}) << label;
                fs::remove(out);
            }
        }
    }
}

}  // namespace
}  // namespace quorvel
