// A document learns its language when its text is installed: from its file name, else from the
// start of its text.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/app.h"
#include "app/document/document.h"
#include "support/scratch_dir.h"
#include "support/app_drain.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// Takes the last tab as the new one and waits until loading ends, whichever way. A failed load
// returns too, so callers check ready().
Document& opened(App& app, const fs::path& path) {
    app.open_path(path);
    Document& doc = *app.tabs.back();
    drain_until(app, [&] { return doc.load_state.phase != LoadPhase::Loading; });
    return doc;
}

TEST(OpenLanguageTest, NameFirstThenContent) {
    test::ScratchDir dir{"open-language"};
    App app{RepaintNotifier{}};
    // The name has no extension, so the first line decides, and the option after env has to be
    // passed over to reach bash.
    Document& script = opened(app, dir.write("deploy", "#!/usr/bin/env -S bash -e\necho hi\n"));
    ASSERT_TRUE(script.ready());
    EXPECT_EQ(script.detected_language, Language::of(LanguageTag::Shell));
    EXPECT_EQ(script.language(), Language::of(LanguageTag::Shell));

    Document& named = opened(app, dir.write("query.sql", "{\"looks\": \"like json\"}\n"));
    // The guess from the text is kept even where the name overrules it; language() picks between
    // them.
    EXPECT_EQ(named.detected_language, Language::of(LanguageTag::Json));
    EXPECT_EQ(named.language(), Language::of(LanguageTag::Sql)) << "the name wins";
    named.language_override = std::uint8_t(LanguageTag::Python);
    EXPECT_EQ(named.language(), Language::of(LanguageTag::Python)) << "the user's choice wins over both";

    // UTF-16 text is decoded before it is looked at.
    Document& wide = opened(app, dir.write("data", std::string("\xFF\xFE{\0\"\0a\0\"\0:\0" "1\0}\0\n\0", 18)));
    // Two bytes of byte order mark and eight characters of two bytes make 18; the length is passed
    // because the text holds zero bytes.
    ASSERT_TRUE(wide.ready());
    EXPECT_EQ(wide.language(), Language::of(LanguageTag::Json));

    Document& empty = opened(app, dir.write("empty", ""));
    ASSERT_TRUE(empty.ready());
    EXPECT_EQ(empty.caret(), 0u);
    EXPECT_EQ(empty.language(), Language::of(LanguageTag::Plain));
}

TEST(OpenLanguageTest, AFileNamedAsATableOpensInTheTableView) {
    test::ScratchDir dir{"open-table"};
    App app{RepaintNotifier{}};
    struct Case {
        const char* name;
        bool table;
    } cases[] = {{"t.csv", true}, {"t.tsv", true}, {"t.txt", false}, {"csv", false}};
    // Each file holds the same text, so the name alone decides. A bare "csv" is a name without an
    // extension.
    for (const Case& c : cases) {
        Document& doc = opened(app, dir.write(c.name, "id;name\n1;Ann\n"));
        ASSERT_TRUE(doc.ready()) << c.name;
        EXPECT_EQ(doc.table_view, c.table) << c.name;
    }
    // Switched off, it stays off when the file is read again.
    Document& doc = *app.tabs.front();
    doc.table_view = false;
    app.start_open_job(doc.id(), *doc.path(), 255);
    // Sees the job set first, since the drain below would end at once with none set.
    test::wait_until([&] { return bool(doc.open_job); }, std::chrono::seconds(1));
    drain_until(app, [&] { return !doc.open_job; });
    EXPECT_FALSE(doc.table_view);
}

}  // namespace
}  // namespace quorvel
