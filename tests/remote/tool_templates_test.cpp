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

// These values hold nothing a shell treats specially, and line and col are fixed digits, so
// expected scripts can be written out as literals.
ToolValues plain_values() {
    ToolValues v;
    v.file = "/data/notes.txt";
    v.dir = "/data";
    v.line = "12";
    v.col = "5";
    v.selection = "word";
    return v;
}

// Values travel as positional parameters and the script only refers to them: ${1}, ${2} and ${3}
// are file, dir and selection, and ${4}, ${5} and ${6} are their :q forms. Line and col are the
// exception and are written straight into the script as digits.
TEST(ToolTemplates, EachPlaceholderBecomesAReferenceForItsQuoting) {
    struct Case {
        const char* template_text;
        const char* script;
    };
    // Single quotes expand nothing, so a reference there has to close them, stand in double quotes
    // and open them again: '{file}' becomes ''"${1}"'', where the empty pairs add nothing to the
    // word. Inside double quotes a bare ${1} is enough. In a $'...' string the quote is reopened
    // as $', so later escapes keep their meaning. Comments, unknown names and placeholders after a
    // backslash stay as typed.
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
        {"echo \\{file} \"\\{dir}\" {file}", "echo \\{file} \"\\{dir}\" \"${1}\""},
        {"bash -c 'rec {selection:q} {line:q}' {file:q}", "bash -c 'rec '\"${6}\"' 12' \"${4}\""},
        {"ssh host \"grep -n {selection:q} {dir:q}/log\"", "ssh host \"grep -n ${6} ${5}/log\""},
    };
    for (const Case& c : cases) {
        const auto out = expand_tool_placeholders(c.template_text, plain_values());
        ASSERT_TRUE(out.has_value()) << c.template_text;
        EXPECT_EQ(out->script, c.script) << c.template_text;
        // The first word becomes $0 of the script, which puts the file at $1. The three plain
        // values are passed whether or not the template uses them, so their numbers never depend
        // on the template.
        const std::vector<std::string> plain{"sh", "/data/notes.txt", "/data", "word"};
        // The quoted forms come after the plain ones, so ${1} to ${3} keep their meaning when a
        // template uses :q.
        const std::vector<std::string> quoted{"sh", "/data/notes.txt", "/data", "word", "'/data/notes.txt'", "'/data'", "'word'"};
        EXPECT_EQ(out->words, std::string_view(c.template_text).find(":q}") != std::string_view::npos ? quoted : plain)
            << c.template_text;
    }
    // A value is never scanned: placeholders it holds stay text.
    ToolValues braces = plain_values();
    braces.file = "/a/{line}.txt";
    // The braces end up in the word list, not in the script, so nothing looks at them again.
    EXPECT_EQ(expand_tool_placeholders("{file}", braces)->words[1], "/a/{line}.txt");
    ToolValues nul = plain_values();
    // The length of 3 is needed to keep the NUL, since a string built from the literal alone would
    // end after "a". A program argument ends at its first NUL, so such a value cannot be handed
    // over whole and the expansion must fail.
    nul.selection = std::string("a\0b", 3);
    EXPECT_FALSE(expand_tool_placeholders("echo {selection}", nul).has_value());
}

// Where a second shell parses the text (a script for `-c`, a remote command line, eval) a plain
// placeholder would be parsed there; so would any value inside bash's arithmetic. Such templates
// are refused with the form to write instead; the same places with the quoted form, and plain
// placeholders where only the first shell reads them, run.
TEST(ToolTemplates, APlaceholderThatASecondShellWouldParseIsRefused) {
    struct Case {
        const char* template_text;
        const char* refused;  // a part of the message; empty: runs
    };
    // The shell has to be found behind other commands: in env LC_ALL=C nohup /bin/bash -lc "wc
    // {file}" the wrappers are passed over, the folder is cut from the name and the flag cluster
    // -lc counts as -c, so the message says "bash -c". The accepted rows mark the border: after sh
    // -c '...' sh, a placeholder is an argument that the script reads as "$1", not part of the
    // script. Arithmetic refuses the quoted form too, but takes {line}, which is digits.
    const Case cases[] = {
        {"bash -c 'rec \"{selection}\"'", "{selection} stands in a command line that bash -c hands"},
        {"sh -c \"rec {file}\"", "{file} stands in a command line that sh -c hands"},
        {"ssh host \"grep -n {selection} /var/log/syslog\"", "Write {selection:q} there"},
        {"ssh -p 2222 -o BatchMode=yes host grep -n {selection} /var/log/syslog", "that ssh hands"},
        {"eval \"wc -l {file}\"", "that eval hands"},
        {"su -c \"cat {file}\" root", "that su -c hands"},
        {"su root --command='cat {dir}/x'", "{dir} stands in a command line that su -c"},
        {"xterm -e \"less {file}\"", "that xterm -e hands"},
        {"x-terminal-emulator -e sh -c 'less {file}'", "that sh -c hands"},
        {"gnome-terminal -- bash -c 'less {file}; read'", "that bash -c hands"},
        {"sudo -u root sh -c 'cat {file}'", "that sh -c hands"},
        {"env LC_ALL=C nohup /bin/bash -lc \"wc {file}\"", "that bash -c hands"},
        {"cd /tmp && if ssh host \"test -e {file}\"; then echo y; fi", "that ssh hands"},
        {"echo $(sh -c \"basename {file}\")", "that sh -c hands"},
        {"sh -c \"$(printf 'echo %s' {file})\"", "that sh -c hands"},
        {"echo $(( {selection} + 0 ))", "{selection} stands inside $(( )), where bash reads the value as arithmetic"},
        {"[[ {selection} -gt 3 ]] && echo big", "stands inside [[ ]]"},
        {"if [[ \"{selection:q}\" -gt 3 ]]; then echo big; fi", "{selection:q} stands inside [[ ]]"},
        {"(( {file} > 3 ))", "stands inside (( ))"},
        {"echo \"${X:-$(( {dir} ))}\"", "stands inside $(( ))"},
        {"sh -c 'grep -n \"$1\" \"$2\"' sh {selection} {file}", ""},
        {"bash -c 'rec {selection:q}' && sh -c \"rec {file:q} {dir:q}\"", ""},
        {"ssh host \"grep -n {selection:q} /var/log/syslog\" > {dir}/found.txt 2>&1", ""},
        {"ssh -i {dir}/key host uptime", ""},
        {"cat {file} | ssh host 'cat > /tmp/copy'", ""},
        {"grep -w ssh {file}; echo sh -c {file}; eval echo done", ""},
        {"xterm -e less +{line} {file}", ""},
        {"[ {selection} -gt 3 ] && echo $(( {line} + $(wc -l < {file}) ))", ""},
        {"echo {selection} # sh -c '{file}'", ""},
    };
    for (const Case& c : cases) {
        // The check sees the template alone, so the verdict cannot depend on which file or
        // selection happens to be current.
        const auto problem = tool_template_problem(c.template_text);
        if (*c.refused == '\0') {
            EXPECT_EQ(problem, std::nullopt) << c.template_text;
            continue;
        }
        // ASSERT stops here because the next line dereferences the optional.
        ASSERT_TRUE(problem.has_value()) << c.template_text;
        EXPECT_NE(problem->find(c.refused), std::string::npos) << c.template_text << "\n" << *problem;
        // The expansion must refuse whatever the check refuses, even with harmless values, so a
        // caller that goes straight to it gets no script.
        EXPECT_FALSE(expand_tool_placeholders(c.template_text, plain_values()).has_value()) << c.template_text;
    }
    // The table looks for fragments only; the full wording, with the form to write instead, is
    // pinned down once here.
    EXPECT_EQ(*tool_template_problem("ssh host \"grep -n {selection} /var/log/syslog\""),
              "{selection} stands in a command line that ssh hands to another shell, which would run commands the value "
              "holds. Write {selection:q} there: the value quoted as one word for that shell.");
}

// No quoting makes a value safe in an interpreter's program text (sed's `e` runs a shell, awk's
// system(), python's os.system) nor in text a shell or an interpreter reads as its commands. Such
// templates are refused with a form that hands the value over as data; that form, a program
// without a placeholder and plain arguments after a script run.
TEST(ToolTemplates, AValueInAProgramOrInWhatAShellReadsIsRefused) {
    struct Case {
        const char* template_text;
        const char* refused;  // a part of the message; empty: runs
    };
    // The :q form is quoting for a shell, so it is refused in sed or python text but accepted
    // where sh reads it, as in echo {selection:q} | sh. Values are followed through pipes,
    // here-documents and variables: x="wc -l {selection}"; eval "$x" is refused, while
    // x={selection}; x=ls; eval "$x" runs because the second assignment replaced the value. In the
    // row with two here-documents the message names perl, since sh may read the quoted form. A
    // flag after a script's name, as in perl tool.pl -e, belongs to the script.
    const Case cases[] = {
        {"sed -n \"/{selection}/p\" {file}", "{selection} stands in the program that sed runs"},
        {"sed -ne '/{selection:q}/p' {file}", "{selection:q} stands in the program that sed runs"},
        {"sed -n -e 5p --expression=\"s/{selection}/x/\" {file}", "that sed runs"},
        {"sed -i.bak -- 's/{selection}//' {file}", "that sed runs"},
        {"gawk -F: \"/{selection}/\" {file}", "that gawk runs"},
        {"awk -v n=1 -e '/{selection}/ { print }' {file}", "that awk runs"},
        {"python3 -c \"print(\\\"{selection}\\\")\"", "that python3 -c runs"},
        {"python3 -Bc 'import sys; print({selection:q})'", "that python3 -c runs"},
        {"perl -lne 'print if /{selection}/' {file}", "that perl -e runs"},
        {"perl -i -pe 's/{selection}//' {file}", "that perl -e runs"},
        {"ruby -ne 'puts $_ if $_.include?(\"{selection}\")' {file}", "that ruby -e runs"},
        {"node -pe '\"{selection}\".length'", "that node -e runs"},
        {"node --eval \"console.log('{selection}')\"", "that node -e runs"},
        {"echo \"grep -n {selection} x\" | sh", "{selection} stands in the program that sh runs"},
        {"printf '%s\\n' \"{file}\" | tr a b | bash -s", "that bash runs"},
        {"echo 'print(\"{selection:q}\")' | python3", "{selection:q} stands in the program that python3 runs"},
        {"(echo {selection}; echo ls) | sh", "that sh runs"},
        {"{ echo {selection}; echo ls; } |& sh", "that sh runs"},
        {"echo \"$(echo {selection})\" | sudo sh", "that sh runs"},
        {"sh <<< \"wc -l {selection}\"", "that sh runs"},
        {"bash -s <<EOF\nwc -l {file}\nEOF", "{file} stands in the program that bash runs"},
        {"sh <<-'EOF'\n\techo {selection:q}\n\tEOF\nperl <<EOF\nprint \"{selection:q}\"\nEOF", "that perl runs"},
        {"echo {file} | xargs sh -c \"wc -l {selection}\"", "{selection} stands in a command line that sh -c hands"},
        {"x=\"wc -l {selection}\"; eval \"$x\"", "{selection} stands in a command line that eval hands"},
        {"export A=1 CMD={file}; y=${CMD}; sh -c \"$y\"", "{file} stands in a command line that sh -c hands"},
        {"x={selection}\necho \"$x\" | sh", "that sh runs"},
        // Data forms, and programs and input without a value in them.
        {"grep -F -e {selection} {file}", ""},
        {"awk -v s={selection} 'index($0, s)' {file}", ""},
        {"awk -F {selection} -f prog.awk {file}", ""},
        {"sed -n 5p {file}", ""},
        {"sed -f script.sed -- {file}", ""},
        {"python3 script.py {file} {selection}", ""},
        {"python3 -m json.tool {file}", ""},
        {"perl -ne 'print if $. == 3' {file}; perl tool.pl -e {selection}", ""},
        {"node -r ./hook.js tool.js {selection}", ""},
        {"cat {file} | python3 tool.py {selection}", ""},
        {"grep -F -e {selection} {file} | sed -n 1p", ""},
        {"echo {selection:q} | sh; sh <<< \"wc -l {file:q}\"", ""},
        {"echo {selection} && sh", ""},
        {"(echo {selection}); echo ls | sh", ""},
        {"sh -s {selection} < script.sh", ""},
        {"cat <<EOF\n{selection}\nEOF\necho done | sh", ""},
        {"x={selection}; x=ls; eval \"$x\"", ""},
        {"x={selection:q}; eval \"wc -l $x\"", ""},
    };
    for (const Case& c : cases) {
        const auto problem = tool_template_problem(c.template_text);
        if (*c.refused == '\0') {
            EXPECT_EQ(problem, std::nullopt) << c.template_text;
            continue;
        }
        // With value_or an accepted template simply fails the search and prints "(runs)", and the
        // loop goes on to the remaining rows.
        EXPECT_NE(problem.value_or("").find(c.refused), std::string::npos)
            << c.template_text << "\n" << problem.value_or("(runs)");
    }
    EXPECT_EQ(*tool_template_problem("sed -n \"/{selection}/p\" {file}"),
              "{selection} stands in the program that sed runs, which would run commands the value holds. Pass the "
              "value as data instead, as in grep -F -e {selection} {file} or awk -v s={selection} 'index($0, s)' "
              "{file}.");
}

// Binary mode keeps each byte as written. A file that cannot be opened reads as an empty string.
std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The first shell is always in the list and the second only if it is found, so the loops below run
// at least once on any machine.
std::vector<ShellCommand> real_shells() {
    std::vector<ShellCommand> shells{cmd_shell()};
    if (auto bash = git_bash_shell()) shells.push_back(*bash);
    return shells;
}

// Runs the filled template; the exit code, or -1 when it could not run.
int run_filled(const ShellCommand& shell, const ToolCommand& command) {
    // The input callback writes nothing and reports success, so a command gets no bytes on its
    // standard input.
    const PipeInput none = [](const ByteWriter&) -> IoStatus { return {}; };
    // Output on the pipe is thrown away, because the templates send what the tests compare to a
    // file.
    const PipeSink dropped{[](std::string_view) -> IoStatus { return {}; }, {}};
    const auto ran = run_pipe_command(shell, command.script, command.words, none, dropped, CancelFlag{});
    // Exit codes are not negative, so -1 cannot be mistaken for a command that ran and failed.
    return ran && ran->exit_code ? *ran->exit_code : -1;
}

TEST(ToolTemplates, HostileValuesReachTheCommandUnchangedInRealShells) {
    test::ScratchDir dir("tool-templates");
    // The folder's path is built into the values, so a marker such as P1 would appear in the very
    // folder whose entries are listed after each run.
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
        // A plain function pointer is enough here because the lambdas in the table capture
        // nothing.
        std::string (*expected)(const std::string& value);
    };
    // Each row states what a correct shell prints: the value "-n" in {dir}{file} "{selection}"
    // gives "-n-n|-n". In the wc row the value "*" must count as 1 byte, where an expanded pattern
    // would count file names. That row leaves the outer $( ) unquoted, so blanks that wc may print
    // around the number are split away.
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
        {"printf '%s|' \\{file} {file} > OUT", [](const std::string& v) { return "{file}|" + v + "|"; }},
    };
    const fs::path out = dir / "OUT";
    for (const ShellCommand& shell : real_shells()) {
        for (const Form& form : forms) {
            for (const std::string& value : hostile) {
                ToolValues v;
                // All three fields get the same value, so a form may use any of them and expected
                // needs just one argument.
                v.file = v.dir = v.selection = value;
                v.line = "12";
                v.col = "1";
                std::string text = form.template_text;
                // The output path is put in before the expansion, as quoted template text. Doing
                // it afterwards would search a script already filled in. Only the first OUT is
                // replaced, so a form may hold just one.
                text.replace(text.find("OUT"), 3, shell_quote(out.string()));
                const auto filled = expand_tool_placeholders(text, v);
                ASSERT_TRUE(filled.has_value());
                // The label names shell, form and value, without which a failure in three nested
                // loops could not be traced.
                const std::string label = shell.program + " | " + form.template_text + " | " + value;
                EXPECT_EQ(run_filled(shell, *filled), 0) << label;
                EXPECT_EQ(read_all(out), form.expected(value)) << label;
                // OUT must be the only entry: any P file beside it means that the shell ran part
                // of the value.
                EXPECT_EQ(dir.names(), std::vector<std::string>{"OUT"}) << label;
                // Without this, a command that wrote nothing would leave the previous round's text
                // to be compared.
                fs::remove(out);
            }
        }
    }
}

// The reported templates, run for real with selections written for each: before the guard knew
// these readers, every one of them created the file its selection names. Now each is refused, and
// the data forms the message names find the line with the same selection and run nothing.
TEST(ToolTemplates, ProgramsAndShellInputsRunNothingASelectionHolds) {
    test::ScratchDir dir("tool-templates-programs");
    const std::string d = dir.path().string();
    const fs::path file = dir / "lines.txt";
    {
        // Only the first line contains an "x", so a search for it has exactly one line to find and
        // one to leave out.
        std::ofstream(file) << "x\nother\n";
    }
    const std::string touch = "touch " + d + "/PWNED";
    struct Case {
        const char* template_text;
        std::string selection;
    };
    // Each selection ends the text around it and opens it again, so the whole would still parse.
    // In the sed row the program would read /x/p;1e touch ... followed by /x/p on a new line.
    const Case cases[] = {
        {"sed -n \"/{selection}/p\" {file}", "x/p;1e " + touch + "\n/x"},
        {"awk \"/{selection}/\" {file}", "x/ { system(\"" + touch + "\") } /x"},
        {"python3 -c \"print(\\\"{selection}\\\")\"", "\"); __import__(\"os\").system(\"" + touch + "\"); print(\""},
        {"echo \"wc -l {selection}\" | sh", "x; " + touch},
        {"sh <<< \"wc -l {selection}\"", "x; " + touch},
        {"echo {file} | xargs sh -c \"wc -l {selection}\"", "x; " + touch},
        {"x=\"wc -l {selection}\"; eval \"$x\"", "x; " + touch},
    };
    for (const ShellCommand& shell : real_shells()) {
        for (const Case& c : cases) {
            ToolValues v = plain_values();
            v.file = file.string();
            v.dir = d;
            v.selection = c.selection;
            const auto filled = expand_tool_placeholders(c.template_text, v);
            // EXPECT rather than ASSERT lets the round go on: if a template were accepted after
            // all, the next lines run it and show whether its marker file appears.
            EXPECT_FALSE(filled.has_value()) << c.template_text;
            if (filled) run_filled(shell, *filled);
            EXPECT_FALSE(fs::exists(dir / "PWNED")) << shell.program << " | " << c.template_text;
            // Removing the marker keeps one failing row from failing the rows after it. A file
            // that does not exist is no error for fs::remove.
            fs::remove(dir / "PWNED");
        }
        const fs::path out = dir / "OUT";
        for (const char* form : {"grep -F -e {selection} {file} > OUT", "awk -v s={selection} 'index($0, s)' {file} > OUT"}) {
            // One selection matches a line. The other two carry a command and occur nowhere in the
            // file, so as data they must find nothing.
            for (const std::string& selection : {std::string("x"), "x; " + touch, "x$(" + touch + ")"}) {
                ToolValues v = plain_values();
                v.file = file.string();
                v.selection = selection;
                std::string text = form;
                text.replace(text.find("OUT"), 3, shell_quote(out.string()));
                const auto filled = expand_tool_placeholders(text, v);
                ASSERT_TRUE(filled.has_value()) << filled.error();
                const int code = run_filled(shell, *filled);
                EXPECT_EQ(read_all(out), selection == "x" ? "x\n" : "") << form << " | " << selection;
                // The conditional applies to the whole "or": grep exits with 1 when no line
                // matches, while awk exits with 0 either way.
                EXPECT_EQ(code, selection == "x" || std::string_view(form).starts_with("awk") ? 0 : 1) << form;
                EXPECT_FALSE(fs::exists(dir / "PWNED")) << form << " | " << selection;
                fs::remove(out);
            }
        }
    }
}

// The quoted form through a second shell: `bash -c`, `sh -c` (dash), eval and an ssh whose remote
// side runs the joined command line through `sh -c`, as a login shell does. Each gives back the
// exact value, and nothing the value holds runs, under both first shells.
TEST(ToolTemplates, TheQuotedFormGivesTheValueBackToASecondShell) {
    test::ScratchDir dir("tool-templates-second");
    const std::string d = dir.path().string();
    const fs::path bin = dir.path() / "bin";
    fs::create_directories(bin);
    {
        // Like ssh: the destination, then the command words joined by spaces for the remote shell.
        std::ofstream ssh(bin / "ssh");
        // "${1#-}" differs from "$1" only when the word starts with a dash, so the loop drops
        // options, and -p, -i, -l and -o drop their value as well. The next shift drops the host,
        // and "$*" joins the rest with blanks. From ssh -p 22 host printf %s 'a b' the second
        // shell gets the line printf %s 'a b'.
        ssh << "#!/bin/sh\n"
               "while [ \"${1#-}\" != \"$1\" ]; do case $1 in -[pilo]) shift;; esac; shift; done\n"
               "shift\nexec sh -c \"$*\"\n";
    }
    // A shell looking through PATH runs only files with execute permission, and a newly written
    // file has none.
    fs::permissions(bin / "ssh", fs::perms::owner_all);
    const char* old_path = std::getenv("PATH");
    // The text is copied because the pointer from getenv may no longer be valid once setenv has
    // changed the variable.
    const std::string saved_path = old_path ? old_path : "";
    ::setenv("PATH", (bin.string() + ":" + saved_path).c_str(), 1);

    // The value with double blanks would lose them if the second shell split it into words, and
    // the ones that start with a dash check that they arrive as data.
    const std::vector<std::string> hostile = {
        "a$(touch " + d + "/P1)b.txt",
        "see `touch " + d + "/P2` here",
        "x\"; touch " + d + "/P3; echo \"",
        "it's'; touch " + d + "/P4; '",
        "$HOME ${PATH} $1 $0 \\ \\\\",
        "line1\ntouch " + d + "/P5\nline3",
        "  two  spaces  ",
        "-n",
        "--version",
        "",
    };
    // The first shell passes the quotes of the :q form on as ordinary characters, and the second
    // one removes them. For the value a b the word is 'a b' with its quotes, and the last command
    // sees a b.
    const char* forms[] = {
        "bash -c 'printf \"%s\" {selection:q}' > OUT",
        "sh -c \"printf '%s' {file:q}\" > OUT",
        "dash -c \"printf '%s' {dir:q}\" > OUT",
        "ssh host \"printf '%s' {selection:q}\" > OUT",
        "ssh -p 22 host printf %s {file:q} > OUT",
        "eval \"printf '%s' {selection:q}\" > OUT",
        "sh -c 'printf \"%s\" \"$(printf %s {dir:q})\"' > OUT",
    };
    const fs::path out = dir / "OUT";
    for (const ShellCommand& shell : real_shells()) {
        for (const char* form : forms) {
            for (const std::string& value : hostile) {
                ToolValues v;
                v.file = v.dir = v.selection = value;
                v.line = "12";
                v.col = "1";
                std::string text = form;
                text.replace(text.find("OUT"), 3, shell_quote(out.string()));
                const auto filled = expand_tool_placeholders(text, v);
                ASSERT_TRUE(filled.has_value()) << filled.error();
                const std::string label = shell.program + " | " + form + " | " + value;
                EXPECT_EQ(run_filled(shell, *filled), 0) << label;
                // `$( )` drops trailing line breaks; none of the values ends in one.
                EXPECT_EQ(read_all(out), value) << label;
                EXPECT_EQ(dir.names(), (std::vector<std::string>{"OUT", "bin"})) << label;
                fs::remove(out);
            }
        }
    }
    ::setenv("PATH", saved_path.c_str(), 1);
}

}  // namespace
}  // namespace quorvel
