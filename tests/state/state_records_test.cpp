// The one-line records of the state and session files: tab records, per-file options,
// highlights, saved searches, the paste history's escaping and the list codecs.
#include <gtest/gtest.h>

#include "state/records.h"
#include "state/tab_record.h"

namespace quorvel {
namespace {

TEST(TabRecord, ReadsEveryForm) {
    struct Case {
        const char* value;
        std::optional<TabRecord> expected;
    };
    // The path is the last field, so bars inside it stay. Items of the number list that are no
    // numbers drop out one by one: "3,a,9,,+4,-2" gives 3, 9 and 4. A closing 0x1F with nothing
    // behind it gives an empty address, which differs from none.
    const std::vector<Case> cases = {
        {"5|0|1||C:\\logs\\a|b.log", TabRecord{5, 0, true, {}, "C:\\logs\\a|b.log", std::nullopt}},
        {"x|y|0|3,a,9,,+4,-2|/p", TabRecord{0, 0, false, {3, 9, 4}, "/p", std::nullopt}},
        {"1|2|0|", std::nullopt},
        {"1|2|0", std::nullopt},
        {"", std::nullopt},
        {"7|8|yes|1|/f\x1Fssh://h/f", TabRecord{7, 8, false, {1}, "/f", std::string("ssh://h/f")}},
        {"7|8|1|1|/f\x1F", TabRecord{7, 8, true, {1}, "/f", std::string()}},
        // A caret beyond 64 bits is not a number; it reads as 0, the rest of the tab stays.
        {"18446744073709551616|18446744073709551615|0||/big",
         TabRecord{0, 18446744073709551615ULL, false, {}, "/big", std::nullopt}},
        {"+3|+4|1|+5|", TabRecord{3, 4, true, {5}, "", std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(parse_tab_record(c.value), c.expected);
        if (c.expected) {
            // The round trip compares records and not text, because a value such as "+3|+4|1|+5|"
            // is written back without its plus signs.
            EXPECT_EQ(parse_tab_record(tab_record_text(*c.expected)), c.expected) << "round trip";
        }
    }
    EXPECT_EQ(tab_record_text(TabRecord{12, 3, true, {1, 20}, "/a|b", std::string("r")}), "12|3|1|1,20|/a|b\x1Fr");
}

TEST(TabRecord, FieldAndNumberCodecs) {
    EXPECT_EQ(parse_tab_record_fields("a|b|c|d|e").size(), 5u);
    // The split stops at five fields and the fifth takes the rest with its bars, which is how a
    // path may contain them.
    const auto six = parse_tab_record_fields("a|b|c|d|e|f|g");
    ASSERT_EQ(six.size(), 5u);
    EXPECT_EQ(six[4], "e|f|g");
    // Fewer bars give fewer fields, and that shorter count is how an incomplete tab such as
    // "1|2|0|" is told apart.
    EXPECT_EQ(parse_tab_record_fields("a|b|c|d").size(), 4u);
    // 18446744073709551616 is 2 to the power of 64, one more than 64 bits hold, so it is dropped
    // like "x" and "-3"; the plus sign of +7 is accepted.
    EXPECT_EQ(parse_tab_record_numbers("12,x,+7,-3,,18446744073709551616,5"), (std::vector<std::uint64_t>{12, 7, 5}));
    // A sign without digits is no number, and a space before the digit is not skipped.
    EXPECT_EQ(parse_tab_record_numbers("+,-, 1"), std::vector<std::uint64_t>{});
    EXPECT_EQ(join_u64_list({0, 18446744073709551615ULL}), (std::vector<std::string>{"0", "18446744073709551615"}));
}

TEST(FileOptionsRecord, ReadsAndWrites) {
    FileOptions all;
    all.encoding = EncodingKind::Windows1251;
    all.language = LanguageChoice{SavedLanguage::Table, ';'};
    all.table = all.wrap = all.read_only = true;
    // These floats have exact binary forms, so the text carries them without rounding and the
    // comparison below can be exact. The colour-like third number is written in hexadecimal
    // without a prefix, ff00.
    all.table_state = TableViewState{3, true, 0xff00, 12.5f, {{0, 80}, {4, 10.25f}}};
    all.path = "/data/x|y.csv";
    const std::string text = file_options_text(all);
    EXPECT_EQ(text, "Windows-1251|CSV|trw|3/1/ff00/12.5/0:80,4:10.25|/data/x|y.csv");
    FileOptions back = all;
    back.language = LanguageChoice{SavedLanguage::Table, ','};  // a semicolon table reads back as CSV
    EXPECT_EQ(parse_file_options(text), back);

    struct Case {
        const char* value;
        bool read;
        bool has_table_state;
        const char* language;  // "" for automatic
    };
    // Damage inside a field costs that field and not the record: a bad table state or an unknown
    // language becomes absent. Too few fields or an empty path refuse the whole line.
    const std::vector<Case> cases = {
        {"|||", false, false, ""},
        {"||||", false, false, ""},
        {"UTF-8|TSV|th|bad|/f", true, false, "TSV"},
        {"UTF-8|Python|x||/f", true, false, "Python"},
        {"|INI / TOML / YAML|||/f", true, false, "INI / TOML"},
        {"|Cobol|||/f", true, false, ""},
        {"|Makefile||256/0/0/0/|/f", true, false, "Makefile"},
        {"||t|1/0/FFz/0/|/f", true, false, ""},
        {"||t|1/0/ff/inf/|/f", true, false, ""},
        {"||t|1/0/ff/-3/1:x,2:5,q|/f", true, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const auto o = parse_file_options(c.value);
        ASSERT_EQ(o.has_value(), c.read);
        // A refused row has nothing more to look at, and going on would read from an empty
        // optional.
        if (!o) continue;
        EXPECT_EQ(o->path, "/f");
        EXPECT_EQ(o->table_state.has_value(), c.has_table_state);
        EXPECT_EQ(o->language ? std::string(language_name(*o->language)) : "", c.language);
    }
    const auto negative = parse_file_options("||t|1/0/ff/-3/1:x,2:5,q|/f");
    ASSERT_TRUE(negative && negative->table_state);
    // The negative offset is raised to 0 instead of spoiling the table state, whereas "inf" in the
    // same place does spoil it.
    EXPECT_EQ(negative->table_state->offset, 0.0f);
    // Widths are judged one by one: "1:x" and "q" drop out and "2:5" stays.
    EXPECT_EQ(negative->table_state->widths, (std::vector<std::pair<std::uint16_t, float>>{{2, 5.0f}}));
    EXPECT_TRUE(negative->table);
    // The letters come out in the order of the list given, with unset ones left out, so the caller
    // decides the written order.
    EXPECT_EQ(collect_flagged_names({{false, 't'}, {true, 'h'}, {false, 'f'}, {false, 'r'}, {true, 'w'}}), "hw");
}

TEST(FileOptionsRecord, KeepsAtMostSixtyFourWidths) {
    TableViewState state;
    // Seventy columns are more than the limit. The check after the round trip holds whether the
    // writer or the reader cuts the list.
    for (std::uint16_t i = 0; i < 70; ++i) state.widths.emplace_back(i, 1.0f);
    FileOptions o;
    o.table_state = state;
    o.path = "/f";
    const auto back = parse_file_options(file_options_text(o));
    ASSERT_TRUE(back && back->table_state);
    EXPECT_EQ(back->table_state->widths.size(), kTableWidthsKept);
}

TEST(HighlightAndSavedSearch, ReadsEveryForm) {
    // Four fields: the enabled flag, the colour, the flag letters and the pattern, which comes
    // last and so keeps its own bar.
    const auto mark = parse_highlight("1|3|rc|a|b");
    ASSERT_TRUE(mark.has_value());
    EXPECT_TRUE(mark->enabled && mark->query.regex && mark->query.case_sensitive);
    EXPECT_EQ(mark->query.pattern, "a|b");
    EXPECT_EQ(mark->colour, 3u);
    EXPECT_FALSE(parse_highlight("1||r|x").has_value()) << "empty colour";
    EXPECT_FALSE(parse_highlight("1|x|r|x").has_value());
    EXPECT_FALSE(parse_highlight("1|2|r").has_value());
    EXPECT_EQ(highlight_text(*mark), "1|3|rc|a|b");

    const auto saved = parse_saved_search("errors|rc|1||ERROR|FATAL");
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->name, "errors");
    EXPECT_TRUE(saved->query.regex && saved->query.case_sensitive && !saved->query.whole_word);
    EXPECT_TRUE(saved->negate);
    EXPECT_FALSE(saved->column.has_value());
    EXPECT_EQ(saved->query.pattern, "ERROR|FATAL");
    EXPECT_FALSE(parse_saved_search("a|b|c").has_value());
    // Flag letters are read loosely here: any order, a repeated "w" and the unknown "x" are all
    // accepted. The search history below is strict instead.
    const auto column = parse_saved_search("n|dwwx|0|+12|p");
    ASSERT_TRUE(column.has_value());
    EXPECT_EQ(column->column, 12u);
    EXPECT_TRUE(column->query.whole_word && column->query.multiline && !column->query.regex);
    SavedSearch named{"a|b", SearchQuery{"x|y", true, false, true, true}, false, 4};
    // A bar in the name would shift the fields after it, so it is written as a slash, and the name
    // reads back as "a/b". The pattern is last and keeps its bar.
    EXPECT_EQ(saved_search_text(named), "a/b|rwd|0|4|x|y");
}

// The history is written as flag letters, "|" and the pattern; a value of an earlier version,
// which held the bare pattern, reads as that pattern with no flags.
TEST(SearchHistoryRecord, WritesFlagLettersAndReadsBarePatternsOfEarlierVersions) {
    struct Case {
        std::string value;
        SearchQuery read;
    };
    // The part before the first bar counts as flags only if it is made of r, c and w, each at most
    // once and in that order; otherwise the whole value is the pattern.
    const Case cases[] = {
        {"rc|a|b", {"a|b", true, true, false, false}},
        {"|x", {"x"}},
        {"w|id", {"id", false, false, true, false}},
        {"rcw|(a)", {"(a)", true, true, true, false}},
        {"ERROR", {"ERROR"}},          // bare, no "|"
        {"a|b", {"a|b"}},              // bare: "a" is not a flag letter
        {"cr|x", {"cr|x"}},            // bare: letters out of their written order
        {"rr|x", {"rr|x"}},            // bare: a letter twice
        {"d|x", {"d|x"}},              // bare: multiline is not part of the history
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_search_history(c.value), c.read) << c.value;
    }
    // Multiline is set in this query but leaves no letter, since a "d" would make the line read
    // back as a bare pattern.
    EXPECT_EQ(search_history_text(SearchQuery{"a|b", true, true, false, true}), "rc|a|b");
    EXPECT_EQ(search_history_text(SearchQuery{"x"}), "|x");
    EXPECT_EQ(search_history_text(SearchQuery{"ERROR"}), "|ERROR") << "a bare pattern read back is written in the new form";
    // Written as "rcw|w|x": the split at the first bar leaves "w|x" whole, although it looks like
    // a flagged value itself.
    const SearchQuery every{"w|x", true, true, true, false};
    EXPECT_EQ(parse_search_history(search_history_text(every)), every);
}

TEST(ClipEscaping, RoundTripsAndReadsLoneBackslashes) {
    const std::string text = "C:\\dir\r\nnext\n";
    EXPECT_EQ(escape_clip(text), "C:\\\\dir\\r\\nnext\\n");
    EXPECT_EQ(unescape_clip(escape_clip(text)), text);
    // A backslash before an unknown letter is dropped and the letter stays, while one at the very
    // end has nothing to escape and is kept.
    EXPECT_EQ(unescape_clip("a\\qb\\"), "aqb\\");
}

TEST(ListCodecs, StatusFieldsIdKeysAndIdLines) {
    EXPECT_EQ(parse_comma_list(""), StatusFields{});
    // Spaces around a status name are trimmed, but its case has to match, so "Offset" below sets
    // nothing.
    EXPECT_EQ(parse_comma_list("offset , path"), (StatusFields{true, false, false, false, false, false, true}));
    EXPECT_EQ(parse_comma_list("Offset"), StatusFields{});
    EXPECT_EQ(status_fields_text({false, true, false, false, true, true, false}), "selection,access,index-time");
    EXPECT_EQ(parse_session_item("a,,b,"), (std::vector<std::string>{"a", "b"}));
    // Unlike status names, id keys keep their spaces.
    EXPECT_EQ(parse_session_item(" a"), (std::vector<std::string>{" a"}));
    EXPECT_EQ(parse_session_item(""), std::vector<std::string>{});
    // Here each line is one key and is trimmed, carriage return included. The line "a,b" is
    // dropped, as a comma would split it in two in the stored list.
    EXPECT_EQ(parse_id_key_lines("  trace_id  \n\na,b\r\nspan_id\r"), (std::vector<std::string>{"trace_id", "span_id"}));
}

}  // namespace
}  // namespace quorvel
