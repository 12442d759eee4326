// When the frame starts the row index of a table tab and the highlighting checkpoints of a long
// source tab, and that a stale job is stopped and replaced.
#include <gtest/gtest.h>

#include <string>

#include "app/app.h"
#include "app/frame/index_jobs.h"
#include "app/tables/table_tabs.h"
#include "support/app_drain.h"

namespace quorvel {
namespace {

// A ready untitled document holding `text`.
std::unique_ptr<Document> text_document(std::uint64_t id, const std::string& text) {
    auto doc = Document::new_untitled(id, id);
    doc->tree.replace(0, 0, text);
    return doc;
}

TEST(IndexJobs, TheRowIndexIsDueForALoadedTableWithoutAnIndexOfItsVersionAndDialect) {
    auto doc = text_document(1, "a,b\n1,2\n");
    EXPECT_FALSE(row_index_due(*doc, nullptr)) << "no dialect";
    doc->table_dialect = Dialect{',', '"', 0};
    EXPECT_FALSE(row_index_due(*doc, nullptr)) << "not shown as a table";
    doc->table_view = true;
    EXPECT_TRUE(row_index_due(*doc, nullptr));
    RowIndexJob built;
    built.version = doc->version();
    built.dialect = *doc->table_dialect;
    EXPECT_FALSE(row_index_due(*doc, &built));
    struct Case {
        const char* what;
        Dialect dialect;
        bool due;
    };
    const Case cases[] = {
        {"same dialect", {',', '"', 0}, false},
        {"another delimiter", {';', '"', 0}, true},
        {"another quote", {',', '\'', 0}, true},
        {"another data start", {',', '"', 4}, true},
    };
    for (const Case& c : cases) {
        doc->table_dialect = c.dialect;
        EXPECT_EQ(row_index_due(*doc, &built), c.due) << c.what;
    }
    doc->table_dialect = Dialect{',', '"', 0};
    doc->type_text("x");
    EXPECT_TRUE(row_index_due(*doc, &built)) << "a new version";
    doc->load_state.phase = LoadPhase::Loading;
    EXPECT_FALSE(row_index_due(*doc, &built)) << "not loaded";
}

TEST(IndexJobs, AChangedDelimiterRestartsTheRowIndexAndSwitchingTabsDoesNot) {
    App app{RepaintNotifier{}};
    app.tabs.push_back(text_document(1, "a,b\n1,2\n3,4\n"));
    app.tabs.push_back(text_document(2, "x\n"));
    Document& table = *app.tabs[0];
    table.table_dialect = Dialect{',', '"', 0};
    table.table_view = true;
    app.active_tab = 0;
    const auto row_index = [&] { return row_index_of(app, table.id()); };
    start_due_index_jobs(app);
    ASSERT_TRUE(row_index());
    const CancelFlag first = row_index()->cancel;
    const auto slot = row_index()->index;
    ASSERT_TRUE(drain_until(app, [&] { return slot->load()->complete; }));
    app.active_tab = 1;
    table.table_dialect = Dialect{';', '"', 0};
    start_due_index_jobs(app);
    EXPECT_TRUE(row_index()->cancel.same_as(first)) << "an inactive tab keeps its job";
    app.active_tab = 0;
    start_due_index_jobs(app);
    EXPECT_TRUE(first.is_set()) << "the stale job is told to stop";
    EXPECT_FALSE(row_index()->cancel.same_as(first));
    EXPECT_EQ(row_index()->dialect.delim, ';');
    EXPECT_NE(row_index()->index, slot);
    const CancelFlag second = row_index()->cancel;
    start_due_index_jobs(app);
    EXPECT_TRUE(row_index()->cancel.same_as(second)) << "nothing to do for the same dialect";
    const std::uint64_t closed = table.id();
    app.close_tab(closed, true);
    EXPECT_TRUE(second.is_set()) << "closing the tab stops its job";
    EXPECT_FALSE(row_index_of(app, closed)) << "and forgets it";
}

TEST(IndexJobs, HighlightingCheckpointsAreDueForLongSourceTextsShownAsText) {
    const std::string exactly(kHighlightIndexMinLength, 'x');
    auto doc = text_document(1, exactly);
    doc->language_override = std::uint8_t(LanguageTag::C);
    EXPECT_FALSE(highlight_index_due(*doc, true)) << "64 KiB gets none";
    doc->type_text("y");
    EXPECT_TRUE(highlight_index_due(*doc, true)) << "64 KiB and one byte";
    EXPECT_FALSE(highlight_index_due(*doc, false)) << "highlighting off";
    struct Case {
        LanguageTag tag;
        bool due;
    };
    const Case cases[] = {{LanguageTag::Plain, false}, {LanguageTag::Log, false}, {LanguageTag::Json, false},
                          {LanguageTag::Csv, false},   {LanguageTag::Ini, false}, {LanguageTag::Xml, true},
                          {LanguageTag::Sql, true},    {LanguageTag::C, true},    {LanguageTag::Makefile, true}};
    for (const Case& c : cases) {
        doc->language_override = std::uint8_t(c.tag);
        EXPECT_EQ(highlight_index_due(*doc, true), c.due) << int(c.tag);
    }
    doc->language_override = std::uint8_t(LanguageTag::Sql);
    doc->set_hex_view(true);
    EXPECT_FALSE(highlight_index_due(*doc, true)) << "hex";
    doc->set_hex_view(false);
    doc->table_view = true;
    EXPECT_FALSE(highlight_index_due(*doc, true)) << "table";
}

TEST(IndexJobs, TheCheckpointJobStartsOnceAndIsReplacedForANewVersionOrLanguage) {
    App app{RepaintNotifier{}};
    app.tabs.push_back(text_document(1, std::string(70'000, 'x')));
    Document& doc = *app.tabs[0];
    doc.language_override = std::uint8_t(LanguageTag::Xml);
    start_due_index_jobs(app);
    ASSERT_TRUE(doc.highlight_index.has_value());
    EXPECT_TRUE(doc.highlight_index->started);
    EXPECT_EQ(doc.highlight_index->language, Language::of(LanguageTag::Xml));
    EXPECT_EQ(doc.highlight_index->version, doc.version());
    const CancelFlag first = doc.highlight_index->cancel;
    start_due_index_jobs(app);
    EXPECT_FALSE(first.is_set()) << "the job of this version and language is kept";

    doc.type_text("y");
    start_due_index_jobs(app);
    EXPECT_TRUE(first.is_set()) << "a new version stops the old job";
    EXPECT_EQ(doc.highlight_index->version, doc.version());
    const CancelFlag second = doc.highlight_index->cancel;
    doc.language_override = std::uint8_t(LanguageTag::Sql);
    start_due_index_jobs(app);
    EXPECT_TRUE(second.is_set()) << "so does a new language";
    EXPECT_EQ(doc.highlight_index->language, Language::of(LanguageTag::Sql));
    EXPECT_TRUE(doc.highlight_index->started);
}

}  // namespace
}  // namespace quorvel
