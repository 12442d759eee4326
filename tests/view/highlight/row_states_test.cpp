// Row start states: from checkpoints, by look-back and through the per-document cache, each
// compared with highlighting the whole text from its first byte; and the checkpoint job itself.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "app/document/tab_views.h"
#include "support/typed_text.h"
#include "text/rows.h"
#include "view/highlight/hl_index.h"
#include "view/highlight/line_state.h"
#include "view/highlight/row_states.h"
#include "view/text_rows.h"

namespace quorvel {
namespace {

using T = LanguageTag;

using test::typed;

// The state at every row start, highlighting from the first byte.
std::map<std::uint64_t, HighlightState> reference_states(const PieceTree& tree, Language language) {
    std::map<std::uint64_t, HighlightState> out;
    HighlightState s = HighlightState::initial_for(language);
    TextRow r = row_at(tree, 0);
    for (;;) {
        out[r.start] = s;
        const auto text = read_row_text(tree, r.start, r.end);
        s = highlight_line(language, s, *text, r.ending == kRowBreak, nullptr);
        if (r.ending != kRowBreak && r.next >= tree.len()) break;
        r = row_at(tree, r.next);
    }
    return out;
}

// C text of about `size` bytes whose block comments run over many lines, with a long one.
std::string c_source(std::size_t size) {
    std::string text;
    int n = 0;
    while (text.size() < size) {
        ++n;
        if (n % 97 == 0) {
            text += "/* a comment that opens here\n";
            for (int k = 0; k < 40 + n % 300; ++k) text += "   int not_code = " + std::to_string(k) + ";\n";
            text += "   closes */ int after = 1;\n";
        } else {
            text += "int value_" + std::to_string(n) + " = \"text\"; // line\n";
        }
    }
    return text;
}

void build(const PieceTree& tree, Language language, HighlightCheckpoints& slot) {
    build_highlight_checkpoints(tree, language, slot, CancelFlag{}, ProgressCounter{}, RepaintNotifier{});
}

TEST(RowStatesTest, FromCheckpointsEveryRowStartsAsFromTheFirstByte) {
    const PieceTree tree = typed(c_source(1'500'000));
    const Language c = Language::of(T::C);
    HighlightCheckpoints slot;
    build(tree, c, slot);
    ASSERT_TRUE(slot.complete);
    EXPECT_EQ(slot.checkpoints.size(), (tree.len() + kHighlightBlock - 1) / kHighlightBlock);
    const auto reference = reference_states(tree, c);
    for (std::size_t i = 0; i < slot.checkpoints.size(); ++i) {
        const HighlightCheckpoint& entry = slot.checkpoints[i];
        EXPECT_GE(entry.offset, i * kHighlightBlock);
        ASSERT_TRUE(reference.count(entry.offset)) << "entry " << i << " is a row start";
        EXPECT_EQ(entry.state, reference.at(entry.offset)) << "entry " << i;
    }
    int inside_comment = 0, checked = 0;
    for (auto it = reference.begin(); it != reference.end(); std::advance(it, std::min<std::size_t>(53, std::distance(it, reference.end())))) {
        const auto got = highlight_state_at(tree, c, it->first, &slot);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, it->second) << "row at " << it->first;
        inside_comment += it->second.mode == HighlightMode::BlockComment;
        ++checked;
    }
    EXPECT_GT(inside_comment, 10) << "the sample reaches rows inside comments";
    EXPECT_GT(checked, 500);
}

// CRLF breaks, a line longer than a block and a text that ends without a break: the job's rows
// are the rows of the row reader, so every entry holds the state at its row start.
TEST(RowStatesTest, CheckpointsOverCrLfLinesAndALineLongerThanABlock) {
    std::string text;
    int n = 0;
    while (text.size() < 400'000) {
        ++n;
        if (n == 50) text += "/* " + std::string(150'000, 'c') + "\r\n";
        text += n % 7 == 0 ? "/* open\r\n" : n % 7 == 3 ? "close */ x = 1;\r\n" : "int y = \"s\";\r\n";
    }
    text += "int last";
    const PieceTree tree = typed(text);
    const Language c = Language::of(T::C);
    HighlightCheckpoints slot;
    build(tree, c, slot);
    ASSERT_TRUE(slot.complete);
    const auto reference = reference_states(tree, c);
    for (std::size_t i = 0; i < slot.checkpoints.size(); ++i) {
        ASSERT_TRUE(reference.count(slot.checkpoints[i].offset)) << i;
        EXPECT_EQ(slot.checkpoints[i].state, reference.at(slot.checkpoints[i].offset)) << i;
    }
}

TEST(RowStatesTest, LookBackReachesSixtyFourKibibytes) {
    const Language c = Language::of(T::C);
    struct Case {
        std::size_t filler;  // bytes of comment lines between the opener and the row
        bool continued;
    };
    for (const Case k : {Case{30'000, true}, Case{200'000, false}}) {
        std::string text = "x = 1;\n/* opens\n";
        while (text.size() < k.filler) text += "  still inside the comment\n";
        const std::uint64_t row = text.size();
        text += "  row of interest */ y = 2;\n";
        const PieceTree tree = typed(text);
        const auto got = highlight_state_at(tree, c, row, nullptr);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->mode == HighlightMode::BlockComment, k.continued) << k.filler;
        // With checkpoints the far opener is found too.
        HighlightCheckpoints slot;
        build(tree, c, slot);
        EXPECT_EQ(highlight_state_at(tree, c, row, &slot)->mode, HighlightMode::BlockComment) << k.filler;
    }
}

TEST(RowStatesTest, LookBackRestartsAtALineMarker) {
    // 100 KiB of a string continued by backslashes, then a marker line: the look-back cannot see
    // where the string began, and takes the marker line as a clean start.
    std::string text = "/*\n";
    while (text.size() < 100'000) text += " comment body line\n";
    text += "*/\nint f();\n";
    const std::uint64_t row = text.size();
    text += "int g();\n";
    const PieceTree tree = typed(text);
    const auto got = highlight_state_at(tree, Language::of(T::C), row, nullptr);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->mode, HighlightMode::Normal) << "the marker line 'int f();' restarts cleanly";
}

TEST(RowStatesTest, APartialListIsUsedOnlyForTheBlocksItCovers) {
    const PieceTree tree = typed(c_source(300'000));
    const Language c = Language::of(T::C);
    HighlightCheckpoints full;
    build(tree, c, full);
    HighlightCheckpoints partial;
    partial.checkpoints.assign(full.checkpoints.begin(), full.checkpoints.begin() + 2);
    EXPECT_TRUE(checkpoint_for(&partial, kHighlightBlock + 5).has_value());
    EXPECT_FALSE(checkpoint_for(&partial, 3 * kHighlightBlock)) << "beyond the last entry: look back instead";
    partial.complete = true;
    EXPECT_TRUE(checkpoint_for(&partial, 3 * kHighlightBlock)) << "a complete list covers the rest";
    EXPECT_FALSE(checkpoint_for(nullptr, 5));
}

TEST(RowStatesTest, ALongLineGetsOneEntryPerBlockWithTheStateInsideIt) {
    // One Python line of 1 MB that opens a triple-quoted string at its start.
    std::string text = "x = \"\"\"";
    text += std::string(1'000'000, 'a');
    const PieceTree tree = typed(text);
    HighlightCheckpoints slot;
    build(tree, Language::of(T::Python), slot);
    ASSERT_TRUE(slot.complete);
    ASSERT_EQ(slot.checkpoints.size(), (tree.len() + kHighlightBlock - 1) / kHighlightBlock);
    EXPECT_EQ(slot.checkpoints[0].offset, 0u);
    for (std::size_t i = 1; i < slot.checkpoints.size(); ++i) {
        EXPECT_GE(slot.checkpoints[i].offset, i * kHighlightBlock);
        EXPECT_LT(slot.checkpoints[i].offset, i * kHighlightBlock + 4);
        EXPECT_EQ(slot.checkpoints[i].state.mode, HighlightMode::StringEscaped) << i;
    }
}

TEST(RowStatesTest, ACancelledJobPublishesNothing) {
    const PieceTree tree = typed(c_source(200'000));
    HighlightCheckpoints slot;
    CancelFlag cancel;
    cancel.set();
    build_highlight_checkpoints(tree, Language::of(T::C), slot, cancel, ProgressCounter{}, RepaintNotifier{});
    EXPECT_TRUE(slot.checkpoints.empty());
    EXPECT_FALSE(slot.complete);
}

TEST(RowStatesTest, VisibleRowsCarryStatesAndTheCacheFollowsTheVersion) {
    const std::string text = c_source(400'000);
    const PieceTree tree = typed(text);
    const Language c = Language::of(T::C);
    const auto reference = reference_states(tree, c);
    RowStateCache cache;
    for (const std::uint64_t top : {std::uint64_t(0), std::uint64_t(150'000), std::uint64_t(350'000)}) {
        const auto rows = visible_rows(tree, *row_start_at(tree, top), 60, false, 80);
        ASSERT_TRUE(rows.has_value());
        const auto states = visible_row_states(cache, tree, 1, c, *rows, nullptr);
        ASSERT_EQ(states.size(), rows->size());
        for (std::size_t i = 0; i < rows->size(); ++i) EXPECT_EQ(states[i], reference.at((*rows)[i].start)) << i;
    }
    EXPECT_FALSE(cache.states.empty());
    // A gap (rows hidden by a fold): the row after it is computed on its own, not carried.
    auto rows = *visible_rows(tree, 0, 200, false, 80);
    rows.erase(rows.begin() + 10, rows.begin() + 150);
    RowStateCache fresh;
    const auto states = visible_row_states(fresh, tree, 1, c, rows, nullptr);
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(states[i], reference.at(rows[i].start)) << i;
    // A new version empties the cache before filling it again.
    const std::size_t before = fresh.states.size();
    visible_row_states(fresh, tree, 2, c, std::vector<VisualLine>(rows.begin(), rows.begin() + 3), nullptr);
    EXPECT_EQ(fresh.version, 2u);
    EXPECT_EQ(fresh.states.size(), 3u) << "was " << before;
    // Languages that carry no state give no list.
    for (const LanguageTag tag : {T::Plain, T::Log, T::Json, T::Csv, T::Ini})
        EXPECT_TRUE(visible_row_states(fresh, tree, 2, Language::of(tag), rows, nullptr).empty());
}

TEST(RowStatesTest, RowsOfWrappedLinesAndTheStartOfAPhpFile) {
    // A row that starts inside a wrapped line gets the state after the earlier part of the line.
    const std::string line = "x = 1; /* a comment in a long line that wraps */ y = \"open";
    const PieceTree tree = typed(line + "\nz = 2;\n");
    const Language c = Language::of(T::C);
    const auto rows = visible_rows(tree, 0, 10, true, 20);
    ASSERT_TRUE(rows.has_value());
    ASSERT_GT(rows->size(), 3u);
    RowStateCache cache;
    const auto states = visible_row_states(cache, tree, 1, c, *rows, nullptr);
    ASSERT_EQ(states.size(), rows->size());
    EXPECT_EQ(states[1].mode, HighlightMode::BlockComment) << "the second wrapped row is inside the comment";
    for (std::size_t i = 0; i < rows->size(); ++i)
        EXPECT_EQ(states[i], *highlight_state_at(tree, c, (*rows)[i].start, nullptr)) << i;
    // PHP starts in its HTML at offset 0 only.
    const PieceTree php = typed("<p>hi</p>\n<?php echo 1; ?>\n");
    EXPECT_EQ(highlight_state_at(php, Language::of(T::Php), 0, nullptr)->mode, HighlightMode::PhpHtml);
}

TEST(RowStatesTest, AByteOrderMarkIsNeverHighlighted) {
    const PieceTree tree = typed("\xEF\xBB\xBFint x;\n");
    EXPECT_EQ(*read_row_text(tree, 0, 9), "int x;");
    EXPECT_EQ(*read_row_text(tree, 3, 7), "int ") << "only at offset 0";
}

// Lines of each language with the constructs whose state runs over lines, next to lookalikes
// that must not open anything (prefixes, digit separators, entities, symbols, divisions).
const std::map<LanguageTag, std::string>& fixtures() {
    static const std::map<LanguageTag, std::string> m{
        {T::Xml, "<?xml version=\"1.0\"?>\n<a href=\"x>y\"\n  b='1'>text &amp;<b/>&lt<c\n/>\n<!-- a\ncomment -->"
                 "<![CDATA[ <x> \n ]]> <d\n>\n"},
        {T::Sql, "SELECT 'a -- b', \"c/*\" FROM t -- note\n/* open\n still */ x # y\n`k/*` - 1 /* a */ /* b\n*/\n"},
        {T::C, "#include <a\"b.h>\nint x = 1'000'0; char c = '\"'; auto r = R\"d(\n)\" \n)d\";\n"
               "s = u8\"x\"; /* a\n */ y = a/b; // c /*\nstr = \"line \\\n continued\";\n  #define A \"x\n"
               "f = 1e+'a' /* b\n */ g = 0x1-'c';\n"},
        {T::CSharp, "var s = $@\"a\n b\"; var r = \"\"\"\nraw\n\"\"\"; x = @\"q\"\"\"; /* c\n*/ #region \"x\n"},
        {T::Java, "String t = \"\"\"\n  text\n  \"\"\"; @Deprecated int a = b / c; /* x\n */ char q = '\\'';\n"},
        {T::JavaScript, "let t = `a\n${b}\nc`; r = /\"[/]\"/g.test(x) / 2; q = a / b / c; // x\n/* y\n*/ z = '\\\n';\n"},
        {T::TypeScript, "const s: string = `x\n`; const re = x ? /'/ : 1; /* a\n*/ return /\"/;\n"},
        {T::Go, "s := `raw\n\"still\n`; r := 'x'; /* a\n */ d := a / b\n"},
        {T::Rust, "let s = r#\"a\n\"b\n\"#; #[attr(\"x\")] let c = '\"'; let l: &'a str = b\"x\";\n"
                  "/* outer /* inner */ still\n */ let e = \"open\n close\";\n"},
        {T::Php, "<p>\"html\"</p><?php $a = \"x\n y\"; # c ?> back <?= 'z' ?>\n<?php $h = <<<EOT\nbody\n EOT;\n"
                 "#[Attr(\"q\")] /* c\n */ ?>\n"},
        {T::Python, "s = \"\"\"doc\nmore\"\"\" + f'''x\n''' + rb\"y\" # c \"\nx = 'a\\\nb'\n@dec\n"},
        {T::Shell, "cat <<-EOF\nbody \"x\n\tEOF\necho \"a\nb\" ${v:-\"q\"} $'s\n' it's#not # c '\nx=1\n"},
        {T::Kotlin, "val s = \"\"\"\nraw\n\"\"\" /* a /* b */\n c */ val c = 'x'\n"},
        {T::Swift, "let s = \"\"\"\n  x\n  \"\"\" /* a /* b */ */ #if X \"y\n"},
        {T::Dart, "var s = r'''raw\n''' + '''esc\n'''; /* a /* b\n */ */ r\"q\"\n"},
        {T::Ruby, "=begin\ndoc\n=end\nx = <<~EOS\n  body\n  EOS\ns = \"a\n b\" :sym? `ls\n` # c \"\n"},
        {T::Lua, "s = [==[\nlong ]] still\n]==] --[[ block\n ]] x = 1e-5 -- c [[\nt = 'a\\\nb'\n"},
        {T::PowerShell, "$s = @\"\nhere \"x\"\n\"@ <# block\n #> Get-Item ${a\"b} 'it''s' # c\n$x = \"a`\"b\"\n"},
        {T::Css, "a { color: red; } /* c\n */ b { x: url(\"{\"); } @media x {\n .c { y: 1 }\n}\n// x {\n"},
        {T::Markdown, "# h <!--\n<!-- c\n --> <!-- d\n-->\n```js\n<!--\n```\n~~~~\nx\n~~~~\n[<!--](u) `<!--`\n"},
        {T::Yaml, "a: |\n  block\n   more\n\nb: >-\n  folded\nc: 'x|' # |\nd: \"a > b\"\n- |+\n x\ne: 1\n"},
        {T::Dockerfile, "FROM a AS b\nRUN echo \\\n  # not a comment \\\n  x\n# c \\\nRUN y\n"},
        {T::Makefile, "all: x\n\techo \"a\nb: c # d\n"},
    };
    return m;
}

// Tokens that open, close or fake the states of every language, for random lines.
constexpr std::string_view kStateTokens[] = {
    "\"", "'", "`", "\"\"\"", "'''", "/*", "*/", "//", "#", "--", "--[[", "]]", "[[", "[=[", "]=]", "<!--", "-->",
    "<![CDATA[", "]]>", "<a", ">", "/>", "?>", "<?php", "<?=", "<<EOF", "<<-EOF", "<<~EOF", "<<<EOF", "EOF", "R\"x(",
    ")x\"", "r#\"", "\"#", "b'", "u8\"", "$@\"", "@\"", "\"@", "@'", "'@", "<#", "#>", "=begin", "=end", "${", "$'",
    "}", "{", "(", ")", "#[", "]", "\\", "&amp;", "&lt", "|", ">-", "```", "~~~", "url(", ":", ";", "/", "1e", "-",
    "1'0", "x", "R", "b", " ", " ", "\t", "\r", "a/b", "=", "$", "@", "?", ".", "0x1", "\xC3\xA9", "#include <",
    "#import", "*", "\\\r",
};

// Random lines from the tokens above, the same for every run.
std::string random_lines(std::uint32_t seed, std::size_t count) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> token(0, std::size(kStateTokens) - 1), length(0, 14);
    std::string out;
    for (std::size_t n = 0; n < count; ++n) {
        for (std::size_t k = length(random); k > 0; --k) out += kStateTokens[token(random)];
        out += '\n';
    }
    return out;
}

// Every line of `text` through both passes from the full pass's state, also cut after every
// eleventh byte as a row that does not end its line; the first line that differs, or "".
std::string first_difference(Language language, std::string_view text) {
    HighlightState s = HighlightState::initial_for(language);
    std::size_t from = 0, line = 0;
    while (from < text.size()) {
        std::size_t lf = text.find('\n', from);
        if (lf == std::string_view::npos) lf = text.size();
        const std::string_view t = text.substr(from, lf - from);
        ++line;
        for (std::size_t cut = 0; cut < t.size(); cut += 11) {
            const std::string_view row = t.substr(0, cut);
            if (line_end_state(language, s, row, false) != highlight_line(language, s, row, false, nullptr))
                return "line " + std::to_string(line) + " cut at " + std::to_string(cut) + ": " + std::string(t);
        }
        const HighlightState full = highlight_line(language, s, t, true, nullptr);
        if (line_end_state(language, s, t, true) != full) return "line " + std::to_string(line) + ": " + std::string(t);
        s = full;
        from = lf + 1;
    }
    return "";
}

TEST(RowStatesTest, TheQuickStatePassEqualsTheFullHighlighterOnEveryLine) {
    for (const Language language : all_languages()) {
        if (!language.carries_state()) continue;
        const auto fixture = fixtures().find(language.tag);
        ASSERT_NE(fixture, fixtures().end()) << language.display_name();
        EXPECT_EQ(first_difference(language, fixture->second), "") << language.display_name() << " fixture";
        // Every language's fixture and random lines after it, so that each construct also
        // starts inside the states the others leave.
        std::string mixed;
        for (const auto& [tag, text] : fixtures()) mixed += text;
        mixed += random_lines(std::uint32_t(language.tag) + 1, 4000);
        EXPECT_EQ(first_difference(language, mixed), "") << language.display_name() << " mixed";
    }
}

TEST(RowStatesTest, CheckpointsOfEveryLanguageEqualTheFullPass) {
    for (const Language language : all_languages()) {
        if (!language.carries_state()) continue;
        std::string text = fixtures().at(language.tag);
        for (std::uint32_t seed = 1; text.size() < 200'000; ++seed) {
            text += random_lines(seed * 31 + std::uint32_t(language.tag), 200);
            text += fixtures().at(language.tag);
        }
        const PieceTree tree = typed(text);
        HighlightCheckpoints slot;
        build(tree, language, slot);
        ASSERT_TRUE(slot.complete) << language.display_name();
        const auto reference = reference_states(tree, language);
        for (std::size_t i = 0; i < slot.checkpoints.size(); ++i) {
            const HighlightCheckpoint& entry = slot.checkpoints[i];
            ASSERT_TRUE(reference.count(entry.offset)) << language.display_name() << " entry " << i;
            EXPECT_EQ(entry.state, reference.at(entry.offset)) << language.display_name() << " entry " << i;
        }
    }
}

// Ordinary lines of each code language that the line-at-once pass reads on its own, after a
// first line that may need the line-by-line pass: strings and comments over lines, escapes at
// line ends, raw and triple-quoted strings, nested comments, doubled quotes. (The pass of C,
// Java, JavaScript, TypeScript and Go hands template, raw and text-block strings over.)
const std::map<LanguageTag, std::pair<std::string, std::string>>& streamed_sources() {
    static const std::map<LanguageTag, std::pair<std::string, std::string>> m{
        {T::C, {"", "int a = 1; /* c\n */ char *s = \"x\\\"y\"; // z \"\n#include <a\".h>\n  # define B 'q'\n"
                    "s = \"a\\\nb\"; c = '\\'';\r\n/* x */ y = a * b \\ 2;\n"}},
        {T::CSharp, {"", "var s = \"a\\\"b\"; // c '\n/* x\n y */ char c = 'q';\nvar r = \"\"\"\nraw \"\" \\\n\"\"\"\"; x = 1;\n"}},
        {T::Java, {"", "String s = \"a\"; /* b\n */ String t = \"x\\\"y\"; int q = 'c';\n"}},
        {T::JavaScript, {"", "let t = 'a'; // c `\nconst s = 'x\\\n'; /* d\n */ q = \"e\";\n"}},
        {T::TypeScript, {"", "const s: string = \"a\"; /* b\n*/ let t = \"x\\\"\";\n"}},
        {T::Go, {"", "s := \"x\\\\\"; r := 'x' // c `\nt := \"q\\\"\"\n"}},
        {T::Rust, {"", "let s = \"a\n b\"; /* x /* y */ z\n */ let n = 1; // c\nlet t = \"\\\"\"; # x\n"}},
        {T::Php, {"<?php\n", "$a = \"x\n y\"; // c\n/* d\n */ $b = 'q' . `ls\n`; # e\n$c = $a ? 1 : 2;\n"}},
        {T::Python, {"", "s = \"\"\"doc\nmore\"\"\"\"  # c\nx = 'a\\\nb'\ny = \"q\" + '''\n''' # \"\n"}},
        {T::Shell, {"", "echo \"a\nb\" 'c\\\nd' # e\nx=$1 $# y; z=a#b\nif [ -n \"$v\" ]; then :; fi\n"}},
        {T::Kotlin, {"", "val s = \"\"\"\nraw \\\n\"\"\" /* a /* b */\n c */ val c = 'x'\n"}},
        {T::Swift, {"", "let s = \"\"\"\n  x \\\"\"\"\n  \"\"\" /* a /* b */ */\nlet t = \"y\" // z\n"}},
        {T::Dart, {"", "var s = '''esc\n'''; /* a /* b\n */ */ var t = \"q\";\n"}},
        {T::Ruby, {"", "s = \"a\n b\" # c\nx = 'q' + `ls\n` + \"#{y}\"\n"}},
        {T::Lua, {"", "s = \"a\" -- c\n--[[ block\n ]] x = 1\nt = 'a\\\nb' .. y[1]\n"}},
        {T::PowerShell, {"", "$s = 'it''s' # c\n<# block\n #> $x = \"a\nb\"\nGet-Item $a -Force @b\n"}},
    };
    return m;
}

// The full highlighter's state at every line start of `text` (and at its end).
void full_states(Language language, std::string_view text, std::vector<std::size_t>& starts,
                 std::vector<HighlightState>& states) {
    HighlightState s = HighlightState::initial_for(language);
    for (std::size_t from = 0; from < text.size();) {
        starts.push_back(from);
        states.push_back(s);
        std::size_t lf = text.find('\n', from);
        std::string_view t = text.substr(from, lf - from);
        if (t.ends_with('\r')) t.remove_suffix(1);
        s = highlight_line(language, s, t, true, nullptr);
        from = lf + 1;
    }
    starts.push_back(text.size());
    states.push_back(s);
}

// The line-at-once pass of the code languages, from every line start of a text: it stops
// only at a line start, with the state the full highlighter has there, never past `until` and
// never across a line whose LF lies `max_line` bytes or more after its start.
TEST(RowStatesTest, TheWholeLinePassStopsAtLineStartsWithTheFullState) {
    for (const Language language : all_languages()) {
        if (!language.is_code()) continue;
        const LanguageTag tag = language.tag;
        std::string text;
        for (const auto& [other, fixture] : fixtures()) text += fixture;
        for (const auto& [other, source] : streamed_sources()) text += source.first + source.second;
        text += random_lines(std::uint32_t(tag) * 7 + 3, 3000) + fixtures().at(tag) + c_source(20'000);
        std::vector<std::size_t> starts;
        std::vector<HighlightState> states;
        full_states(language, text, starts, states);
        std::size_t moved = 0;
        for (const std::size_t max_line : {std::size_t(kHighlightBlock), std::size_t(40)}) {
            for (std::size_t k = 0; k + 1 < starts.size(); ++k) {
                for (const std::size_t until : {starts[k] + 1, text.size()}) {
                    HighlightState got = states[k];
                    const std::size_t p = code_lines_state(language, got, text, starts[k], until, max_line);
                    const auto at = std::lower_bound(starts.begin(), starts.end(), p);
                    ASSERT_TRUE(at != starts.end() && *at == p) << language.display_name() << ": " << p;
                    const std::size_t m = std::size_t(at - starts.begin());
                    ASSERT_GE(m, k);
                    EXPECT_EQ(got, states[m]) << language.display_name() << " from line " << k << " to " << m;
                    EXPECT_TRUE(m == k || starts[m - 1] < until) << "went past " << until;
                    for (std::size_t n = k; n < m; ++n) ASSERT_LT(starts[n + 1] - 1 - starts[n], max_line);
                    moved += m - k;
                }
            }
        }
        EXPECT_GT(moved, 0u) << language.display_name();
        // The ordinary lines go through in one call, from the state after the prelude.
        const auto& [prelude, body] = streamed_sources().at(tag);
        const std::string own = prelude + body;
        std::vector<std::size_t> own_starts;
        std::vector<HighlightState> own_states;
        full_states(language, own, own_starts, own_states);
        HighlightState got = own_states[prelude.empty() ? 0 : 1];
        EXPECT_EQ(code_lines_state(language, got, own, prelude.size(), own.size(), kHighlightBlock), own.size())
            << language.display_name();
        EXPECT_EQ(got, own_states.back()) << language.display_name();
    }
}

}  // namespace
}  // namespace quorvel
