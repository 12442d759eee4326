// The symbol scan: a small source file per language with the symbols it must give (and the
// lines that must give none), strings and comments that hide names, depths, and the job's
// 32 MiB limit over a real document snapshot.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>

#include "app/find/navigation/goto_symbol_scan.h"
#include "text/tree.h"

namespace quorvel {
namespace {

using T = LanguageTag;

// Inserts the text into an empty tree, since the job reads a tree while the scan itself takes a
// plain string.
PieceTree tree_from_text(const std::string& text) {
    PieceTree tree;
    tree.replace(0, 0, text);
    return tree;
}

// One symbol as "mark text @line depth", the line counted from 1 as the list shows it.
std::vector<std::string> shown(const std::vector<Symbol>& symbols) {
    std::vector<std::string> out;
    for (const Symbol& s : symbols) out.push_back(fmt::format("{} {} @{} {}", symbol_kind_mark(s.kind), s.text, s.line + 1, s.depth));
    return out;
}

// The indent is the number of columns that make one level of depth. The expected rows use the
// format of shown(), so their line numbers count from 1.
struct Case {
    const char* name;
    Language language;
    std::uint32_t indent;
    std::string text;
    std::vector<std::string> expected;
};

// Depth comes from a line's indentation and not from open braces. In the C case main is never
// closed, yet after is at depth 0, while Widget::draw has 4 columns with an indent of 4 and gets
// depth 1. Markdown uses the heading level instead, so two hash signs give 1. Depth stops at 8, as
// the line with 40 tabs shows.
TEST(GotoSymbolScanTest, SymbolsOfAFilePerLanguage) {
    const std::string f = "\xC6\x92";  // the function mark
    // Many input lines are there to give nothing: calls, control flow, prototypes, nested YAML
    // keys, Makefile variables and recipes, and names inside strings, comments, docstrings,
    // heredocs or fenced blocks. The lists are compared whole, so one extra symbol fails a case
    // just as a lost one does. The mark depends on the language too: an interface is C in Java but
    // T in TypeScript.
    const Case cases[] = {
        {"C", Language::of(T::C), 4,
         "#define MAX 10\n"
         "struct node {\n"
         "int main(int argc, char **argv) {\n"
         "    int x = compute(3);\n"
         "    return f(x);\n"
         "    else if (a) {\n"
         "static int f(void);\n"
         "    new Widget(parent)\n"
         "    const char* s = \"int fake(void) {\";\n"
         "/* int hidden(void) {\n"
         "   int hidden2(void) { */\n"
         "int after(void) { // int comment(void) {\n"
         "namespace app {\n"
         "    void Widget::draw(int w) {\n",
         {"# MAX @1 0", "C node @2 0", f + " main @3 0", f + " after @12 0", "C app @13 0", f + " Widget::draw @14 1"}},
        {"C#", Language::of(T::CSharp), 4,
         "public sealed class Store {\n    public async Task<int> Load(string key) {\n        return Get(key);\n",
         {"C Store @1 0", f + " Load @2 1"}},
        {"Java", Language::of(T::Java), 4,
         "public interface Shape {\n    double area();\n    public static void main(String[] args) {\n",
         {"C Shape @1 0", f + " main @3 1"}},
        {"JavaScript", Language::of(T::JavaScript), 2,
         "export default async function load() {}\n"
         "class View {\n"
         "  render() {\n"
         "  if (ready) {\n"
         "const add = (a, b) => a + b;\n"
         "let s = \"function hidden() {\";\n",
         {f + " load @1 0", "C View @2 0", f + " render @3 1", f + " add @5 0"}},
        {"TypeScript", Language::of(T::TypeScript), 2,
         "export interface Props {\ntype Id = string;\nexport enum Mode { A }\n  private update(x: number): void {\n",
         {"T Props @1 0", "T Id @2 0", "T Mode @3 0", f + " update @4 1"}},
        {"Go", Language::of(T::Go), 4, "func (s *Server) Serve(l net.Listener) error {\ntype Server struct {\nfunc main() {\n",
         {f + " Serve @1 0", "T Server @2 0", f + " main @3 0"}},
        {"Rust", Language::of(T::Rust), 4,
         "impl<T> Display for Wrapper<T> where T: Debug {\n"
         "    pub(crate) async fn run() {\n"
         "macro_rules! log {\n"
         "pub struct Point {\n"
         "let s = r#\"fn hidden() {\"#;\n",
         {"C impl Display for Wrapper<T> @1 0", f + " run @2 1", "# log @3 0", "T Point @4 0"}},
        {"PHP", Language::of(T::Php), 4,
         "<html>\n<?php\nfinal class Cart {\n    public static function &total() {\n",
         {"C Cart @3 0", f + " total @4 1"}},
        {"Python", Language::of(T::Python), 4,
         "def foo():\n"
         "    def bar(self):\n"
         "class Foo:\n"
         "    \"\"\"\n"
         "    def in_docstring():\n"
         "    \"\"\"\n"
         "    async def fetch(self):\n"
         "x = 'def quoted():'\n",
         {f + " foo @1 0", f + " bar @2 1", "C Foo @3 0", f + " fetch @7 1"}},
        {"Shell", Language::of(T::Shell), 4,
         "function deploy.all {\nbuild() {\ncat <<EOF\nfake() {\nEOF\n",
         {f + " deploy.all @1 0", f + " build @2 0"}},
        {"Kotlin", Language::of(T::Kotlin), 4, "data class User(val id: Int)\nsuspend fun <T> String.shout() {\n",
         {"C User @1 0", f + " shout @2 0"}},
        {"Swift", Language::of(T::Swift), 4, "public struct Token {\n    @objc private func tap() {\n",
         {"C Token @1 0", f + " tap @2 1"}},
        {"Dart", Language::of(T::Dart), 2, "abstract class Shape {\n  double area() {\n  print(x);\n",
         {"C Shape @1 0", f + " area @2 1"}},
        {"Ruby", Language::of(T::Ruby), 2, "module Net::Http\n  def self.valid?(x)\n", {"C Net::Http @1 0", f + " valid? @2 1"}},
        {"Lua", Language::of(T::Lua), 2, "local function M.setup(opts)\nhandler.on = function(e)\n",
         {f + " M.setup @1 0", f + " handler.on @2 0"}},
        {"PowerShell", Language::of(T::PowerShell), 4, "FUNCTION Get-Item {\nclass Box {\nenum Color {\n",
         {f + " Get-Item @1 0", "C Box @2 0", "T Color @3 0"}},
        {"CSS", Language::of(T::Css), 2, "@media (max-width: 600px) {\n  .menu a:hover {\n",
         {"T @media (max-width: 600px) @1 0", "C .menu a:hover @2 1"}},
        {"Markdown", Language::of(T::Markdown), 4, "# Title\n## Usage ##\n```\n# not a heading\n```\n",
         {"C Title @1 0", "C Usage @2 1"}},
        {"YAML", Language::of(T::Yaml), 2, "name: demo\n  nested: 1\nitems:\n", {"T name @1 0", "T items @3 0"}},
        {"Dockerfile", Language::of(T::Dockerfile), 4, "FROM golang:1.22 AS build\nfrom alpine as run\n",
         {"C build @1 0", "C run @2 0"}},
        {"Makefile", Language::of(T::Makefile), 4, ".PHONY: all clean\nall: build\nCC := gcc\n\tcc -o x x.c\n",
         {f + " all @2 0"}},
        {"a definition indented with 40 tabs", Language::of(T::Python), 4, std::string(40, '\t') + "def deep():\n",
         {f + " deep @1 8"}},
        {"CRLF lines", Language::of(T::Python), 4, "def a():\r\n    pass\r\ndef b():\r\n", {f + " a @1 0", f + " b @3 0"}},
        {"no rules for JSON", Language::of(T::Json), 4, "{\"def\": \"x\"}\n", {}},
        {"no rules for plain text", Language::of(T::Plain), 4, "def foo():\n", {}},
    };
    for (const Case& c : cases) {
        // The language name is printed on failure, and the loop goes on, so one run shows the
        // failures of all languages.
        EXPECT_EQ(shown(scan_symbols(c.text, c.language, c.indent)), c.expected) << c.name;
    }
}

TEST(GotoSymbolScanTest, RuleTableCoversTheCodeAndMarkupLanguages) {
    for (const Language language : all_languages()) {
        // This relies on the order of the tags: those from Css onwards must have rules even when
        // they are not code. A new tag placed after Css therefore needs rules, or this test fails.
        const bool expected = language.is_code() || language.tag >= T::Css;
        EXPECT_EQ(has_symbol_rules(language), expected) << language.display_name();
    }
}

TEST(GotoSymbolScanTest, TheJobReadsOnlyTheFirst32MiB) {
    // 40 MiB of Python: a definition at the start, one cut by the limit (scanned as far as it
    // goes), one after it.
    std::string text = "def first():\n";
    // One filler line is 1024 bytes of Python comment, so it adds size but no symbols.
    const std::string filler = std::string(1023, '#') + "\n";
    while (text.size() + filler.size() <= kSymbolScanLimit - 8) text += filler;
    // The loop stops at 8 bytes or more below the limit, so this call always lengthens the text
    // and never cuts it. With 32 MiB, 13 + 32767 * 1024 = 33553421 bytes are padded with 1004 hash
    // signs to 33554425.
    text.resize(kSymbolScanLimit - 7, '#');
    const std::uint64_t cut_line = std::uint64_t(std::count(text.begin(), text.end(), '\n')) + 2;
    // These are 7 bytes, the line break included, which fill the text exactly up to the limit.
    text += "\ndef cu";  // the limit falls after these letters of the name
    // The rest of the name lies past the limit, so the scan must report cu and not cut.
    text += "t():\n";
    text += "def later():\n";
    while (text.size() < (40ULL << 20)) text += filler;
    const PieceTree tree = tree_from_text(text);
    const SymbolScanResult result = symbols_job(tree, Language::of(T::Python), 4);
    EXPECT_TRUE(result.truncated);
    // The exact list also proves that later, which lies wholly past the limit, was not read.
    EXPECT_EQ(shown(result.symbols), (std::vector<std::string>{"\xC6\x92 first @1 0", fmt::format("\xC6\x92 cu @{} 0", cut_line)}));

    // A text below the limit must not be flagged as truncated. Two columns with an indent of 2 put
    // b at depth 1.
    const SymbolScanResult small = symbols_job(tree_from_text("class A:\n  def b(self):\n"), Language::of(T::Python), 2);
    EXPECT_FALSE(small.truncated);
    EXPECT_EQ(shown(small.symbols), (std::vector<std::string>{"C A @1 0", "\xC6\x92 b @2 1"}));
}

}  // namespace
}  // namespace quorvel
