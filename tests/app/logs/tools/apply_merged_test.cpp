// A merge's outcome applied through the drain: the merged log's tab, its name and the inputs the
// merge window keeps for it.
#include "app/logs/tools/apply_merged.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/app.h"
#include "app/frame/frame_test_documents.h"
#include "app/logs/tools/merge_logs.h"
#include "decompress/unpacked.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

TEST(ApplyTask, MergedTabNamesAreCutToSixtyCharacters) {
    struct Case {
        std::vector<std::string> inputs;
        std::string name;
    };
    const std::string a40(40, 'a');
    const std::string e10 = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";  // é ×10
    const std::vector<Case> cases = {
        {{"a.log", "b.log"}, "Merged: a.log + b.log"},
        // "Merged: " (8) + 40 + " + " (3) + 9 = 60: whole.
        {{a40, "123456789"}, "Merged: " + a40 + " + 123456789"},
        // One more: 59 characters and "…".
        {{a40, "1234567890"}, "Merged: " + a40 + " + 12345678\xE2\x80\xA6"},
        // Characters, not bytes: 8 + 10 é + 3 + 39 = 60 characters in 70 bytes.
        {{e10, std::string(39, 'x')}, "Merged: " + e10 + " + " + std::string(39, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(merged_tab_name(c.inputs), c.name);
    }
}

TEST(ApplyTask, MergedOutputOpensAsAReadOnlyTemporaryLogWithItsInputs) {
    App app(RepaintNotifier{});
    const fs::path out = task_output_file("2026-01-01 a\n");
    std::vector<std::string> inputs;
    for (int i = 0; i < 12; ++i) inputs.push_back("server-" + std::to_string(i) + ".log");
    finish_task(app, TaskOutcome{TaskOutcome::Merged{out, inputs, "Merged 12 files."}});
    Document* doc = app.active_document();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->path(), out);
    EXPECT_EQ(doc->tab_name(), merged_tab_name(inputs));
    EXPECT_TRUE(doc->is_unpacked_copy);
    EXPECT_TRUE(doc->read_only());
    EXPECT_EQ(doc->language().tag, LanguageTag::Log);
    const MergeLogsDialog& merge = app.windows.find<MergeLogsDialog>();
    ASSERT_TRUE(merge.merge_sources(doc->id()));
    EXPECT_EQ(*merge.merge_sources(doc->id()), inputs);
    // One selector per input, in input order, each finding its own input's lines.
    const std::vector<MergedFileMatcher>* matchers = merge.file_matchers(doc->id());
    ASSERT_TRUE(matchers);
    ASSERT_EQ(matchers->size(), inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) EXPECT_EQ((*matchers)[i].file, i);
    // "server-0.log" is padded to the 13 characters of "server-10.log".
    EXPECT_EQ((*matchers)[0].matcher->query().pattern, "^server\\-0\\.log  \xE2\x94\x82 ");
    EXPECT_EQ((*matchers)[11].matcher->query().pattern, "^server\\-11\\.log \xE2\x94\x82 ");
    EXPECT_EQ(app.status.message->text, "Merged 12 files.");
    app.tabs.clear();
    remove_temp_copy(out);
}

}  // namespace
}  // namespace quorvel
