// split as a script runs it: the real quorvel-cli in a scratch folder, its printed part list,
// the bytes of every part, and the folder left exactly as it was when a run fails. GNU split is
// the oracle for plain line counts and the system's decompressors read compressed parts back.
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/run_tool.h"
#include "state/state_file.h"
#include "support/scratch_dir.h"
#include "support/source_paths.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

// The path comes from the build directory macro and needs to be absolute, because run_in changes
// folder before this program is started.
const std::string kCli = std::string(QUORVEL_BINARY_DIR) + "/quorvel-cli";

// Starts the program through env -C, so relative names in args resolve inside dir and come back
// relative in its output, while the test process keeps its own working directory. An environment
// passed by the caller replaces the default as a whole. A caller that compares system error text
// therefore has to list LC_ALL=C again.
test::ChildRun run_in(const fs::path& dir, const std::vector<std::string>& args,
                      const test::EnvironmentChanges& environment = {{"LC_ALL", "C"}}) {
    std::vector<std::string> argv{"env", "-C", dir.string(), kCli};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::run_child(argv, environment);
}

std::string read_file(const fs::path& path) {
    // Binary mode keeps CR, LF and NUL bytes as they are on disk. A file that can't be opened
    // reads as an empty string, so a missing part shows up as a mismatch with its expected bytes.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every file of the folder (recursively) with its bytes.
std::map<std::string, std::string> folder_files(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        // Keys are relative to dir, so they match the names the program prints and two folders can
        // be compared with each other. Directories get no entry of their own, which is why
        // expected maps list only files.
        if (entry.is_regular_file()) files[fs::relative(entry.path(), dir).string()] = read_file(entry.path());
    }
    return files;
}

// One successful run: a single input file, the options, and the complete set of parts it must
// leave behind.
struct SplitCase {
    const char* label;
    std::string input_name;
    std::string input;
    std::vector<std::string> args;  // the input name is appended
    // A vector of pairs rather than a map, because the printed order is checked too. An empty list
    // means the run must succeed, print nothing and create nothing.
    std::vector<std::pair<std::string, std::string>> parts;  // printed in this order, with these bytes
};

const std::string kBom = "\xEF\xBB\xBF";

TEST(SplitCommand, PartsOfEachMode) {
    // The lengths are spelled out because the literals contain NUL bytes, and a plain C string
    // would stop at the first one. Each UTF-16 character takes two bytes, so two lines of one
    // letter and a break make 8 bytes after the 2-byte mark.
    const std::string utf16 = std::string("\xFF\xFE", 2) + std::string("a\0\n\0b\0\n\0", 8);
    // Size example: with 4-byte lines and size 10, the tenth byte falls in the third line, so the
    // part runs on to byte 12. With "ab\r\n" and size 3 the limit falls between CR and LF, and the
    // part takes both. In the table cut at size 7, the first break from there on is inside the
    // quoted field at byte 10, so the part continues to the record end at byte 13. With
    // --repeat-header the header doesn't count towards --lines; without it, it counts as an
    // ordinary record.
    const std::vector<SplitCase> cases = {
        {"lines with a final break", "app.log", "a\nb\nc\nd\ne\n", {"--lines", "2"},
         {{"app.part001.log", "a\nb\n"}, {"app.part002.log", "c\nd\n"}, {"app.part003.log", "e\n"}}},
        {"lines without a final break", "app.log", "a\nb\nc\nd\ne", {"--lines", "+2"},
         {{"app.part001.log", "a\nb\n"}, {"app.part002.log", "c\nd\n"}, {"app.part003.log", "e"}}},
        {"size cuts at the first break from the size on", "app.log", "aaa\nbbb\nccc\nddd\neee\nfff\nggg\n",
         {"--size", "10"},
         {{"app.part001.log", "aaa\nbbb\nccc\n"}, {"app.part002.log", "ddd\neee\nfff\n"}, {"app.part003.log", "ggg\n"}}},
        {"size never parts CR from LF", "app.log", "ab\r\ncd\r\nef\r\n", {"--size", "3"},
         {{"app.part001.log", "ab\r\n"}, {"app.part002.log", "cd\r\n"}, {"app.part003.log", "ef\r\n"}}},
        {"CR-only breaks", "app.log", "ab\rcd\ref\r", {"--lines", "2"},
         {{"app.part001.log", "ab\rcd\r"}, {"app.part002.log", "ef\r"}}},
        {"half a byte gives one line a part", "app.log", "a\nb\n", {"--size", " 0.5 "},
         {{"app.part001.log", "a\n"}, {"app.part002.log", "b\n"}}},
        {"a unit of the size rule", "app.log", "a\nb\n", {"--size", "10 kB"}, {{"app.part001.log", "a\nb\n"}}},
        {"every part starts with the mark", "app.log", kBom + "a\nb\n", {"--lines", "1"},
         {{"app.part001.log", kBom + "a\n"}, {"app.part002.log", kBom + "b\n"}}},
        {"UTF-16 lines", "u.txt", utf16, {"--lines", "1"},
         {{"u.part001.txt", std::string("\xFF\xFE", 2) + std::string("a\0\n\0", 4)},
          {"u.part002.txt", std::string("\xFF\xFE", 2) + std::string("b\0\n\0", 4)}}},
        {"a name without an extension", "README", "x\ny\n", {"--lines", "1"},
         {{"README.part001", "x\n"}, {"README.part002", "y\n"}}},
        {"a leading dot starts no extension", ".profile", "x\ny\n", {"--lines", "1"},
         {{".profile.part001", "x\n"}, {".profile.part002", "y\n"}}},
        {"a quoted field is never cut", "t.csv", "id,v\n1,\"x\ny\"\n2,b\n", {"--lines", "2"},
         {{"t.part001.csv", "id,v\n1,\"x\ny\"\n"}, {"t.part002.csv", "2,b\n"}}},
        {"table by size cuts at record ends", "t.csv", "id,v\n1,\"x\ny\"\n2,b\n", {"--size", "7"},
         {{"t.part001.csv", "id,v\n1,\"x\ny\"\n"}, {"t.part002.csv", "2,b\n"}}},
        {"repeated header", "t.csv", "id,v\n1,a\n2,b\n3,c\n4,d\n5,e\n", {"--lines", "2", "--repeat-header"},
         {{"t.part001.csv", "id,v\n1,a\n2,b\n"}, {"t.part002.csv", "id,v\n3,c\n4,d\n"}, {"t.part003.csv", "id,v\n5,e\n"}}},
        {"--csv on any name", "t.dat", "id;v\n1;\"p\nq\"\n2;b\n", {"--lines", "1", "--csv"},
         {{"t.part001.dat", "id;v\n"}, {"t.part002.dat", "1;\"p\nq\"\n"}, {"t.part003.dat", "2;b\n"}}},
        {"an empty input gives no part", "app.log", "", {"--lines", "1"}, {}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.label);
        // A new folder for each case, so that parts of an earlier case can't collide with names
        // such as app.part001.log.
        ScratchDir dir("split-modes");
        dir.write(c.input_name, c.input);
        std::vector<std::string> args{"split"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(c.input_name);
        const auto run = run_in(dir.path(), args);
        std::string listing;
        // The input belongs to the expected content as well, so the comparison below also fails if
        // the run alters or removes it.
        std::map<std::string, std::string> expected{{c.input_name, c.input}};
        for (const auto& [name, bytes] : c.parts) {
            listing += name + "\n";
            expected[name] = bytes;
        }
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, listing);
        // Comparing whole maps catches wrong bytes and missing parts, and also any extra file,
        // such as a leftover temporary one.
        EXPECT_EQ(folder_files(dir.path()), expected);
    }
}

// Each refusal must exit with 2, print no part name on standard output and leave the files
// identical, whether the arguments, the input or the output location is at fault.
TEST(SplitCommand, RefusalsLeaveTheFolderAsItWas) {
    struct Refusal {
        const char* label;
        std::vector<std::string> args;
        // Left empty when the exact wording is not fixed; then only the "quorvel split: " prefix
        // is checked.
        std::string err;
    };
    // 18446744073709551616 is 2 to the power of 64, one more than an unsigned 64-bit integer can
    // hold, so it must be refused rather than wrap round to 0. The system error texts are compared
    // word for word and rely on the LC_ALL=C default of run_in.
    const std::vector<Refusal> cases = {
        {"no file", {"split", "--lines", "2"}, "quorvel split: needs FILE\n"},
        {"two files", {"split", "--lines", "2", "app.log", "b.log"}, "quorvel split: needs FILE\n"},
        {"neither amount", {"split", "app.log"}, "quorvel split: give --size or --lines\n"},
        {"both amounts", {"split", "--lines", "2", "--size", "1k", "app.log"}, "quorvel split: give --size or --lines\n"},
        {"zero lines", {"split", "--lines", "0", "app.log"}, "quorvel split: not a line count: 0\n"},
        {"lines beyond 64 bits", {"split", "--lines", "18446744073709551616", "app.log"},
         "quorvel split: not a line count: 18446744073709551616\n"},
        {"kib is no unit", {"split", "--size", "1kib", "app.log"}, "quorvel split: not a size: 1kib\n"},
        {"only b", {"split", "--size", "b", "app.log"}, "quorvel split: not a size: b\n"},
        {"zero size", {"split", "--size", "0", "app.log"}, "quorvel split: not a size: 0\n"},
        {"missing input", {"split", "--lines", "1", "gone.log"}, ""},
        {"a taken later part name", {"split", "--lines", "1", "app.log"},
         "quorvel split: app.part002.log: File exists (os error 17)\n"},
        {"a missing out-dir", {"split", "--lines", "1", "--out-dir", "nowhere", "app.log"},
         "quorvel split: nowhere: No such file or directory (os error 2)\n"},
        {"an out-dir that is a file", {"split", "--lines", "1", "--out-dir", "app.log", "app.log"},
         "quorvel split: app.log: Not a directory (os error 20)\n"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir("split-refusals");
        dir.write("app.log", "a\nb\nc\n");
        dir.write("app.part002.log", "kept\n");
        // The snapshot has to be taken after the setup writes and before the run, since it is the
        // reference for the final comparison.
        const auto before = folder_files(dir.path());
        const auto run = run_in(dir.path(), c.args);
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.out, "");
        if (!c.err.empty()) EXPECT_EQ(run.err, c.err);
        else EXPECT_TRUE(run.err.starts_with("quorvel split: ")) << run.err;
        EXPECT_EQ(folder_files(dir.path()), before);
    }
}

TEST(SplitCommand, SecondRunIntoTheSameFolderCreatesNothing) {
    ScratchDir dir("split-twice");
    dir.write("app.log", "a\nb\nc\n");
    // The output folder must exist beforehand: split refuses a missing --out-dir instead of
    // creating it.
    fs::create_directories(dir / "out");
    const auto first = run_in(dir.path(), {"split", "--lines", "2", "--out-dir", "out", "app.log"});
    ASSERT_EQ(first.exit_code, 0);
    EXPECT_EQ(first.out, "out/app.part001.log\nout/app.part002.log\n");
    // Different bytes from what either run would write, so both an overwrite and a rewrite of the
    // old content would be noticed.
    dir.write("out/app.part001.log", "changed\n");
    const auto before = folder_files(dir.path());
    // One line a part would give three parts, of which the third name is still free. The unchanged
    // snapshot proves that not even that one was created.
    const auto second = run_in(dir.path(), {"split", "--lines", "1", "--out-dir", "out", "app.log"});
    EXPECT_EQ(second.exit_code, 2);
    EXPECT_EQ(second.err, "quorvel split: out/app.part001.log: File exists (os error 17)\n");
    EXPECT_EQ(folder_files(dir.path()), before);
}

// Random lines of random lengths, big enough to cross the engine's 16 MiB read windows.
std::string random_lines(std::size_t bytes, unsigned seed) {
    // A fixed seed makes the text the same on every run with the same standard library, so a
    // failure can be repeated.
    std::mt19937 rng(seed);
    // Zero is included, so the text also contains empty lines.
    std::uniform_int_distribution<int> len(0, 120);
    std::uniform_int_distribution<int> ch('a', 'z');
    std::string text;
    // The loop checks the size only between lines, so the text can pass the requested size by up
    // to 120 bytes; the extra 200 cover that without a reallocation.
    text.reserve(bytes + 200);
    while (text.size() < bytes) {
        const int n = len(rng);
        for (int i = 0; i < n; ++i) text.push_back(static_cast<char>(ch(rng)));
        // Every line gets its break, so the text always ends with one. The compressed test relies
        // on this when it checks the last byte of each part.
        text.push_back('\n');
    }
    return text;
}

// Builds the expected name for an input called big.log, counting from 1: part_name(2, ".log")
// gives big.part002.log. The number is padded to at least three digits and grows beyond them from
// 1000 on.
std::string part_name(std::size_t n, const std::string& ext) {
    char number[32];
    std::snprintf(number, sizeof number, "%03zu", n);
    return "big.part" + std::string(number) + ext;
}

TEST(SplitCommand, LinePartsEqualGnuSplitAcrossWindows) {
    if (!test::tool_available("split")) GTEST_SKIP() << "GNU split is not installed";
    ScratchDir dir("split-gnu");
    // 20 MiB with lines of about 61 bytes on average gives roughly 340,000 lines, hence four
    // parts. The 16 MiB mark falls within the third, so a part has to be carried over a window
    // edge.
    const std::string text = random_lines(20u << 20, 7);
    dir.write("big.log", text);
    fs::create_directories(dir / "ours");
    fs::create_directories(dir / "gnu");
    const auto run = run_in(dir.path(), {"split", "--lines", "100000", "--out-dir", "ours", "big.log"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // With -d and -a 3, GNU split names its parts x000, x001 and so on, starting at zero.
    ASSERT_EQ(test::run_tool({"split", "-l", "100000", "-a", "3", "-d", (dir / "big.log").string(),
                              (dir / "gnu/x").string()})
                  .exit_code,
              0);
    const auto gnu = folder_files(dir / "gnu");
    const auto ours = folder_files(dir / "ours");
    // Equal counts, together with the lookup of each name below, rule out surplus parts on our
    // side.
    ASSERT_EQ(ours.size(), gnu.size());
    std::size_t n = 0;
    // The map iterates in name order, which is also numeric order because the suffixes have a
    // fixed width. So x000 is compared with big.part001.log, x001 with big.part002.log.
    for (const auto& [name, bytes] : gnu) {
        const std::string mine = part_name(++n, ".log");
        ASSERT_TRUE(ours.contains(mine)) << mine;
        EXPECT_EQ(ours.at(mine), bytes) << mine;
    }
}

// Parts by size, each compression read back by its own tool: joined they give the input byte for
// byte, every part but the last reaches the size and ends at a break, and no part goes further
// than the first break from the size on.
TEST(SplitCommand, CompressedSizePartsJoinToTheInput) {
    struct Kind {
        const char* flag;
        const char* ext;
        // The command that unpacks to standard output; the part's path is appended as its last
        // argument.
        std::vector<std::string> reader;
    };
    const std::vector<Kind> kinds = {{"--gz", ".gz", {"gzip", "-dc"}},
                                     {"--zst", ".zst", {"zstd", "-dcq"}},
                                     {"--xz", ".xz", {"xz", "-dc"}},
                                     {"--bz2", ".bz2", {"bzip2", "-dc"}}};
    const std::string text = random_lines(6u << 20, 11);
    // The same amount as the "2MB" passed below: the checks hold only if the program counts a
    // megabyte as 1024 * 1024 bytes.
    const std::uint64_t size = 2u << 20;
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.flag);
        // Leaves out just this compression when its tool is absent; GTEST_SKIP would end the whole
        // test and drop the remaining kinds.
        if (!test::tool_available(kind.reader.front())) continue;
        ScratchDir dir("split-compressed");
        dir.write("big.log", text);
        const auto run = run_in(dir.path(), {"split", "--size", "2MB", kind.flag, "big.log"});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        std::string joined;
        std::string listing;
        // Walks the numbers from 1 to the first missing name. If there were a gap, the parts after
        // it would be absent from listing and the comparison with the printed output would fail.
        for (std::size_t n = 1; fs::exists(dir / part_name(n, std::string(".log") + kind.ext)); ++n) {
            const std::string name = part_name(n, std::string(".log") + kind.ext);
            listing += name + "\n";
            std::vector<std::string> argv = kind.reader;
            argv.push_back((dir / name).string());
            const auto plain = test::run_tool(argv);
            ASSERT_EQ(plain.exit_code, 0) << name;
            // Must stop the test here, because back() on an empty string is undefined.
            ASSERT_FALSE(plain.out.empty());
            EXPECT_EQ(plain.out.back(), '\n');
            // Offset in the original text at which this part begins.
            const std::size_t at = joined.size();
            joined += plain.out;
            // Only a part that is followed by more text has to reach the size; the last one holds
            // whatever is left.
            if (joined.size() < text.size()) {
                EXPECT_GE(plain.out.size(), size) << name;
                // The size applies to unpacked bytes. Index at + size - 1 is the last byte needed
                // to reach it: for size 10 at offset 0 the search starts at index 9. If that byte
                // is itself a break, the part has exactly the requested size.
                EXPECT_EQ(text.find('\n', at + size - 1) + 1, joined.size()) << name;
            }
        }
        EXPECT_EQ(run.out, listing);
        // A plain boolean check, so a mismatch doesn't print two texts of several megabytes.
        EXPECT_TRUE(joined == text);
    }
}

// The parts of a compressed input hold its unpacked lines, so they are named from the name
// without the compression's extension; they are compressed only when asked to be.
TEST(SplitCommand, PartsOfACompressedInputAreNamedForTheUnpackedText) {
    if (!test::tool_available("gzip")) GTEST_SKIP() << "gzip is not installed";
    struct Case {
        const char* label;
        std::string input;
        std::vector<std::string> flags;
        std::vector<std::string> parts;
    };
    // The last case holds plain text under a .gz name. The content decides, so nothing is stripped
    // and .gz is treated as an ordinary extension, with the number placed before it.
    const std::vector<Case> cases = {
        {"plain parts", "dpkg.log.gz", {}, {"dpkg.part001.log", "dpkg.part002.log"}},
        {"gzip parts", "dpkg.log.gz", {"--gz"}, {"dpkg.part001.log.gz", "dpkg.part002.log.gz"}},
        {"no extension left", "README.gz", {}, {"README.part001", "README.part002"}},
        {"a name that only claims gzip is split as it is", "fake.log.gz", {}, {"fake.log.part001.gz", "fake.log.part002.gz"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir("split-unpacked-names");
        const fs::path plain = dir.write("plain.txt", "a\nb\n");
        if (c.input.starts_with("fake")) {
            dir.write(c.input, "a\nb\n");
        } else {
            // With -c the packed bytes go to standard output, so they can be stored under the name
            // the case asks for.
            const auto packed = test::run_tool({"gzip", "-c", plain.string()});
            ASSERT_EQ(packed.exit_code, 0);
            dir.write(c.input, packed.out);
        }
        fs::remove(plain);
        std::vector<std::string> args{"split", "--lines", "1", "--out-dir", "p", c.input};
        // The flags come after the file name, so the run also requires that options are accepted
        // behind the operand.
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        fs::create_directories(dir / "p");
        const auto run = run_in(dir.path(), args);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        std::string listing;
        for (const auto& part : c.parts) listing += "p/" + part + "\n";
        EXPECT_EQ(run.out, listing);
        const std::vector<std::string> lines{"a\n", "b\n"};
        for (std::size_t i = 0; i < c.parts.size(); ++i) {
            const fs::path part = dir / "p" / c.parts[i];
            if (c.flags.empty()) {
                EXPECT_EQ(read_file(part), lines[i]) << c.parts[i];
            } else {
                const auto unpacked = test::run_tool({"gzip", "-dc", part.string()});
                EXPECT_EQ(unpacked.out, lines[i]) << c.parts[i];
            }
        }
    }
}

// The flags field uses r for regex, c for case-sensitive and w for whole word; a 1 in the next
// field inverts the match. The pattern comes last and keeps its own bars, as in ERROR|FATAL. The
// CR after info must not become part of the pattern. The entry with too few fields and the
// indented one must be skipped, while the repeated name is listed twice.
const char* const kState =
    "# Quorvel session state\n"
    "recent=/tmp/x.log\n"
    "saved=errors|rc|0|0|ERROR|FATAL\n"
    "saved=quiet||1||info\r\n"
    "saved=errors|w|0||second\n"
    "saved=broken|r|0\n"
    " saved=indented||0||x\n"
    "saved=dotted|rd|0||a.b\n";

const char* const kSavedLog = "ERROR one\nINFO two\nFATAL three\nerror four\ninfo five\n";

// Gives each test its own scratch home with a state file, two settings files and a log. GoogleTest
// builds a new fixture object for every test, so changes in one don't reach another.
class SavedSearches : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir_ / "home/.config/Pendrasolve");
        dir_.write("home/.config/Pendrasolve/state.txt", kState);
        dir_.write("exported.settings", "saved=exported||0||five\n");
        dir_.write("empty.settings", "recent=/tmp/y\n");
        dir_.write("app.log", kSavedLog);
    }
    // The state file found through HOME, with no other location set.
    test::ChildRun run(const std::vector<std::string>& args) {
        // LC_ALL is listed again because this environment takes the place of the default in
        // run_in, and the missing-file message is compared literally.
        return run_in(dir_.path(), args,
                      {{"LC_ALL", "C"}, {"HOME", (dir_ / "home").string()}, {"XDG_CONFIG_HOME", std::nullopt},
                       {"APPDATA", std::nullopt}, {"QUORVEL_NO_STATE", std::nullopt}});
    }
    ScratchDir dir_{"saved-searches"};
};

// One command line with its exact standard output, standard error and exit code.
struct SavedCase {
    const char* label;
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int code;
};

TEST_F(SavedSearches, CommandLines) {
    // Listing exits with 1 when there are no saved searches and with 2 on an error. An overridden
    // --settings is not opened, so the missing first file does no harm. For a repeated name the
    // first entry is used; the second "errors" would match nothing in the log. With --json the
    // error moves to standard output and standard error stays empty. A second --saved, or
    // --settings without --saved, is refused as an unknown option.
    const std::vector<SavedCase> cases = {
        {"list", {"saved"},
         "errors\tERROR|FATAL  (rc)\nquiet\tinfo  (lines without)\nerrors\tsecond  (w)\ndotted\ta.b  (rd)\n", "", 0},
        {"list json", {"--saved", "--json"},
         "{\"case_sensitive\":true,\"invert\":false,\"name\":\"errors\",\"pattern\":\"ERROR|FATAL\",\"regex\":true,"
         "\"whole_word\":false}\n"
         "{\"case_sensitive\":false,\"invert\":true,\"name\":\"quiet\",\"pattern\":\"info\",\"regex\":false,"
         "\"whole_word\":false}\n"
         "{\"case_sensitive\":false,\"invert\":false,\"name\":\"errors\",\"pattern\":\"second\",\"regex\":false,"
         "\"whole_word\":true}\n"
         "{\"case_sensitive\":false,\"invert\":false,\"name\":\"dotted\",\"pattern\":\"a.b\",\"regex\":true,"
         "\"whole_word\":false}\n",
         "", 0},
        {"settings file, the last one wins", {"saved", "--settings", "nothing.here", "--settings", "exported.settings"},
         "exported\tfive\n", "", 0},
        {"no saved searches", {"saved", "--settings", "empty.settings"}, "", "", 1},
        {"no saved searches in json", {"saved", "--json", "--settings", "empty.settings"}, "", "", 1},
        {"missing settings file", {"saved", "--settings", "nothing.here"}, "",
         "quorvel saved: nothing.here: No such file or directory (os error 2)\n", 2},
        {"settings without a value", {"saved", "--settings"}, "", "quorvel saved: --settings needs a value\n", 2},
        {"unknown option", {"saved", "-x"}, "", "quorvel saved: unknown option -x\n", 2},
        {"first of a name, regex and case-sensitive", {"count", "--saved", "errors", "app.log"}, "2\n", "", 0},
        {"inverted and caseless", {"filter", "--saved", "quiet", "app.log"}, "ERROR one\nFATAL three\nerror four\n", "", 0},
        {"a pattern of its own must match too", {"filter", "--saved", "errors", "three", "app.log"}, "FATAL three\n", "",
         0},
        {"grep takes it too", {"grep", "--saved", "errors", "app.log"}, "app.log:1:ERROR one\napp.log:3:FATAL three\n", "", 0},
        {"settings taken out with --saved", {"filter", "--settings", "exported.settings", "--saved", "exported", "app.log"},
         "info five\n", "", 0},
        {"--saved last", {"filter", "app.log", "--saved"}, "", "quorvel filter: --saved needs a NAME\n", 2},
        {"no such name", {"filter", "--saved", "nope", "app.log"}, "",
         "quorvel filter: no saved search named \u201cnope\u201d\n", 2},
        {"no such name as json", {"count", "--json", "--saved", "nope", "app.log"},
         "{\"error\":\"no saved search named \u201cnope\u201d\"}\n", "", 2},
        {"a second --saved is an option", {"count", "--saved", "errors", "--saved", "quiet", "app.log"}, "",
         "quorvel count: unknown option --saved\n", 2},
        {"levels does not expand", {"levels", "--saved", "x", "ERROR", "app.log"}, "",
         "quorvel levels: unknown option --saved\n", 2},
        {"--settings alone is an option", {"filter", "--settings", "s.txt", "ERROR", "app.log"}, "",
         "quorvel filter: unknown option --settings\n", 2},
    };
    for (const SavedCase& c : cases) {
        SCOPED_TRACE(c.label);
        const auto r = run(c.args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.exit_code, c.code);
    }
}

// Every location holds a search with its own name, so the output tells which file was read. The
// order is APPDATA, then XDG_CONFIG_HOME, then HOME.
TEST_F(SavedSearches, StateFileLocations) {
    fs::create_directories(dir_ / "appdata/Pendrasolve");
    fs::create_directories(dir_ / "xdg/Pendrasolve");
    dir_.write("appdata/Pendrasolve/state.txt", "saved=from-appdata||0||x\n");
    dir_.write("xdg/Pendrasolve/state.txt", "saved=from-xdg||0||x\n");
    const std::string home = (dir_ / "home").string();
    const std::string appdata = (dir_ / "appdata").string();
    const std::string xdg = (dir_ / "xdg").string();
    const auto saved = [&](const test::EnvironmentChanges& env) { return run_in(dir_.path(), {"saved"}, env); };
    EXPECT_EQ(saved({{"HOME", home}, {"APPDATA", appdata}, {"XDG_CONFIG_HOME", xdg}, {"QUORVEL_NO_STATE", std::nullopt}}).out,
              "from-appdata\tx\n");
    // Only APPDATA is removed here, which lets the next location take over although HOME still has
    // a usable state file.
    EXPECT_EQ(saved({{"HOME", home}, {"APPDATA", std::nullopt}, {"XDG_CONFIG_HOME", xdg}, {"QUORVEL_NO_STATE", std::nullopt}})
                  .out,
              "from-xdg\tx\n");
    // Being set is enough: even an empty QUORVEL_NO_STATE switches the lookup off, although both
    // HOME and APPDATA lead to a file.
    const auto off = saved({{"HOME", home}, {"APPDATA", appdata}, {"QUORVEL_NO_STATE", ""}});
    EXPECT_EQ(off.err, "quorvel saved: no settings file (give --settings FILE)\n");
    EXPECT_EQ(off.exit_code, 2);
    // A file named with --settings is still read, since the variable only turns off the automatic
    // lookup.
    const auto given =
        run_in(dir_.path(), {"saved", "--settings", "exported.settings"}, {{"HOME", home}, {"QUORVEL_NO_STATE", ""}});
    EXPECT_EQ(given.out, "exported\tfive\n");
    EXPECT_EQ(given.exit_code, 0);
    // The byte 0xFF never occurs in valid UTF-8; the file must be refused as a whole with exit
    // code 2. Only the start of the message is fixed.
    dir_.write("bad.settings", "saved=x||0||\xff\n");
    const auto bad = run_in(dir_.path(), {"saved", "--settings", "bad.settings"}, {{"QUORVEL_NO_STATE", ""}});
    EXPECT_EQ(bad.exit_code, 2);
    EXPECT_TRUE(bad.err.starts_with("quorvel saved: bad.settings: ")) << bad.err;
}

// Portable mode: a folder named Pendrasolve-data beside the program holds the state file, ahead of
// every environment variable but QUORVEL_NO_STATE; a file of that name does not count.
TEST(StateFilePath, PortableFolderBesideTheProgram) {
    ScratchDir dir("state-portable");
    // The lookup gets its inputs from this struct, so the test needs no changes to the variables
    // of its own process.
    StateEnvironment env;
    env.executable = dir / "bin/quorvel";
    env.appdata = "/a";
    env.home = "/h";
    fs::create_directories(dir / "bin");
    // Baseline without a portable folder: appdata is chosen before home.
    EXPECT_EQ(state_file_path(env), fs::path("/a/Pendrasolve/state.txt"));
    dir.write("bin/Pendrasolve-data", "a file");
    EXPECT_EQ(state_file_path(env), fs::path("/a/Pendrasolve/state.txt"));
    // The file has to go first, because create_directories can't make a folder where a regular
    // file has the name.
    fs::remove(dir / "bin/Pendrasolve-data");
    fs::create_directories(dir / "bin/Pendrasolve-data");
    EXPECT_EQ(state_file_path(env), dir / "bin/Pendrasolve-data/state.txt");
    // Set while the portable folder is still in place, to show that this switch outranks it.
    env.no_state = true;
    EXPECT_EQ(state_file_path(env), std::nullopt);
}

}  // namespace
}  // namespace quorvel
