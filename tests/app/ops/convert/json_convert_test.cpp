// The JSON conversion tasks without a window: JSON Lines to a table with its summary of what was
// left out, the items of an array saved as (compressed) JSON Lines, JSON Lines saved as one array,
// and what a cancel, a missing array and a UTF-16 document leave behind.
#include <gtest/gtest.h>

#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/ops/convert/json_convert_tasks.h"
#include "app/format.h"
#include "decompress/unpacked.h"
#include "index.h"
#include "support/scratch_dir.h"
#include "file/paths.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// Opens a file as the snapshot the jobs read. The kind only declares the encoding and converts
// nothing, so a test can pass ASCII bytes off as UTF-16 to reach the refusal.
PieceTree tree_of(const fs::path& path, EncodingKind kind = EncodingKind::Utf8) {
    auto source = open_source(path, false);
    EXPECT_TRUE(source.has_value());
    Encoding encoding;
    encoding.kind = kind;
    return PieceTree::open(*source, LineIndex::from_blocks((*source)->size(), {0}), encoding).snapshot();
}

// Counts the direct entries of a folder, so that a count before and after a job shows whether it
// left a temporary file beside its target.
std::size_t files_in(const fs::path& folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++n;
    return n;
}

// Only the last extension goes, so "a.b.json" gives "a.b". A leading dot starts no extension,
// which keeps ".hidden" whole, and a trailing dot is dropped.
TEST(JsonConvertNames, StemOfATitle) {
    const std::pair<const char*, const char*> cases[] = {
        {"app.jsonl", "app"}, {"a.b.json", "a.b"}, {"README", "README"}, {".hidden", ".hidden"}, {"..", ".."}, {"x.", "x"},
    };
    for (const auto& [name, stem] : cases) EXPECT_EQ(name_stem(name), stem) << name;
}

TEST(JsonLinesTable, ColumnsOfTheFirstRecordsAndWhatWasLeftOut) {
    test::ScratchDir dir("jsonl-table");
    std::string lines;
    for (int i = 1; i <= 2500; ++i) {
        if (i == 1200) lines += "{\"id\":1200,\"name\":\"n\",\"extra\":1,\"extra\":2}\n";
        else lines += "{\"id\":" + std::to_string(i) + ",\"name\":\"n, " + std::to_string(i) + "\"}\n";
        // One line that is not JSON and one empty line. The summary counts 1 line left out, so the
        // empty one is skipped without being counted.
        if (i == 10) lines += "2024-05-01 a log line\n\n";
    }
    const fs::path output = temp_output_path("events.csv");
    const ProgressPair progress = ProgressPair::new_pair(0);
    TaskOutcome outcome = json_lines_table_job(tree_of(dir.write("events.jsonl", lines)), output, "events.jsonl (table)",
                                               CancelFlag(), progress);
    // get_if gives null for any other outcome, and the assertion then prints the job's own error
    // text if it failed.
    const auto* open = std::get_if<TaskOutcome::OpenOutput>(&outcome.value);
    ASSERT_TRUE(open) << (std::holds_alternative<TaskOutcome::Failed>(outcome.value)
                              ? std::get<TaskOutcome::Failed>(outcome.value).text
                              : "");
    EXPECT_EQ(open->path, output);
    EXPECT_EQ(open->name, "events.jsonl (table)");
    EXPECT_EQ(open->text, "2,500 rows, 2 columns. 1 lines that are not JSON objects were left out. "
                          "2 values of keys first seen after line 1000 were left out.");
    const std::string csv = test::read_file(output);
    // The names contain a comma, so they must come out quoted; the plain ids do not.
    EXPECT_TRUE(csv.starts_with("id,name\n1,\"n, 1\"\n2,\"n, 2\"\n")) << csv.substr(0, 80);
    // 2,500 rows and the header. The log line and the empty line add no row.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 2501);
    // The total is the input's size in bytes, not its number of lines or rows.
    EXPECT_EQ(progress.total.get(), lines.size());
    // The output path comes from temp_output_path and not from the scratch folder, so the test
    // removes the file itself.
    remove_temp_copy(output);

    // A cancel (seen every 4,096 rows) leaves no file; so does a UTF-16 document.
    std::string many;
    // 5,000 rows pass the 4,096 mark once, so the job does look at the flag, which is set before
    // it starts. A shorter input could end before the first look.
    for (int i = 0; i < 5000; ++i) many += "{\"a\":1}\n";
    CancelFlag cancel;
    cancel.set();
    const fs::path cancelled_output = temp_output_path("many.csv");
    outcome = json_lines_table_job(tree_of(dir.write("many.jsonl", many)), cancelled_output, "t", cancel, progress);
    EXPECT_TRUE(std::holds_alternative<TaskOutcome::Cancelled>(outcome.value));
    EXPECT_FALSE(fs::exists(cancelled_output));
    const fs::path wide_output = temp_output_path("wide.csv");
    // The same ASCII lines as in the cancelled run, only declared as UTF-16: the refusal rests on
    // the declared encoding and not on the bytes.
    outcome = json_lines_table_job(tree_of(dir.write("wide.jsonl", many), EncodingKind::Utf16Le), wide_output, "t",
                                   CancelFlag(), progress);
    ASSERT_TRUE(std::holds_alternative<TaskOutcome::Failed>(outcome.value));
    EXPECT_EQ(std::get<TaskOutcome::Failed>(outcome.value).text, "JSON Lines must be UTF-8");
    EXPECT_FALSE(fs::exists(wide_output));
}

TEST(JsonExports, ItemsOfAnArrayAsCompressedLines) {
    test::ScratchDir dir("json-items");
    // The job is given no option for compression; the .gz ending of the target is the only thing
    // that asks for it.
    const fs::path target = dir / "out.jsonl.gz";
    const TaskOutcome outcome =
        export_json_items_job(tree_of(dir.write("data.json", "{\"data\": [1, 2, 3]}")), target, CancelFlag(), ProgressPair::new_pair(0));
    const auto* done = std::get_if<TaskOutcome::Done>(&outcome.value);
    ASSERT_TRUE(done);
    gzFile f = gzopen(target.c_str(), "rb");
    char buf[64] = {};
    // gzread returns -1 on an error. Raised to 0 below, that gives an empty string and a failed
    // comparison, where a direct cast to size_t would ask for a huge length.
    const int n = gzread(f, buf, sizeof buf);
    gzclose(f);
    EXPECT_EQ(std::string(buf, std::size_t(std::max(n, 0))), "1\n2\n3\n");
    // The array is found under a key of the top object, and the message names it by its path,
    // $.data. The compressed size is read from the finished file, so the test does not depend on
    // what zlib makes of the data.
    EXPECT_EQ(done->message, "Wrote the 3 items of $.data to out.jsonl.gz. Compressed to " +
                                 format_size(fs::file_size(target)) + ".");

    // No array: nothing is made.
    const TaskOutcome none = export_json_items_job(tree_of(dir.write("s.json", "\"text\"")), dir / "none.jsonl",
                                                   CancelFlag(), ProgressPair::new_pair(0));
    // The input is valid JSON, a bare string, so this failure is about having no items to write
    // and not about syntax.
    ASSERT_TRUE(std::holds_alternative<TaskOutcome::Failed>(none.value));
    EXPECT_EQ(std::get<TaskOutcome::Failed>(none.value).text, "the file is not a JSON array or object");
    EXPECT_FALSE(fs::exists(dir / "none.jsonl"));
    // A broken array fails in the save's words and leaves the target as it was.
    const fs::path kept = dir.write("kept.jsonl", "old\n");
    // Bytes are counted from 0: in "[1, 2 3]" the 3 stands at byte 6. Two items are read before
    // the error, and the old target must survive even so.
    const TaskOutcome broken = export_json_items_job(tree_of(dir.write("b.json", "[1, 2 3]")), kept, CancelFlag(),
                                                     ProgressPair::new_pair(0));
    ASSERT_TRUE(std::holds_alternative<TaskOutcome::Failed>(broken.value));
    EXPECT_EQ(std::get<TaskOutcome::Failed>(broken.value).text,
              "Could not save \xE2\x80\x9C" + kept.string() + "\xE2\x80\x9D: expected ',' or ']' at byte 6, found '3'");
    EXPECT_EQ(test::read_file(kept), "old\n");
    // A document in UTF-16 fails on its encoding, not on what its bytes look like as JSON.
    std::string wide;
    // A zero byte after each ASCII character makes real UTF-16LE text, unlike the other tests,
    // which only declare the encoding.
    for (const char c : std::string("{\"data\": [1, 2]}")) wide += std::string{c, '\0'};
    const TaskOutcome utf16 = export_json_items_job(tree_of(dir.write("w.json", wide), EncodingKind::Utf16Le),
                                                    dir / "w.jsonl", CancelFlag(), ProgressPair::new_pair(0));
    ASSERT_TRUE(std::holds_alternative<TaskOutcome::Failed>(utf16.value));
    EXPECT_EQ(std::get<TaskOutcome::Failed>(utf16.value).text,
              "Could not save \xE2\x80\x9C" + (dir / "w.jsonl").string() + "\xE2\x80\x9D: JSON must be UTF-8");
    EXPECT_FALSE(fs::exists(dir / "w.jsonl"));
}

TEST(JsonExports, LinesAsOneArrayAndWhatACancelOrUtf16Leaves) {
    test::ScratchDir dir("json-array");
    const fs::path target = dir / "a.json";
    // The spaces around the first record are trimmed and the empty line makes no item, so two
    // items are written, with a comma after the first only.
    TaskOutcome outcome = export_json_array_job(tree_of(dir.write("l.jsonl", " {\"a\":1} \n\n{\"b\":2}\n")), target, CancelFlag(),
                                                ProgressPair::new_pair(0));
    ASSERT_TRUE(std::holds_alternative<TaskOutcome::Done>(outcome.value));
    EXPECT_EQ(test::read_file(target), "[\n{\"a\":1},\n{\"b\":2}\n]\n");
    EXPECT_EQ(std::get<TaskOutcome::Done>(outcome.value).message, "Wrote 2 items to a.json.");

    const fs::path empty_target = dir / "e.json";
    // An empty input is a success and still gives a valid JSON file, an empty array.
    outcome = export_json_array_job(tree_of(dir.write("e.jsonl", "")), empty_target, CancelFlag(), ProgressPair::new_pair(0));
    ASSERT_TRUE(std::holds_alternative<TaskOutcome::Done>(outcome.value));
    EXPECT_EQ(test::read_file(empty_target), "[]\n");
    EXPECT_EQ(std::get<TaskOutcome::Done>(outcome.value).message, "Wrote 0 items to e.json.");

    // Cancelled: the existing target stays and nothing is left beside it.
    std::string many;
    for (int i = 0; i < 5000; ++i) many += "{\"a\":1}\n";
    const fs::path many_file = dir.write("many.jsonl", many);
    // Counted after many.jsonl is written, since that file lies in the same folder and would
    // otherwise look like a leftover.
    const std::size_t before = files_in(dir.path());
    CancelFlag cancel;
    cancel.set();
    // The target still holds the array from the first export, so the check below shows that a
    // cancelled job neither empties nor replaces it.
    outcome = export_json_array_job(tree_of(many_file), target, cancel, ProgressPair::new_pair(0));
    EXPECT_TRUE(std::holds_alternative<TaskOutcome::Cancelled>(outcome.value));
    EXPECT_EQ(test::read_file(target), "[\n{\"a\":1},\n{\"b\":2}\n]\n");
    EXPECT_EQ(files_in(dir.path()), before);

    // UTF-16 lines are refused rather than wrapped in ASCII brackets.
    outcome = export_json_array_job(tree_of(many_file, EncodingKind::Utf16Le), dir / "w.json", CancelFlag(),
                                    ProgressPair::new_pair(0));
    ASSERT_TRUE(std::holds_alternative<TaskOutcome::Failed>(outcome.value));
    EXPECT_EQ(std::get<TaskOutcome::Failed>(outcome.value).text,
              "Could not save \xE2\x80\x9C" + (dir / "w.json").string() + "\xE2\x80\x9D: JSON Lines must be UTF-8");
    EXPECT_FALSE(fs::exists(dir / "w.json"));
}

}  // namespace
}  // namespace quorvel
