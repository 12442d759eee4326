// Saving a journal's text without a tab: the whole text of an untitled or unchanged document,
// only the typed runs when the file changed, compressed targets, cancelling and failures, and
// the journal deleted only after a successful save.
#include <gtest/gtest.h>


#include <filesystem>
#include <string>

#include "recovery/recovered_text.h"
#include "support/run_tool.h"
#include "support/scratch_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::ScratchDir;

struct Saving {
    ScratchDir dir{"recovered-text"};
    fs::path folder = dir / "recovery";
    Saving() { fs::create_directory(folder); }

    RecoveredJournal file_journal(const fs::path& file, std::string add, std::vector<JournalPiece> pieces) {
        RecoveredJournal j;
        j.journal_key = "41-1";
        j.title = file.filename().string();
        j.path = file;
        auto source = open_source(file, false);
        j.len = (*source)->size();
        if ((*source)->modified()) j.mtime = journal_time_of(*(*source)->modified());
        j.add = add.size();
        j.pieces = std::move(pieces);
        EXPECT_TRUE(write_journal(folder, j, false, add, CancelFlag()));
        return j;
    }
    RecoveredTextOutcome save(const RecoveredJournal& j, const fs::path& target, CancelFlag cancel = {}) {
        RecoveredTextSave job;
        job.folder = folder;
        job.journal = j;
        job.target = target;
        job.cancel = cancel;
        return save_recovered_text(job);
    }
    bool journal_exists(const RecoveredJournal& j) const {
        return fs::exists(journal_pieces_path(folder, j.journal_key)) || fs::exists(journal_add_path(folder, j.journal_key));
    }
};

using Kind = RecoveredTextOutcome::Kind;

TEST(RecoveredText, ProposesAName) {
    RecoveredJournal j;
    j.title = "Untitled-3";
    EXPECT_EQ(proposed_recovered_name(j), "Untitled-3.txt");
    j.path = "/home/u/notes.txt";
    EXPECT_EQ(proposed_recovered_name(j), "notes.txt (recovered)");
}

TEST(RecoveredText, SavesTheWholeTextOfAnUnchangedFile) {
    Saving s;
    const fs::path file = s.dir.write("notes.txt", "first line\nsecond line\n");
    const auto j = s.file_journal(file, "NEW ", {{0, true, 4}, {0, false, 23}});
    const fs::path target = s.dir / "out.txt";
    const auto outcome = s.save(j, target);
    ASSERT_EQ(outcome.kind, Kind::Done) << outcome.message;
    EXPECT_EQ(read_file(target), "NEW first line\nsecond line\n");
    EXPECT_EQ(outcome.message, "Saved the recovered text to out.txt.");
    EXPECT_FALSE(s.journal_exists(j));
    EXPECT_EQ(read_file(file), "first line\nsecond line\n");
}

TEST(RecoveredText, SavesOnlyTheTypedRunsOfAChangedFile) {
    Saving s;
    const fs::path file = s.dir.write("notes.txt", "first line\nsecond line\n");
    const auto j = s.file_journal(file, "abcdef\n", {{0, true, 3}, {0, false, 23}, {3, true, 4}});
    s.dir.write("notes.txt", "rewritten by someone else\n");
    const fs::path target = s.dir / "typed.txt";
    const auto outcome = s.save(j, target);
    ASSERT_EQ(outcome.kind, Kind::Done) << outcome.message;
    EXPECT_EQ(read_file(target), "abc\ndef\n");
    EXPECT_EQ(outcome.message,
              file.string() + " changed on disk, so only the text you typed was saved, to typed.txt.");
    EXPECT_EQ(read_file(file), "rewritten by someone else\n");
    EXPECT_FALSE(s.journal_exists(j));
}

TEST(RecoveredText, SavesAnUntitledTextCompressed) {
    Saving s;
    RecoveredJournal j;
    j.journal_key = "41-2";
    j.title = "Untitled-1";
    std::string typed;
    for (int i = 0; i < 20000; ++i) typed += "typed line " + std::to_string(i) + "\n";
    j.add = typed.size();
    j.pieces = {{0, true, typed.size()}};
    ASSERT_TRUE(write_journal(s.folder, j, false, typed, CancelFlag()));
    const fs::path target = s.dir / "untitled.txt.gz";
    const auto outcome = s.save(j, target);
    ASSERT_EQ(outcome.kind, Kind::Done) << outcome.message;
    EXPECT_NE(outcome.message.find(". Compressed to "), std::string::npos) << outcome.message;
    if (!test::tool_available("gzip")) GTEST_SKIP() << "gzip is not installed";
    const test::ToolRun run = test::run_tool({"gzip", "-dc", target.string()});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, typed);
}

TEST(RecoveredText, CancelledOrFailedSavesKeepTheJournalAndTheTarget) {
    Saving s;
    const fs::path file = s.dir.write("notes.txt", std::string(10'000'000, 'z'));
    const auto j = s.file_journal(file, "NEW ", {{0, true, 4}, {0, false, 10'000'000}});
    const fs::path target = s.dir.write("target.txt", "the target's old text");

    const CancelFlag cancel;
    cancel.set();
    EXPECT_EQ(s.save(j, target, cancel).kind, Kind::Cancelled);
    EXPECT_EQ(read_file(target), "the target's old text");
    EXPECT_TRUE(s.journal_exists(j));

    const auto missing_folder = s.save(j, s.dir / "no-such-folder" / "x.txt");
    EXPECT_EQ(missing_folder.kind, Kind::Failed);
    EXPECT_FALSE(missing_folder.message.empty());

    RecoveredJournal damaged = j;
    damaged.add = 400;
    const auto refused = s.save(damaged, target);
    EXPECT_EQ(refused.kind, Kind::Failed);
    EXPECT_EQ(refused.message, kJournalDamaged);

    RecoveredJournal gone = j;
    gone.path = s.dir / "gone.txt";
    gone.mtime.reset();
    gone.len = 10'000'000;
    const auto typed_only = s.save(gone, s.dir / "typed.txt");  // the file is missing: the typed runs
    ASSERT_EQ(typed_only.kind, Kind::Done) << typed_only.message;
    EXPECT_EQ(read_file(s.dir / "typed.txt"), "NEW \n");

    for (const auto& e : fs::directory_iterator(s.dir.path()))
        EXPECT_EQ(e.path().filename().string().find(".quorvel.tmp"), std::string::npos) << e.path();
    EXPECT_EQ(read_file(target), "the target's old text");
}

}  // namespace
}  // namespace quorvel
