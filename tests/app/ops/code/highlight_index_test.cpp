// When the frame starts the highlighting checkpoints of a long source tab, that a stale job is
// stopped and replaced, that the painters get the list only while it fits the tab, and that a
// closed tab's job stops.
#include <gtest/gtest.h>

#include <string>

#include "app/app.h"
#include "app/frame/frame_test_documents.h"
#include "app/frame/index_jobs.h"
#include "app/ops/code/highlight_index.h"

namespace quorvel {
namespace {

// Both sides of the length limit are checked on one document: exactly kHighlightIndexMinLength
// characters is not enough, and one typed character more is.
TEST(HighlightIndex, CheckpointsAreDueForLongSourceTextsShownAsText) {
    const std::string exactly(kHighlightIndexMinLength, 'x');
    auto doc = text_document(1, exactly);
    doc->language_override = std::uint8_t(LanguageTag::C);
    EXPECT_FALSE(highlight_index_due(*doc, nullptr, true)) << "64 KiB gets none";
    doc->type_text("y");
    EXPECT_TRUE(highlight_index_due(*doc, nullptr, true)) << "64 KiB and one byte";
    EXPECT_FALSE(highlight_index_due(*doc, nullptr, false)) << "highlighting off";
    struct Case {
        LanguageTag tag;
        bool due;
    };
    // The text is one byte past the limit by now, so the tag alone decides each case. Being a
    // recognised format is not enough: Log, Json, Csv and Ini get no checkpoints, while Xml and
    // Makefile do.
    const Case cases[] = {{LanguageTag::Plain, false}, {LanguageTag::Log, false}, {LanguageTag::Json, false},
                          {LanguageTag::Csv, false},   {LanguageTag::Ini, false}, {LanguageTag::Xml, true},
                          {LanguageTag::Sql, true},    {LanguageTag::C, true},    {LanguageTag::Makefile, true}};
    for (const Case& c : cases) {
        doc->language_override = std::uint8_t(c.tag);
        EXPECT_EQ(highlight_index_due(*doc, nullptr, true), c.due) << int(c.tag);
    }
    // Sql was due in the loop above, so a false result here comes from the view alone. Each view
    // is switched off again before the next check.
    doc->language_override = std::uint8_t(LanguageTag::Sql);
    doc->set_hex_view(true);
    EXPECT_FALSE(highlight_index_due(*doc, nullptr, true)) << "hex";
    doc->set_hex_view(false);
    doc->table_view = true;
    EXPECT_FALSE(highlight_index_due(*doc, nullptr, true)) << "table";
    doc->table_view = false;

    // A job of this version and language is not due again; one of another version or language is.
    HighlightIndexJob job;
    // Only the version and language are filled in, and they are then changed one at a time. The
    // language goes back to Sql before the version changes, so the last check has a single
    // difference.
    job.version = doc->version();
    job.language = Language::of(LanguageTag::Sql);
    EXPECT_FALSE(highlight_index_due(*doc, &job, true));
    job.language = Language::of(LanguageTag::C);
    EXPECT_TRUE(highlight_index_due(*doc, &job, true)) << "another language";
    job.language = Language::of(LanguageTag::Sql);
    job.version = doc->version() + 1;
    EXPECT_TRUE(highlight_index_due(*doc, &job, true)) << "another version";
}

TEST(HighlightIndex, TheCheckpointJobStartsOnceAndIsReplacedForANewVersionOrLanguage) {
    App app{RepaintNotifier{}};
    // 70,000 characters is past the limit of 65,536, so a job is due as soon as the language is
    // one that gets checkpoints.
    app.tabs.push_back(text_document(1, std::string(70'000, 'x')));
    Document& doc = *app.tabs[0];
    const HighlightIndexes& indexes = app.windows.find<HighlightIndexes>();
    // Looks the job up again on each call, so the checks after a restart see the new job and not a
    // pointer to the replaced one.
    const auto job = [&] { return indexes.job(doc.id()); };
    doc.language_override = std::uint8_t(LanguageTag::Xml);
    EXPECT_EQ(job(), nullptr);
    start_due_index_jobs(app);
    ASSERT_NE(job(), nullptr);
    EXPECT_TRUE(job()->started);
    EXPECT_EQ(job()->language, Language::of(LanguageTag::Xml));
    EXPECT_EQ(job()->version, doc.version());
    EXPECT_EQ(highlight_checkpoints(app, doc, Language::of(LanguageTag::Xml)), job()->checkpoints.get());
    EXPECT_EQ(highlight_checkpoints(app, doc, Language::of(LanguageTag::Sql)), nullptr) << "built for another language";
    // The flag is copied out because the job it came from is replaced below. The copy has to share
    // its state with the job's own flag, or the later is_set() checks could not see the stop.
    const CancelFlag first = job()->cancel;
    start_due_index_jobs(app);
    EXPECT_FALSE(first.is_set()) << "the job of this version and language is kept";

    // The edit alone withholds the list: the old job is still in place until the next
    // start_due_index_jobs, but its version no longer matches the document's.
    doc.type_text("y");
    EXPECT_EQ(highlight_checkpoints(app, doc, Language::of(LanguageTag::Xml)), nullptr) << "built for an older text";
    start_due_index_jobs(app);
    EXPECT_TRUE(first.is_set()) << "a new version stops the old job";
    EXPECT_EQ(job()->version, doc.version());
    const CancelFlag second = job()->cancel;
    // The text stays as it was, so the language is the only reason for this restart.
    doc.language_override = std::uint8_t(LanguageTag::Sql);
    start_due_index_jobs(app);
    EXPECT_TRUE(second.is_set()) << "so does a new language";
    EXPECT_EQ(job()->language, Language::of(LanguageTag::Sql));
    EXPECT_TRUE(job()->started);

    const CancelFlag third = job()->cancel;
    app.close_tab(doc.id(), true);
    EXPECT_TRUE(third.is_set()) << "closing the tab stops its job";
    // The id is written as 1, the one given to text_document, because doc refers to a document
    // whose tab has just been closed.
    EXPECT_EQ(indexes.job(1), nullptr);
}

}  // namespace
}  // namespace quorvel
