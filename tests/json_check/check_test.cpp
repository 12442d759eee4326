/*
 * Runs a JSON checker over tables of texts and compares its reports, flattened to short strings,
 * with the expected ones. check_json_document takes the text as one value, while check_json_lines
 * takes each line as a record and goes on after a bad one. Faults in the text are listed as
 * problems inside a successful result; a cancelled check, a failed read or a refused encoding
 * gives an error result instead. One case table serves both the exact messages and a comparison
 * with Python's json module, and a second comparison uses generated texts.
 */
#include "json_check/check.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "json/json_text.h"
#include "support/run_tool.h"
#include "support/scratch_dir.h"

namespace quorvel {
namespace {

using test::add_text;
using test::JsonTexts;

// A verdict: "valid N" (N values) or the problem's message and offset.
std::string verdict(const JsonResult<JsonCheckReport>& r) {
    // An absent report means that the check gave no verdict. The prefix keeps this apart from a
    // problem found in the text.
    if (!r) return "error: " + r.error().message;
    if (r->problems.empty()) return "valid " + std::to_string(r->values);
    // Only the first problem is shown, with its offset in bytes from the start of the text.
    return r->problems[0].message + " @" + std::to_string(r->problems[0].offset);
}

// The text is a std::string so that it can hold a NUL byte. The start of the expected string
// matters too: the comparison with Python takes "valid" there as acceptance.
struct Case {
    const char* name;
    std::string text;
    std::string expected;
    // The case nested 100000 deep needs this off: Python's json module recurses for each level and
    // gives up with an exception, while this checker accepts the text.
    bool oracle = true;  // an outside JSON reader must agree on valid / invalid
};

// One case per grammar rule of RFC 8259, with this checker's message and position.
const std::vector<Case>& rfc_cases() {
    static const std::vector<Case> cases = {
        // values
        {"true", "true", "valid 1"},
        {"false null in array", "[false,null]", "valid 3"},
        {"nested counts keys not", "{\"a\":[1,2]}", "valid 4"},
        {"surrounding white space", " \t\r\n[ ]\n ", "valid 1"},
        {"scalar string at top", "\"x\"", "valid 1"},
        {"capital True", "True", "True is not a JSON value (true, false, null, a number or \"text\") @0"},
        {"nul", "nul", "nul is not a JSON value (true, false, null, a number or \"text\") @0"},
        {"nulls", "nulls", "nulls is not a JSON value (true, false, null, a number or \"text\") @0"},
        {"NaN", "NaN", "NaN is not a JSON value (true, false, null, a number or \"text\") @0"},
        {"Infinity", "[Infinity]", "Infinity is not a JSON value (true, false, null, a number or \"text\") @1"},
        {"truex", "truex", "truex is not a JSON value (true, false, null, a number or \"text\") @0"},
        {"long word cut at 17", std::string(30, 'w'),
         std::string(17, 'w') + " is not a JSON value (true, false, null, a number or \"text\") @0"},
        {"single quotes", "'a'", "unexpected ' @0"},
        // numbers
        {"zero", "0", "valid 1"},
        {"minus zero", "-0", "valid 1"},
        {"fraction", "0.5", "valid 1"},
        {"exponents", "[1e5,1E+5,1e-5,-1.5e0]", "valid 5"},
        {"long digits", std::string(400, '7'), "valid 1"},
        {"minus alone", "-", "a number needs digits @0"},
        {"minus point", "-.5", "a number needs digits @0"},
        {"point first", ".5", "unexpected . @0"},
        {"plus sign", "+1", "unexpected + @0"},
        {"leading zero", "007", "a number cannot start with 0 @0"},
        {"minus double zero", "[-00]", "a number cannot start with 0 @1"},
        {"point without digits", "1.", "digits must follow the decimal point @0"},
        {"point then exponent", "1.e5", "digits must follow the decimal point @0"},
        {"exponent without digits", "1e", "digits must follow the exponent @0"},
        {"exponent sign without digits", "[1e+]", "digits must follow the exponent @1"},
        {"hex number", "0x1", "more text after the JSON value (JSON Lines? check them as lines) @1"},
        {"number then letters in array", "[12abc]", "a comma or ] is missing @3"},
        // strings and escapes
        {"all short escapes", "\"\\\" \\\\ \\/ \\b \\f \\n \\r \\t\"", "valid 1"},
        {"u escape", "\"\\u00e9\\uABCD\"", "valid 1"},
        {"surrogate pair", "\"\\ud83d\\ude00\"", "valid 1"},
        {"lone surrogate escape", "\"\\ud800\"", "valid 1"},
        {"raw UTF-8", "\"h\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\"", "valid 1"},
        {"DEL passes", "\"\x7F\"", "valid 1"},
        {"never closed", "\"abc", "a string that is never closed @0"},
        {"backslash at the end", "\"ab\\", "a string that is never closed @0"},
        {"tab in string", "[\"a\tb\"]", "a control character in a string (write it as \\n, \\t or \\u00XX) @3"},
        {"line feed in string", "\"a\nb\"", "a control character in a string (write it as \\n, \\t or \\u00XX) @2"},
        {"NUL in string", std::string("\"a\0\"", 4), "a control character in a string (write it as \\n, \\t or \\u00XX) @2"},
        {"bad escape x", "\"\\x\"", "a bad escape \\x @1"},
        {"bad escape apostrophe", "[\"\\'\"]", "a bad escape \\' @2"},
        {"short u escape", "\"\\u12G4\"", "\\u needs four hex digits @5"},
        {"u escape at the end", "\"\\u12", "\\u needs four hex digits @5"},
        {"stray continuation byte", "\"\x80\"", "invalid UTF-8 @1", false},
        {"byte F8", "\"\xF8\"", "invalid UTF-8 @1", false},
        {"cut sequence", "\"\xC3\"", "invalid UTF-8 @2", false},
        {"cut three-byte sequence", "\"\xE2\x82z\"", "invalid UTF-8 @3", false},
        // arrays and objects
        {"empty object", "{}", "valid 1"},
        {"object members", "{\"a\":1,\"b\":{\"c\":[]}}", "valid 4"},
        {"duplicate keys allowed", "{\"a\":1,\"a\":2}", "valid 3"},
        {"trailing comma object", "{\"a\":1,}", "a comma before a closing bracket (a trailing comma) @7"},
        {"trailing comma array", "[1,]", "a comma before a closing bracket (a trailing comma) @3"},
        {"trailing comma nested", "{\"a\":[1,]}", "a comma before a closing bracket (a trailing comma) @8"},
        {"value missing after key", "{\"a\":}", "a value is missing after the key @5"},
        {"colon missing", "{\"a\" 1}", "a : is missing after the key @5"},
        {"unquoted key", "{a:1}", "a key must be a \"quoted\" string @1"},
        {"number key", "{1:1}", "a key must be a \"quoted\" string @1"},
        {"comma missing", "[1 2]", "a comma or ] is missing @3"},
        {"comma missing in object", "{\"a\":1 \"b\":2}", "a comma or } is missing @7"},
        {"wrong closing bracket", "{\"a\":1]", "] does not match the bracket it closes @6"},
        {"bracket kinds", "[}", "a comma before a closing bracket (a trailing comma) @1"},
        {"leading closing bracket", "]", "a comma before a closing bracket (a trailing comma) @0"},
        {"outer never closed", "[[1,2]", "a bracket that is never closed @0"},
        {"inner never closed", "[1,[2", "a bracket that is never closed @3"},
        {"leading comma", "[,1]", "unexpected , @1"},
        {"double comma", "[1,,2]", "unexpected , @3"},
        {"deep nesting", std::string(100000, '[') + std::string(100000, ']'), "valid 100000", false},
        // document level
        {"empty", "", "a value is missing @0"},
        {"white space only", " \n\t ", "a value is missing @4"},
        {"form feed is not white space", "\f1", "unexpected \f @0"},
        {"two top-level values", "{\"a\":1}\n{\"b\":2}\n",
         "more text after the JSON value (JSON Lines? check them as lines) @8"},
        {"two scalars", "1 2", "more text after the JSON value (JSON Lines? check them as lines) @2"},
        {"stray mark in the middle", "[1,\xEF\xBB\xBF" "2]", "unexpected \xC3\xAF @3", false},
    };
    return cases;
}

TEST(CheckJsonDocument, RfcGrammarTable) {
    for (const auto& c : rfc_cases()) {
        JsonTexts texts(c.text, test::kUtf8Text, c.text.size() < 1000);
        // Each text comes in several forms, each with its own window size. The verdict and offset
        // must be the same for all of them, wherever a window happens to cut a token.
        for (const auto& t : texts.cases()) {
            SCOPED_TRACE(std::string(c.name) + " / " + t.name);
            JsonCheckSizes sizes;
            sizes.window = t.window;
            EXPECT_EQ(verdict(check_json_document(t.tree, CancelFlag(), nullptr, sizes)), c.expected);
        }
    }
}

// Python's json module is the outside reader: on every case it must accept exactly the texts this
// checker accepts (constants such as NaN refused, as RFC 8259 does).
TEST(CheckJsonDocument, VerdictsAgreeWithAnOutsideReader) {
    // Without Python there is nothing to compare with, so the test is skipped, not failed.
    if (!test::tool_available("python3")) GTEST_SKIP() << "python3 is not installed";
    test::ScratchDir dir("json-oracle");
    std::string listing;
    // Holds only the cases given to Python, in the order of its answers, so that answer i belongs
    // to used[i] although some cases are left out.
    std::vector<const Case*> used;
    for (const auto& c : rfc_cases()) {
        if (!c.oracle) continue;
        const std::string name = "case" + std::to_string(used.size());
        dir.write(name, c.text);
        listing += (dir / name).string() + "\n";
        used.push_back(&c);
    }
    dir.write("list", listing);
    // The script prints one word per path. It reads bytes and decodes them itself, so text that is
    // not UTF-8 counts as bad. Python would accept NaN and Infinity by default; parse_constant is
    // called for them, and the exception raised there turns them into a refusal.
    const std::string script =
        "import json,sys\n"
        "def bad(x): raise ValueError(x)\n"
        "for p in open(sys.argv[1]).read().split('\\n'):\n"
        "    if not p: continue\n"
        "    b = open(p,'rb').read()\n"
        "    try:\n"
        "        json.loads(b.decode('utf-8'), parse_constant=bad); print('ok')\n"
        "    except Exception: print('bad')\n";
    dir.write("oracle.py", script);
    auto run = test::run_tool({"python3", (dir / "oracle.py").string(), (dir / "list").string()});
    // The script catches the exceptions of each text itself, so another exit code means that the
    // script failed, not that a text was bad.
    ASSERT_EQ(run.exit_code, 0);
    std::vector<std::string> answers;
    std::size_t from = 0;
    // Cuts the output at line feeds. This relies on print ending each answer, the last one
    // included, with one.
    while (from < run.out.size()) {
        const std::size_t nl = run.out.find('\n', from);
        answers.push_back(run.out.substr(from, nl - from));
        from = nl + 1;
    }
    // Must come before the loop, which indexes both lists by the same i.
    ASSERT_EQ(answers.size(), used.size());
    for (std::size_t i = 0; i < used.size(); ++i) {
        SCOPED_TRACE(used[i]->name);
        // Only acceptance is compared, because Python words and places its errors differently.
        const bool ours = used[i]->expected.starts_with("valid");
        EXPECT_EQ(answers[i] == "ok", ours);
    }
}

TEST(CheckJsonDocument, ByteOrderMarkAndDepthLimit) {
    // The 3 is the length of the mark in bytes. The mark is skipped but still counts in offsets,
    // so a text with nothing after it lacks a value at 3.
    const Encoding marked{3, EncodingKind::Utf8, false};
    EXPECT_EQ(verdict(check_json_document(add_text("\xEF\xBB\xBF", marked), CancelFlag())), "a value is missing @3");
    EXPECT_EQ(verdict(check_json_document(add_text("\xEF\xBB\xBF[1]", marked), CancelFlag())), "valid 2");
    // Without the mark recorded, the mark's bytes are text, and not JSON.
    EXPECT_EQ(verdict(check_json_document(add_text("\xEF\xBB\xBF[1]"), CancelFlag())), "unexpected \xC3\xAF @0");

    JsonCheckSizes sizes;
    sizes.max_depth = 1000;
    // Brackets 0 to 999 fill the 1000 allowed levels, so the one at offset 1000 is the first too
    // many. The text after it has exactly 1000 levels and must pass.
    const std::string deep = std::string(1001, '[') + std::string(1001, ']');
    EXPECT_EQ(verdict(check_json_document(add_text(deep), CancelFlag(), nullptr, sizes)), "nesting is too deep @1000");
    EXPECT_EQ(verdict(check_json_document(add_text(std::string(1000, '[') + std::string(1000, ']')), CancelFlag(),
                                          nullptr, sizes)),
              "valid 1000");
}

TEST(CheckJsonDocument, CancelAndReadFailureAreNotVerdicts) {
    // Builds a valid array of 1001 numbers in 2003 bytes, which takes 32 windows of 64 bytes.
    std::string doc = "[";
    for (int i = 0; i < 1000; ++i) doc += "1,";
    doc += "1]";
    CancelFlag cancel;
    // Set before the call, so the result does not depend on timing.
    cancel.set();
    JsonCheckSizes small;
    small.window = 64;
    auto r = check_json_document(add_text(doc), cancel, nullptr, small);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, JsonErrorKind::Cancelled);
    // Cancelled even when the text would have been valid: never "valid".
    auto lines = check_json_lines(add_text("{}\n{}\n"), cancel);
    ASSERT_FALSE(lines);
    EXPECT_EQ(lines.error().kind, JsonErrorKind::Cancelled);

    auto reader = std::make_unique<test::FakeReader>(test::to_bytes(doc));
    // The failure has to be switched on before the next statement, which moves the reader away and
    // leaves this pointer empty.
    reader->shared()->fail_all = true;
    SharedSource source = ByteSource::from_remote_reader(std::move(reader), doc.size(), std::nullopt,
                                                         test::SourceKinds::tiny_worker_tuning());
    // The tree is given the true length of the text, so the failure shows up when the bytes are
    // read and not as a short or empty document.
    const PieceTree failing = PieceTree::open(source, LineIndex::from_blocks(doc.size(), {0}), test::kUtf8Text).snapshot();
    auto failed = check_json_document(failing, CancelFlag());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, JsonErrorKind::ReadFailed);
    EXPECT_EQ(failed.error().message, "could not read the file");
    EXPECT_EQ(check_json_lines(failing, CancelFlag()).error().kind, JsonErrorKind::ReadFailed);

    ProgressPair progress = ProgressPair::new_pair(0);
    ASSERT_TRUE(check_json_document(add_text(doc), CancelFlag(), &progress));
    // After a complete run both counters stand at the size of the text in bytes, here 2003.
    EXPECT_EQ(progress.total.get(), doc.size());
    EXPECT_EQ(progress.done.get(), doc.size());
}

// Unlike verdict, this lists each reported problem, since one bad line does not end the check. The
// counts come first because they are filled in even when there are problems.
std::string lines_verdict(const JsonResult<JsonCheckReport>& r) {
    if (!r) return "error: " + r.error().message;
    std::string s = "records " + std::to_string(r->records) + " values " + std::to_string(r->values);
    for (const auto& p : r->problems) s += "; " + p.message + " @" + std::to_string(p.offset);
    if (r->capped) s += "; capped";
    return s;
}

// A UTF-16 text read as bytes would give problems at its zero bytes, so that valid JSON reads
// as broken: both checks refuse it instead.
TEST(CheckJsonDocument, Utf16IsRefused) {
    using namespace std::string_view_literals;
    // The 2 is the length of the UTF-16 mark. The texts below need the sv suffix: they contain NUL
    // bytes, and a plain literal would be cut at the first one.
    const Encoding le{2, EncodingKind::Utf16Le, false};
    const Encoding be{2, EncodingKind::Utf16Be, false};
    // The text is a well-formed empty array in UTF-16, so it is the encoding that is refused and
    // not the grammar. The refusal is an error result without an offset.
    EXPECT_EQ(verdict(check_json_document(add_text("\xFF\xFE[\0]\0"sv, le), CancelFlag())), "error: JSON must be UTF-8");
    EXPECT_EQ(verdict(check_json_document(add_text("\xFE\xFF\0[\0]"sv, be), CancelFlag())), "error: JSON must be UTF-8");
    EXPECT_EQ(lines_verdict(check_json_lines(add_text("\xFF\xFE{\0}\0\n\0"sv, le), CancelFlag())),
              "error: JSON Lines must be UTF-8");
}

TEST(CheckJsonLines, LinesOneByOne) {
    struct LinesCase {
        const char* name;
        std::string text;
        std::string expected;
    };
    // A bad line still counts as a record but adds no values: in the case with four records, only
    // {} and 2 are counted. Offsets run from the start of the whole text, so the faulty ] on the
    // second line is at 6. A form feed alone on a line leaves it blank, but before a value it is
    // an error. In the last case the line break ends the open array, and the next line is read
    // afresh: 2 is its value and the ] at 5 is extra.
    const LinesCase cases[] = {
        {"two records", "{\"a\":1}\n{\"b\":2}\n", "records 2 values 4"},
        {"blank lines are not counted", "\n   \n\f\n{}\r\n\t\n", "records 1 values 1"},
        {"form feed before a record", "\f{}\n", "records 1 values 0; unexpected \f @0"},
        {"bad lines listed", "{}\n[1,]\n{\"a\"}\n2\n", "records 4 values 2; a comma before a closing bracket (a trailing comma) @6; a : is missing after the key @12"},
        {"more text on a line", "{} {}\n", "records 1 values 0; more text after the line's JSON value @3"},
        {"no final break", "1\n2", "records 2 values 2"},
        {"a record never closed ends at its line", "[1,\n2]\n", "records 2 values 0; a bracket that is never closed @0; more text after the line's JSON value @5"},
    };
    for (const auto& c : cases) {
        JsonTexts texts(c.text);
        for (const auto& t : texts.cases()) {
            SCOPED_TRACE(std::string(c.name) + " / " + t.name);
            JsonCheckSizes sizes;
            // The window varies here too, so lines and their values are also cut at different
            // places.
            sizes.window = t.window;
            EXPECT_EQ(lines_verdict(check_json_lines(t.tree, CancelFlag(), nullptr, sizes)), c.expected);
        }
    }
    // The last field makes a lone CR the line break. The two records hold three values: the empty
    // object, the array and its number.
    const Encoding cr_only{0, EncodingKind::Utf8, true};
    EXPECT_EQ(lines_verdict(check_json_lines(add_text("{}\r[1]\r", cr_only), CancelFlag())), "records 2 values 3");
    const Encoding marked{3, EncodingKind::Utf8, false};
    EXPECT_EQ(lines_verdict(check_json_lines(add_text("\xEF\xBB\xBF{}\n", marked), CancelFlag())), "records 1 values 1");
}

TEST(CheckJsonLines, LongRecordIsCheckedWholeAndProblemsAreCapped) {
    // A record longer than the reader's window is one value, not several pieces.
    std::string rec = "{\"k\":\"" + std::string(5000, 'x') + "\"}";
    JsonCheckSizes sizes;
    sizes.window = 256;
    // Each record is 5008 bytes, about twenty windows long, and holds two values, the object and
    // its string.
    EXPECT_EQ(lines_verdict(check_json_lines(add_text(rec + "\n" + rec + "\n"), CancelFlag(), nullptr, sizes)),
              "records 2 values 4");

    std::string bad;
    // Each record takes two bytes, so the problem of record i, counted from 0, lies at offset 2 *
    // i.
    for (int i = 0; i < 20000; ++i) bad += "x\n";
    auto r = check_json_lines(add_text(bad), CancelFlag());
    ASSERT_TRUE(r);
    // Records are still counted after the list of problems is full.
    EXPECT_EQ(r->records, 20000u);
    EXPECT_EQ(r->problems.size(), kJsonLinesMaxProblems);
    EXPECT_TRUE(r->capped);
    // The last problem kept is that of record kJsonLinesMaxProblems - 1, which shows that the
    // earliest ones are kept, without gaps.
    EXPECT_EQ(r->problems.back().offset, 2u * (kJsonLinesMaxProblems - 1));
}

// Random short texts over the characters of the JSON grammar: the outside reader and this
// checker must agree on every verdict.
TEST(CheckJsonDocument, RandomTextsAgreeWithAnOutsideReader) {
    if (!test::tool_available("python3")) GTEST_SKIP() << "python3 is not installed";
    // These are all ASCII, so each text is valid UTF-8 and the two readers can differ on grammar
    // only. The raw line feed and tab can land inside strings, where they are not allowed.
    const std::string alphabet = "{}[]\",:0123456789-+.eEtrufalsn \n\t\\/bux";
    // The fixed start value gives the same texts in each run, so a failure can be repeated. The
    // unsigned type makes the overflow in the multiplication wrap in a defined way.
    std::uint32_t r = 12345;
    const auto next = [&] {
        r = r * 1103515245 + 12345;
        // Takes the upper bits, because the low bits of such a generator repeat after short
        // periods. The result lies between 0 and 32767.
        return (r >> 16) & 0x7FFF;
    };
    std::vector<std::string> texts;
    // All five are valid JSON. With only one to three edits on top, a good share of the texts
    // stays valid, which purely random characters would rarely give.
    const char* seeds[] = {"[1,2]", "{\"a\":[true,null]}", "\"a\\u00e9\"", "-0.5e+3", "[[],{}]"};
    for (int k = 0; k < 4000; ++k) {
        std::string t = seeds[k % 5];
        const int edits = 1 + next() % 3;
        for (int e = 0; e < edits; ++e) {
            // The position may be one past the end, so that an insertion can append. Erasing and
            // replacing need an existing character, hence their tests below; there such an edit
            // leaves the text as it is.
            const std::size_t at = t.empty() ? 0 : next() % (t.size() + 1);
            const char c = alphabet[next() % alphabet.size()];
            switch (next() % 3) {
                case 0: t.insert(at, 1, c); break;
                case 1: if (at < t.size()) t.erase(at, 1); break;
                default: if (at < t.size()) t[at] = c; break;
            }
        }
        texts.push_back(t);
    }
    test::ScratchDir dir("json-random");
    // Texts may contain line feeds, so each is written as hex digits on its own line: [1] becomes
    // 5b315d. An empty text becomes an empty line.
    std::string hex;
    static const char* digits = "0123456789abcdef";
    for (const auto& t : texts) {
        for (unsigned char c : t) {
            hex.push_back(digits[c >> 4]);
            hex.push_back(digits[c & 15]);
        }
        hex.push_back('\n');
    }
    dir.write("cases", hex);
    // The slice [:-1] removes only the empty piece after the last line feed. Other empty lines
    // stand for empty texts and must be answered, or the later answers would shift.
    dir.write("oracle.py",
              "import json,sys\n"
              "def bad(x): raise ValueError(x)\n"
              "for l in open(sys.argv[1]).read().split('\\n')[:-1]:\n"
              "    try:\n"
              "        json.loads(bytes.fromhex(l).decode('utf-8'), parse_constant=bad); print('ok')\n"
              "    except Exception: print('bad')\n");
    auto run = test::run_tool({"python3", (dir / "oracle.py").string(), (dir / "cases").string()});
    ASSERT_EQ(run.exit_code, 0);
    std::size_t from = 0;
    std::size_t disagreements = 0;
    std::size_t valid = 0;
    for (const auto& t : texts) {
        const std::size_t nl = run.out.find('\n', from);
        // Each text needs its own answer line. Without this stop, a missing one would set from
        // back to 0 and match the remaining texts with the wrong answers.
        ASSERT_NE(nl, std::string::npos);
        const bool theirs = run.out.compare(from, nl - from, "ok") == 0;
        from = nl + 1;
        auto ours = check_json_document(add_text(t), CancelFlag());
        // Broken JSON must still give a report with problems in it; an error result would be no
        // verdict at all.
        ASSERT_TRUE(ours);
        valid += ours->problems.empty() ? 1 : 0;
        if (ours->problems.empty() != theirs) {
            ADD_FAILURE() << "verdicts differ on " << testing::PrintToString(t);
            // Stops at the eleventh difference to keep the log short. The count of valid texts is
            // then incomplete, but the test has already failed.
            if (++disagreements > 10) break;
        }
    }
    // Both verdicts occur often enough for the comparison to mean something.
    EXPECT_GT(valid, texts.size() / 20);
    // For 4000 texts the two limits ask for 201 to 3799 valid ones.
    EXPECT_LT(valid, texts.size() - texts.size() / 20);
}

}  // namespace
}  // namespace quorvel
