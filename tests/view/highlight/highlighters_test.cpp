// The line highlighters: exact spans and kinds per language, and the state carried from line to
// line. Each case lists the lines of a small text and, per line, the spans as kind[text].
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "view/highlight/code_spec.h"
#include "view/highlight/span.h"

namespace quorvel {
namespace {

using T = LanguageTag;

// The table is indexed by the numeric value of SpanKind, so its order must follow the enum, and
// the bound 18 must grow with it. A kind past the end prints as "?", which makes the comparison
// fail with readable text instead of reading beyond the array.
std::string kind_name(std::uint8_t k) {
    static const char* kNames[] = {"kw", "str", "num", "com", "tag", "attr", "key", "err", "warn",
                                   "info", "dbg", "time", "p", "col", "type", "fn", "var", "meta"};
    return k < 18 ? kNames[k] : "?";
}

// The spans of one line as "kind[text] kind[text]", columns of CSV with their number.
std::string render(std::string_view line, const SpanList& spans, bool punctuation) {
    std::string out;
    for (const HighlightSpan& s : spans) {
        // Punctuation is left out unless a case asks for it, which keeps the expected strings
        // short where brackets and commas are not the point.
        if (!punctuation && s.kind == std::uint8_t(SpanKind::Punctuation)) continue;
        if (!out.empty()) out += ' ';
        out += kind_name(s.kind);
        if (s.kind == std::uint8_t(SpanKind::Column)) out += std::to_string(s.sub);
        // Offsets count bytes from the start of the line and the end is exclusive, so the text
        // shown is exactly what the span covers.
        out += '[' + std::string(line.substr(s.start, s.end - s.start)) + ']';
    }
    return out;
}

std::vector<std::string> highlight_lines(Language language, const std::vector<std::string>& lines,
                                         bool punctuation = false) {
    // Some languages may begin in a state of their own, so the walk starts from the language's
    // initial state and not from a default one.
    HighlightState state = HighlightState::initial_for(language);
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        SpanList spans;
        // The state returned for one line is the input of the next; this is how a comment opened
        // on one line colours the following one. The `true` says that the line really ends here
        // and does not go on in another row.
        state = highlight_line(language, state, line, true, &spans);
        out.push_back(render(line, spans, punctuation));
    }
    return out;
}

// One case is a text in one language, with one expected string per line; an empty string means no
// spans worth showing. `punctuation` comes last so that a case can omit it.
struct Case {
    Language language;
    std::vector<std::string> lines;
    std::vector<std::string> expected;
    bool punctuation = false;
};

void run_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        const std::vector<std::string> got = highlight_lines(c.language, c.lines, c.punctuation);
        // Must stop here on a mismatch, because the loop below indexes both lists with the same i.
        // It leaves the whole function, so the cases after this one are not run.
        ASSERT_EQ(got.size(), c.expected.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], c.expected[i]) << c.language.display_name() << " line " << i << ": " << c.lines[i];
    }
}

// Near misses matter as much as hits here. A date without a time splits into three numbers, and a
// JSON string is a key when a colon follows it, even after a space, while `True` gets no span. The
// CSV separator comes from the language value, so a comma is plain text under a tab. In INI, #
// starts a comment after a space, but not inside `a#b` or a quoted string.
TEST(HighlightersTest, LogJsonCsvIniLines) {
    run_cases({
        {Language::of(T::Log), {"2024-05-01 12:00:00,123 ERROR disk \"full now\" code 404"},
         {"time[2024-05-01 12:00:00,123] err[ERROR] str[\"full now\"] num[404]"}},
        {Language::of(T::Log), {"Warning: WARN and warn, info Notice TRACE verbose"},
         {"warn[Warning] warn[WARN] warn[warn] info[info] info[Notice] dbg[TRACE] dbg[verbose]"}},
        {Language::of(T::Log), {"started 2024-05-01 fatal"}, {"num[2024] num[05] num[01] err[fatal]"}},
        {Language::of(T::Json), {R"({"a": "x", "b" : -5, "c": [1e10, true, True, null]})"},
         {R"(p[{] key["a"] p[:] str["x"] p[,] key["b"] p[:] num[-5] p[,] key["c"] p[:] p[[] num[1e10] p[,] kw[true] p[,] p[,] kw[null] p[]] p[}])"},
         true},
        {Language::csv(','), {"a,\"b,c\",d"}, {"col0[a] p[,] col1[\"b,c\"] p[,] col2[d]"}, true},
        {Language::csv('\t'), {"a\tb,c"}, {"col0[a] p[\t] col1[b,c]"}, true},
        {Language::csv(','), {"\"open,quote"}, {"col0[\"open,quote]"}, true},
        {Language::of(T::Ini), {"key = value # remark", "[section]", "; comment", "url=a#b", "on = yes 12 'x#y'"},
         {"key[key ] p[=] com[# remark]", "tag[[section]]", "com[; comment]", "key[url] p[=]",
          "key[on ] p[=] kw[yes] num[12] str['x#y']"},
         true},
    });
}

TEST(HighlightersTest, CsvColumnNumbersWrapAfter255) {
    std::string line;
    // The separator goes before each field except the first, giving 300 fields and 299 commas.
    for (int i = 0; i < 300; ++i) line += (i ? "," : "") + std::string("x");
    SpanList spans;
    highlight_line(Language::csv(','), {}, line, true, &spans);
    std::vector<HighlightSpan> columns;
    for (const HighlightSpan& s : spans) {
        if (s.kind == std::uint8_t(SpanKind::Column)) columns.push_back(s);
    }
    // Guards the indexing below, which reads element 256.
    ASSERT_EQ(columns.size(), 300u);
    // Numbers start at 0, so index 255 is the 256th field and the last before the wrap.
    EXPECT_EQ(columns[255].sub, 255);
    EXPECT_EQ(columns[256].sub, 0) << "the 257th field is numbered 0 again";
}

// Covers constructs that stay open at a line end: an XML comment, a tag whose attributes continue
// on the next line, a CDATA section and an SQL block comment. Inside CDATA, `<x>` is ordinary
// text, and markup resumes right after `]]>` on the same line. In SQL the backslash keeps the
// quote in 'a\'b' from closing the string.
TEST(HighlightersTest, XmlAndSqlCarryStateOverLines) {
    run_cases({
        {Language::of(T::Xml),
         {"<a href='x' b=\"y\">t &amp; u</a>", "<!-- open", "still", "closed --> <b/>", "<c d='1'", "e=\"2\">",
          "<![CDATA[ raw", "<x> ]]><y>"},
         {"tag[<a] attr[href] str['x'] attr[b] str[\"y\"] tag[>] kw[&amp;] tag[</a] tag[>]", "com[<!-- open]",
          "com[still]", "com[closed -->] tag[<b] tag[/>]", "tag[<c] attr[d] str['1']", "attr[e] str[\"2\"] tag[>]",
          "tag[<![CDATA[] str[ raw]", "str[<x> ]]>] tag[<y] tag[>]"}},
        {Language::of(T::Sql),
         {"SELECT `name` FROM users -- all", "/* open", "done */ select 1.5 'a\\'b' \"q\"", "# hash"},
         {"kw[SELECT] key[`name`] kw[FROM] com[-- all]", "com[/* open]", "com[done */] kw[select] num[1.5] str['a\\'b'] str[\"q\"]",
          "com[# hash]"}},
    });
}

TEST(HighlightersTest, CodeLanguages) {
    // Python's single-quoted string is dropped at the line end when unclosed, so `y = 1` is code
    // again; the triple-quoted one carries on.
    run_cases({
        {Language::of(T::C),
         {"#include <vector>", "int main() { return MAX_SIZE + 1'000'000 + 0x1F + 1e-5; }",
          "auto s = R\"x(a)\" )x\";", "const char* p = u8\"hi\"; // done", "a->size(); x.class"},
         {"kw[#include] str[<vector>]",
          "type[int] fn[main] kw[return] num[MAX_SIZE] num[1'000'000] num[0x1F] num[1e-5]",
          "kw[auto] str[R\"x(a)\" )x\"]", "kw[const] type[char] str[u8\"hi\"] com[// done]", "fn[size]"}},
        {Language::of(T::C), {"/* a", "b */ class Foo {};"}, {"com[/* a]", "com[b */] kw[class] type[Foo]"}},
        {Language::of(T::Rust),
         {"/* outer /* inner */ still", "*/ fn main<'a>() { println!(\"x\"); let c = 'c'; }",
          "let r = r##\"raw \"# still", "\"## ; #[derive(Debug)]"},
         {"com[/* outer /* inner */ still]", "com[*/] kw[fn] fn[main] tag['a] fn[println!] str[\"x\"] kw[let] str['c']",
          "kw[let] str[r##\"raw \"# still]", "str[\"##] meta[#[derive(Debug)]]"}},
        {Language::of(T::Python),
         {"def f(x):", "    \"\"\"doc", "    more\"\"\" # c", "    return self.None, None, b'x' 'open"},
         {"kw[def] fn[f]", "str[\"\"\"doc]", "str[    more\"\"\"] com[# c]", "kw[return] var[self] type[None] num[None] str[b'x'] str['open]"}},
        {Language::of(T::Python), {"x = 'open", "y = 1"}, {"str['open]", "num[1]"}},
        {Language::of(T::TypeScript),
         {"const re = /a[/]b/gi; x = a / b;", "let t = `multi", "line` + foo(1)"},
         {"kw[const] str[/a[/]b/gi]", "kw[let] str[`multi]", "str[line`] fn[foo] num[1]"}},
        // A template literal closed on a later line is a value: the slash after it divides, the
        // one after the assignment starts a regular expression.
        {Language::of(T::TypeScript), {"let t = `multi", "line` / 2; x = /re/g", "y = a / b"},
         {"kw[let] str[`multi]", "str[line`] num[2] str[/re/g]", ""}},
        {Language::of(T::Java), {"@Override public String s = \"\"\"", "text \\\" end\"\"\" x", "Class c;"},
         {"meta[@Override] kw[public] type[String] str[\"\"\"]", "str[text \\\" end\"\"\"]", "type[Class]"}},
        {Language::of(T::Kotlin), {"val s = \"\"\"raw \\", "end\"\"\""}, {"kw[val] str[\"\"\"raw \\]", "str[end\"\"\"]"}},
        {Language::of(T::Shell),
         {"cat <<'EOF' > out # note", "body $x", "  EOF", "export NAME=1; echo ${HOME} $? a#b"},
         {"str[<<'EOF'] com[# note]", "str[body $x]", "str[EOF]", "kw[export] var[NAME] num[1] fn[echo] var[${HOME}] var[$?]"}},
        {Language::of(T::Php),
         {"<p class=\"x\">hi</p> <?php echo $name; // c ?> <b>", "<?php $t = <<<END", "text", "END;"},
         {"tag[<p] attr[class] str[\"x\"] tag[>] tag[</p] tag[>] tag[<?php] kw[echo] var[$name] com[// c ] tag[?>] tag[<b] tag[>]",
          "tag[<?php] var[$t] str[<<<END]", "str[text]", "str[END]"}},
        {Language::of(T::PowerShell), {"Get-ChildItem -EQ $env:PATH ForEach"},
         {"fn[Get-ChildItem] kw[-EQ] var[$env:PATH] kw[ForEach]"}},
        {Language::of(T::Ruby), {"=begin", "x", "=end", "def ok? :sym @v $g"},
         {"com[=begin]", "com[x]", "com[=end]", "kw[def] fn[ok?] num[:sym] var[@v] var[$g]"}},
        {Language::of(T::Lua), {"local s = [==[ long", "]==] --[[ c ]] -- d"},
         {"kw[local] str[[==[ long]", "str[]==]] com[--[[ c ]]] com[-- d]"}},
        {Language::of(T::Go), {"func main() { s := `raw", "x` }"}, {"kw[func] fn[main] str[`raw]", "str[x`]"}},
    });
}

// Kinds of spans as the markup highlighters of style sheets, documents and build files give.
TEST(HighlightersTest, MarkupLanguages) {
    // Context decides the kind: #ff0000 is a number as a CSS value and a selector outside the
    // braces, and // inside url() opens no comment. A Markdown fence of four backticks is not
    // closed by three. After a Dockerfile backslash, COPY is an argument of RUN and no
    // instruction. In the Makefile recipe the shell's spans come first and the make variables
    // after them, so that list overlaps and is not in text order.
    run_cases({
        {Language::of(T::Css),
         {".box { color: #ff0000; }", "#ff0000 { a: b }", "/* open", "x */ a:hover { b: url(x.png) }",
          "p { background: url(http://a/b); }"},
         {"attr[.box] key[color] num[#ff0000]", "attr[#ff0000] key[a]", "com[/* open]",
          "com[x */] tag[a] meta[:hover] key[b] fn[url] str[x.png]", "tag[p] key[background] fn[url] str[http://a/b]"}},
        {Language::of(T::Markdown),
         {"# Title", "````", "# not a heading", "```", "````", "- item *em* **strong** snake_case_word `code`",
          "> quote", "[link](http://x)"},
         {"var[# Title]", "com[````]", "str[# not a heading]", "str[```]", "com[````]",
          "var[-] kw[*em*] num[**strong**] str[`code`]", "com[> quote]", "fn[[link]] meta[(http://x)]"}},
        {Language::of(T::Yaml),
         {"key: |", "  text: not a key", "other: yes", "- No", "- 1.2.3", "- Yes # c", "a: &anchor !tag value"},
         {"key[key] kw[|]", "str[  text: not a key]", "key[other] num[yes]", "p[-] str[No]", "p[-] num[1.2.3]",
          "p[-] str[Yes] com[# c]", "key[a] var[&anchor] meta[!tag] str[value]"},
         true},
        {Language::of(T::Dockerfile),
         {"FROM base AS build", "RUN make \\", "COPY x y", "# note"},
         {"kw[FROM] kw[AS] type[build]", "kw[RUN]", "num[COPY]", "com[# note]"}},
        {Language::of(T::Makefile),
         {"CC := gcc", ".PHONY: all", "all: main.o", "\tif true; then $(CC) -o $@; fi", "x:=1"},
         {"var[CC]", "kw[.PHONY]", "fn[all]",
          "kw[if] fn[true] kw[then] num[CC] var[$@] kw[fi] var[$(CC)] var[$@]", "var[x]"}},
    });
}

TEST(HighlightersTest, WrappedRowsKeepTheirStateUntilTheLineEnds) {
    const Language c = Language::of(T::C);
    SpanList spans;
    // `false` marks a row that was wrapped in the middle of a line, so the line comment has to
    // stay open in the returned state.
    HighlightState s = highlight_line(c, {}, "x = 1; // comment that", false, &spans);
    EXPECT_EQ(s.mode, HighlightMode::LineComment);
    // The list is reused, and the count below is meant for the second row alone.
    spans.clear();
    s = highlight_line(c, s, " wraps on", true, &spans);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].kind, std::uint8_t(SpanKind::Comment));
    // Now the line has truly ended, and the comment with it.
    EXPECT_EQ(s.mode, HighlightMode::Normal);
    // A string that may not span lines ends at the line end unless a backslash continues it.
    s = highlight_line(c, {}, "s = \"abc \\", true, nullptr);
    // The trailing backslash needs a mode of its own, since a plain open string would be given up
    // at this line end.
    EXPECT_EQ(s.mode, HighlightMode::StringEscaped);
    s = highlight_line(c, s, "def", true, nullptr);
    // "def" has neither a closing quote nor a backslash, so the line end itself closes the string.
    EXPECT_EQ(s.mode, HighlightMode::Normal);
}

// Guards the hand-kept tables: a word added out of order fails here and not as a keyword that
// lookups miss. The marker cases then check the start of a line, where a marker must end as a
// word.
TEST(HighlightersTest, WordListsAreSortedAndMarkersEndAsWords) {
    for (const Language& l : all_languages()) {
        const CodeLanguageSpec* described = code_language_spec(l);
        // Languages that are not code must have no description at all, so there are no lists to
        // check for them.
        if (!l.is_code()) {
            EXPECT_EQ(described, nullptr);
            continue;
        }
        // Has to be fatal, because the lines below dereference the pointer.
        ASSERT_NE(described, nullptr);
        EXPECT_TRUE(std::is_sorted(described->keywords.begin(), described->keywords.end())) << l.display_name();
        EXPECT_TRUE(std::is_sorted(described->types.begin(), described->types.end())) << l.display_name();
    }
    // These lists belong to no single language description, so the loop above does not reach them.
    EXPECT_TRUE(std::is_sorted(literal_keywords().begin(), literal_keywords().end()));
    EXPECT_TRUE(std::is_sorted(shell_builtins().begin(), shell_builtins().end()));
    EXPECT_TRUE(std::is_sorted(powershell_operator_words().begin(), powershell_operator_words().end()));
    struct Marker {
        LanguageTag tag;
        std::string line;
        bool match;
    };
    // "classic" begins with the keyword `class` but goes on with a letter, so it does not match.
    // An indented `def` does not match either, and neither does a language without a code
    // description.
    const std::vector<Marker> markers{
        {T::C, "#include <x>", true}, {T::C, "classic", false}, {T::C, "class", true},
        {T::Rust, "#[derive]", true}, {T::Python, "  def f():", false}, {T::Python, "def f():", true},
        {T::Java, "@Override", true}, {T::Json, "{", false},
    };
    for (const Marker& m : markers) EXPECT_EQ(code_line_marker_match(Language::of(m.tag), m.line), m.match) << m.line;
    // The last argument switches letter case off: "ECHO" is found among the PHP keywords with
    // true, while "Class" is not found among Java's with false.
    EXPECT_TRUE(word_in_sorted_list(code_language_spec(Language::of(T::Php))->keywords, "ECHO", true));
    EXPECT_FALSE(word_in_sorted_list(code_language_spec(Language::of(T::Java))->keywords, "Class", false));
}

}  // namespace
}  // namespace quorvel

namespace quorvel {
namespace {

// The checkpoint job and the row states highlight without spans, the painter with them: both
// must end every line in the same state.
TEST(HighlightersTest, TheStateIsTheSameWithAndWithoutSpans) {
    // The texts are dense in places where the next state depends on what came just before: a slash
    // after `return` or `typeof`, a heredoc or raw string opened near the line end, a nested
    // comment left open, a string with an escaped quote. A shortcut taken when no spans are wanted
    // would most likely slip there.
    const std::vector<std::pair<LanguageTag, std::vector<std::string>>> texts{
        {LanguageTag::JavaScript, {"return /a\\/b[/]/.test(x) && `t ${", "y}` / 2; let re = typeof /x/", "x = a / b / c"}},
        {LanguageTag::C, {"auto s = R\"d(raw", ")d\"; int x = 1'0; /* c", "*/ class Foo {};"}},
        {LanguageTag::Shell, {"export A=\"x", "y\" cat <<-EOF", "  body", "EOF", "echo $'a\\'b' # c"}},
        {LanguageTag::Ruby, {"def ok? = x << 'y'", "s = <<~EOS", "  t", "EOS", ":sym"}},
        {LanguageTag::Php, {"<b><?php $a = <<<X", "t", "X; // c ?> <i>", "<?= 1 ?>"}},
        {LanguageTag::Rust, {"let s = r#\"a", "\"#; m!(x); 'a: loop {} /* /* */", "*/"}},
        {LanguageTag::Python, {"x = f'''a", "''' if True else b\"c\"", "r'\\'"}},
        {LanguageTag::PowerShell, {"$x = @\"", "\"@ -eq Get-Item <# c", "#>"}},
    };
    for (const auto& [tag, lines] : texts) {
        const Language language = Language::of(tag);
        // Both walks start equal, then each feeds on its own result, so a difference on one line
        // can also surface on later ones.
        HighlightState with = HighlightState::initial_for(language), without = with;
        for (const std::string& line : lines) {
            SpanList spans;
            with = highlight_line(language, with, line, true, &spans);
            without = highlight_line(language, without, line, true, nullptr);
            EXPECT_EQ(with, without) << language.display_name() << ": " << line;
        }
    }
}

// A long minified JSON line is highlighted from a resume point near the screen: from every
// resume point, and from every point a resume point found from an earlier one, the spans are
// exactly the whole line's from there on; a token's start is its own resume point, so the search
// never stops short of one; and stopping at `until` keeps the tokens that begin before it whole.
TEST(HighlightersTest, JsonResumedAnywhereGivesTheWholeLinesSpans) {
    // The strings are short because the loops below try each byte offset as a target. They include
    // unfinished tokens, a lone backslash at the end and bytes above 0x7F, so that resuming is
    // also checked on text that is not valid JSON.
    const std::vector<std::pair<const char*, std::string>> cases{
        {"flat records", R"([{"id":1,"name":"item1","tags":["a","b"],"value":1.001},{"id":-2,"v":true}])"},
        {"escaped quotes and backslashes", R"({"a\"b":"c\\","d":"e\\\"f","g\\\\":"\\"})"},
        {"an escape at the very end", "{\"k\":\"ab\\"},
        {"a string still open at the end", R"([1,"never closed, {"k":2}])"},
        {"spaces before the colon decide a key", R"({"key"   : "v" , "not a key"  ,  "k2":0})"},
        {"numbers, words and stray bytes", "[-1.5e+10,nul,null,true,x_y.z,-,--3,\\,\xC3\xA9t\xC3\xA9,9\xC3\xA9]"},
        {"nested", R"({"k0":[0,{"k1":[1,{"k2":[2,null]}]}]})"},
        {"no strings at all", "[1,2,3,[4,5],{6:7},true false  null]"},
    };
    // The full text is passed together with a range, so offsets in the spans stay relative to the
    // whole line and can be compared directly.
    const auto spans_of = [](std::string_view text, std::size_t from, std::size_t until) {
        SpanList spans;
        highlight_json_part(text, from, until, &spans);
        return spans;
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        const SpanList whole = spans_of(text, 0, text.size());
        SpanList plain;
        highlight_line(Language::of(T::Json), HighlightState::initial(), text, true, &plain);
        EXPECT_EQ(plain, whole) << "the line highlighter is the whole part";
        // Drops tokens that begin before p. If p fell inside a token, the resumed walk would see
        // its tail as something else and the comparison would fail, which is how a bad resume
        // point shows.
        const auto whole_from = [&](std::size_t p) {
            SpanList out;
            for (const HighlightSpan& s : whole)
                if (s.start >= p) out.push_back(s);
            return out;
        };
        for (const HighlightSpan& s : whole) EXPECT_EQ(json_resume_point(text, 0, s.start), s.start) << s.start;
        // Runs up to and including the size, so the end of the text is a target too.
        for (std::size_t to = 0; to <= text.size(); ++to) {
            const std::size_t p = json_resume_point(text, 0, to);
            // A point past the target would skip tokens that begin in between, so the rest of the
            // round would mean nothing.
            ASSERT_LE(p, to);
            EXPECT_EQ(spans_of(text, p, text.size()), whole_from(p)) << "resumed at " << p << " for " << to;
            // Steps of three keep the nested loops cheap while still landing at varied places
            // inside the tokens.
            for (std::size_t later = to; later <= text.size(); later += 3) {
                const std::size_t q = json_resume_point(text, p, later);
                // Searching on from a point already found must agree with a search from the first
                // byte, or the result would depend on where earlier searches had stopped.
                EXPECT_EQ(q, json_resume_point(text, 0, later)) << "from " << p << " to " << later;
            }
            // Stopping at `to`: the tokens that begin before it, as the whole line has them.
            SpanList before;
            // The test is on a token's start alone, so one that straddles `to` keeps its full end.
            // In the flat records "id" covers bytes 2 to 6; a part from 0 that stops at 4 must
            // still give it as 2 to 6.
            for (const HighlightSpan& s : whole)
                if (s.start >= p && s.start < to) before.push_back(s);
            EXPECT_EQ(spans_of(text, p, to), before) << "until " << to;
        }
    }
}

}  // namespace
}  // namespace quorvel
