// Languages by file name and by the start of the text, their names and comment styles.
#include <gtest/gtest.h>

#include "view/highlight/language.h"

namespace quorvel {
namespace {

using T = LanguageTag;

// A name can decide by itself (GNUmakefile, Gemfile, .bashrc) or through its extension, and
// MAKEFILE and README.MD show that case does not matter. A suffix after a known name normally ends
// the match, so Makefile.am and Containerfile.dev are plain. Dockerfile is the exception: it
// matches with a suffix (Dockerfile.dev) and as an extension (api.dockerfile).
TEST(LanguageTest, FromTheFileName) {
    struct Case {
        std::string name;
        Language language;
    };
    // The near misses matter as much as the hits: a dot with nothing after it, no dot at all, and
    // a double extension whose last part is unknown must all end as plain text instead of matching
    // something by accident.
    const std::vector<Case> cases{
        {"Makefile", Language::of(T::Makefile)}, {"MAKEFILE", Language::of(T::Makefile)},
        {"GNUmakefile", Language::of(T::Makefile)}, {"BSDmakefile", Language::of(T::Makefile)},
        {"Makefile.am", Language::of(T::Plain)}, {"Dockerfile", Language::of(T::Dockerfile)},
        {"Containerfile", Language::of(T::Dockerfile)}, {"Dockerfile.dev", Language::of(T::Dockerfile)},
        {"api.dockerfile", Language::of(T::Dockerfile)}, {"Containerfile.dev", Language::of(T::Plain)},
        {"README.MD", Language::of(T::Markdown)}, {"data.TSV", Language::csv('\t')}, {"data.csv", Language::csv(',')},
        {".gitignore", Language::of(T::Plain)}, {"name.", Language::of(T::Plain)}, {"README", Language::of(T::Plain)},
        {"archive.tar.gz", Language::of(T::Plain)}, {".bashrc", Language::of(T::Shell)}, {".zlogin", Language::of(T::Plain)},
        {"main.c++", Language::of(T::C)}, {"app.log", Language::of(T::Log)}, {"x.properties", Language::of(T::Ini)},
        {"Gemfile", Language::of(T::Ruby)}, {"page.xhtml", Language::of(T::Xml)}, {"m.psm1", Language::of(T::PowerShell)},
    };
    // The directory is put in front so that the answer has to come from the last path component
    // alone.
    for (const Case& c : cases) EXPECT_EQ(language_from_file_name(std::filesystem::path("/some/dir") / c.name), c.language) << c.name;
    // A text without a file has no name to judge by and counts as plain.
    EXPECT_EQ(language_from_file_name(std::nullopt), Language::of(T::Plain));
}

// The display name must identify a language uniquely, because it is the only thing the lookup
// gets. CSV and TSV share one tag and differ in their separator, so each needs a name of its own
// to read back with the right one.
TEST(LanguageTest, DisplayNamesReadBack) {
    EXPECT_EQ(Language::csv('\t').display_name(), "TSV");
    EXPECT_EQ(Language::csv(',').display_name(), "CSV");
    EXPECT_EQ(Language::of(T::Shell).display_name(), "Shell (Bash)");
    // The exact count makes a language added to or dropped from the list show up here; change the
    // number together with the list.
    EXPECT_EQ(all_languages().size(), 29u);
    EXPECT_EQ(language_from_display_name(all_languages(), "TSV"), Language::csv('\t'));
    EXPECT_EQ(language_from_display_name(all_languages(), "CSV"), Language::csv(','));
    // An unknown name gives no value, not plain text, so a caller can tell the two apart.
    EXPECT_EQ(language_from_display_name(all_languages(), "Klingon"), std::nullopt);
    // Two entries with the same display name would fail here, since the lookup can return just one
    // of them.
    for (const Language& l : all_languages())
        EXPECT_EQ(language_from_display_name(all_languages(), l.display_name()), l) << l.display_name();
}

// A language without comments has no style at all, instead of a style with an empty prefix. Line
// styles are checked by their prefix, block styles by their opening or closing mark. Css has a
// comment style and still is not code, so is_code cannot be derived from the style.
TEST(LanguageTest, CommentStyles) {
    EXPECT_FALSE(comment_style_of(Language::of(T::Plain)).has_value());
    EXPECT_FALSE(comment_style_of(Language::of(T::Log)).has_value());
    EXPECT_FALSE(comment_style_of(Language::of(T::Json)).has_value());
    EXPECT_FALSE(comment_style_of(Language::csv(',')).has_value());
    EXPECT_EQ(comment_style_of(Language::of(T::Shell))->prefix, "#");
    EXPECT_EQ(comment_style_of(Language::of(T::Sql))->prefix, "--");
    EXPECT_EQ(comment_style_of(Language::of(T::Lua))->prefix, "--");
    EXPECT_EQ(comment_style_of(Language::of(T::Rust))->prefix, "//");
    EXPECT_EQ(comment_style_of(Language::of(T::Xml))->open, "<!--");
    EXPECT_EQ(comment_style_of(Language::of(T::Css))->close, "*/");
    EXPECT_EQ(comment_style_of(Language::of(T::Markdown))->kind, CommentStyle::Kind::Block);
    EXPECT_TRUE(Language::of(T::Sql).carries_state());
    EXPECT_FALSE(Language::of(T::Json).carries_state());
    EXPECT_TRUE(Language::of(T::Python).is_code());
    EXPECT_FALSE(Language::of(T::Css).is_code());
}

TEST(LanguageTest, FromTheStartOfTheText) {
    struct Case {
        std::string name;
        std::string text;
        Language language;
    };
    // Both samples have eight lines, each ended by a newline. Here 4 of 8 carry a time stamp,
    // exactly half, which is enough; in the next one 3 of 8 do, which is not. The pair pins the
    // threshold from both sides.
    const std::string log4 = "2024-01-02 10:00:00 one\nplain\n2024-01-02 10:00:01 two\nplain\n"
                             "2024-01-02 10:00:02 three\nplain\n2024-01-02 10:00:03 four\nplain\n";
    const std::string log3 = "2024-01-02 10:00:00 one\nplain\n2024-01-02 10:00:01 two\nplain\n"
                             "2024-01-02 10:00:02 three\nplain\nplain\nplain\n";
    // The order of the checks shows in some rows: an interpreter that is not known does not settle
    // the matter, and the later checks still run on the text. A bracket counts as JSON when
    // nothing or an object follows it, but not before a number.
    const std::vector<Case> cases{
        {"bash through env with -S", "#!/usr/bin/env -S bash -e\necho\n", Language::of(T::Shell)},
        {"python3.12 by its full path", "#!/usr/local/bin/python3.12\n", Language::of(T::Python)},
        {"node through env", "#!/usr/bin/env node\n", Language::of(T::JavaScript)},
        {"an unknown interpreter falls through", "#!/usr/bin/awk -f\n{ print }\n", Language::of(T::Plain)},
        {"a byte-order mark before the shebang", "\xEF\xBB\xBF#!/bin/sh\n", Language::of(T::Shell)},
        {"four of eight lines stamped", log4, Language::of(T::Log)},
        {"three of eight are not enough", log3, Language::of(T::Plain)},
        {"blank lines do not count", "\n\n2024-01-02 10:00:00 a\n\n", Language::of(T::Log)},
        {"xml declaration", "  <?xml version=\"1.0\"?>\n<a/>", Language::of(T::Xml)},
        {"doctype", "<!DOCTYPE html>\n", Language::of(T::Xml)},
        {"an object", "{\"a\": 1}\n", Language::of(T::Json)},
        {"a lone bracket", "[\n", Language::of(T::Json)},
        {"an array of objects", "[{\"a\":1}]", Language::of(T::Json)},
        {"an array of numbers is plain", "[1,2]\n", Language::of(T::Plain)},
        {"empty", "", Language::of(T::Plain)},
        {"blank only", " \n\t\n", Language::of(T::Plain)},
    };
    for (const Case& c : cases) EXPECT_EQ(sniff_content_language(c.text), c.language) << c.name;
}

}  // namespace
}  // namespace quorvel
