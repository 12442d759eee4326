// The recovery journal's files: the `.pieces` text both ways, everything the reader refuses, the
// writer's ordering and stop flag, rebuilding texts over histories of edits, the typed runs, the
// process locks and the folder walks at start-up.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "file/leftovers.h"
#include "recovery/journal.h"
#include "support/scratch_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::ScratchDir;

// A failed read gives the placeholder text, so it shows up as a plain mismatch in the comparison
// that uses it.
std::string text_of(const PieceTree& tree) { return tree.read_vec(0, tree.len()).value_or("<read failed>"); }

// The check is EXPECT and not ASSERT because gtest's ASSERT macros return without a value, which a
// function with a result cannot do. After a failed open the caller goes on with an empty source,
// and the failure is already recorded.
SharedSource open_file(const fs::path& path) {
    auto opened = open_source(path, false);
    EXPECT_TRUE(opened.has_value());
    return opened ? *opened : ByteSource::empty();
}

// The journal a document's upkeep writes for `tree`.
JournalHeader header_of(const PieceTree& tree, std::string key, std::optional<fs::path> path) {
    JournalHeader h;
    h.journal_key = std::move(key);
    h.title = path ? path->filename().string() : "Untitled-1";
    h.path = std::move(path);
    // This is the length of the file underneath, not of the edited text: journal_matches_file
    // later compares it with the file on disk. A tree without a source gives 0, and a source
    // without a modification time leaves mtime unset.
    h.len = tree.source() ? tree.source()->size() : 0;
    if (tree.source() && tree.source()->modified()) h.mtime = journal_time_of(*tree.source()->modified());
    h.encoding = tree.encoding();
    // The count of added bytes bounds what the add pieces may refer to, so it has to come from the
    // same state of the tree as the pieces below.
    h.add = tree.add().len();
    for (const Piece& p : tree.pieces()) h.pieces.push_back(JournalPiece{p.offset, p.from_add, p.len});
    return h;
}

TEST(JournalText, IsWrittenByteForByte) {
    JournalHeader h;
    h.journal_key = "12-3";
    h.title = "notes.txt";
    h.path = "/home/u/notes.txt";
    h.len = 1'052'672;
    h.mtime = JournalTime{5, 7};
    h.encoding = Encoding{2, EncodingKind::Utf16Le, false};
    h.add = 17;
    // The two file pieces cover 4096 + 1048576 = 1052672 bytes, which is the whole length above.
    // The 17 added bytes therefore sit at offset 4096 with nothing deleted. The order of the list
    // is the order of the text.
    h.pieces = {{0, false, 4096}, {0, true, 17}, {4096, false, 1'048'576}};
    // The nanoseconds are padded to nine digits, so {5, 7} becomes 5.000000007. The journal key
    // appears nowhere in the text; the reader is handed it separately.
    EXPECT_EQ(journal_header_text(h),
              "quorvel-journal 1\ntitle=notes.txt\npath=/home/u/notes.txt\nlen=1052672\nmtime=5.000000007\n"
              "codec=UTF-16 LE|lf|2\nadd=17\no 0 4096\na 0 17\no 4096 1048576\n");

    // With no path and no time the two lines are left out altogether rather than written empty,
    // and the reader takes a missing line as no value.
    JournalHeader untitled;
    untitled.title = "Untitled-4";
    untitled.encoding = Encoding{0, EncodingKind::Windows1251, true};
    EXPECT_EQ(journal_header_text(untitled),
              "quorvel-journal 1\ntitle=Untitled-4\nlen=0\ncodec=Windows-1251|cr|0\nadd=0\n");
}

TEST(JournalText, RoundTripsEveryField) {
    struct Case {
        const char* name;
        JournalHeader header;
    };
    auto make = [](std::string title, std::optional<fs::path> path, std::optional<JournalTime> mtime, Encoding enc,
                   std::vector<JournalPiece> pieces) {
        JournalHeader h;
        h.journal_key = "99-1";
        h.title = std::move(title);
        h.path = std::move(path);
        h.mtime = mtime;
        h.encoding = enc;
        // A length above 32 bits shows any narrowing on the way out or back.
        h.len = 1ULL << 40;
        h.add = 123;
        h.pieces = std::move(pieces);
        return h;
    };
    // The names with line breaks check the escaping: a raw break in a title or path would end its
    // line early and turn the rest into another field. In the last case the piece ends at
    // UINT64_MAX - 1 + 1, the largest value that does not wrap.
    const Case cases[] = {
        {"untitled, no pieces", make("Untitled-2", std::nullopt, std::nullopt, Encoding{}, {})},
        {"a file with edits", make("a.log", "/var/log/a.log", JournalTime{1700000000, 123456700},
                                   Encoding{3, EncodingKind::Utf8, false}, {{0, false, 3}, {0, true, 10}, {3, false, 99}})},
        {"every encoding name", make("b", "/b", JournalTime{0, 0}, Encoding{2, EncodingKind::Utf16Be, true}, {{7, true, 1}})},
        {"latin code page", make("c", "/c", std::nullopt, Encoding{0, EncodingKind::Iso8859_1, false}, {{0, true, 5}})},
        {"line breaks, backslashes and '=' in names",
         make("we\nird\\x41=name\r", "/tmp/we\nird\\x41=na\rme", std::nullopt, Encoding{}, {{0, true, 1}})},
        {"bytes that are not UTF-8 in the path", make("\xff\xfe", "/tmp/caf\xe9/\xc3(", std::nullopt, Encoding{}, {})},
        {"huge numbers", make("h", "/h", JournalTime{UINT64_MAX, 999999999}, Encoding{}, {{UINT64_MAX - 1, false, 1}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = journal_header_text(c.header);
        // Five lines are in every journal here: the first line, title, len, codec and add. Path
        // and mtime add one each, and so does each piece. "a file with edits" thus has 5 + 1 + 1 +
        // 3 = 10. An unescaped break in a name would raise the count.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'),
                  5 + (c.header.path ? 1 : 0) + (c.header.mtime ? 1 : 0) + std::ptrdiff_t(c.header.pieces.size()));
        const auto back = read_journal("99-1", text);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->journal_key, "99-1");
        EXPECT_EQ(back->title, c.header.title);
        EXPECT_EQ(back->path, c.header.path);
        EXPECT_EQ(back->mtime, c.header.mtime);
        EXPECT_EQ(back->encoding, c.header.encoding);
        EXPECT_EQ(back->len, c.header.len);
        EXPECT_EQ(back->add, c.header.add);
        // The sizes must agree before the loop indexes both lists, so a difference stops the test
        // here.
        ASSERT_EQ(back->pieces.size(), c.header.pieces.size());
        for (std::size_t i = 0; i < back->pieces.size(); ++i) {
            EXPECT_EQ(back->pieces[i].offset, c.header.pieces[i].offset);
            EXPECT_EQ(back->pieces[i].from_add, c.header.pieces[i].from_add);
            EXPECT_EQ(back->pieces[i].len, c.header.pieces[i].len);
        }
    }
}

TEST(JournalText, ReaderAcceptsAndRefuses) {
    const std::string head = "quorvel-journal 1\n";
    struct Case {
        const char* name;
        std::string text;
        bool accepted;
    };
    // Unknown fields and surplus parts are passed over, which lets a later writer add some, while
    // a known field with a bad value refuses the whole journal. The mtime carry case has
    // 1000000000 nanoseconds, one full second, on top of the largest second count, so the sum does
    // not fit. The last text is built with its length of 10, three control bytes and seven
    // letters, because its first byte is a NUL that would end a C string.
    const Case cases[] = {
        {"the least journal", head, true},
        {"no final line break", "quorvel-journal 1\ntitle=x", true},
        {"CRLF line ends", "quorvel-journal 1\r\ntitle=x\r\no 0 4\r\n", true},
        {"an unknown field is ignored", head + "colour=blue\n", true},
        {"a piece line with four parts", head + "o 0 5 extra\n", true},
        {"a plus sign", head + "len=+12\n", true},
        {"empty text", "", false},
        {"another version", "quorvel-journal 2\n", false},
        {"a trailing space on the first line", "quorvel-journal 1 \n", false},
        {"another magic", "quorvel-journa1 1\nlen=1\n", false},
        {"a negative length", head + "len=-1\n", false},
        {"an empty length", head + "len=\n", false},
        {"an exponent", head + "len=1e3\n", false},
        {"a sign alone", head + "add=+\n", false},
        {"two signs", head + "add=++1\n", false},
        {"a length beyond 64 bits", head + "len=18446744073709551616\n", false},
        {"the largest length", head + "len=18446744073709551615\n", true},
        {"mtime without a point", head + "mtime=5\n", false},
        {"mtime nanoseconds beyond 32 bits", head + "mtime=5.4294967296\n", false},
        {"mtime carry overflows the seconds", head + "mtime=18446744073709551615.1000000000\n", false},
        {"codec names are case-sensitive", head + "codec=utf-8|lf|0\n", false},
        {"codec with two parts", head + "codec=UTF-8|lf\n", false},
        {"codec with a bad start", head + "codec=UTF-8|lf|x\n", false},
        {"codec with extra parts", head + "codec=UTF-8|lf|0|more\n", true},
        {"a piece kind that is not a or o", head + "A 0 4\n", false},
        {"a piece line with two parts", head + "o 0\n", false},
        {"two spaces between parts", head + "o  0 4\n", false},
        {"an empty line in the middle", head + "title=x\n\nadd=0\n", false},
        {"a piece beyond 64 bits", head + "a 0 99999999999999999999\n", false},
        {"binary garbage", std::string("\x00\x01\x02quorvel", 10), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_journal("1-1", c.text).has_value(), c.accepted);
    }

    const auto mtime = [&](std::string value) { return read_journal("1-1", head + "mtime=" + value + "\n")->mtime; };
    EXPECT_EQ(mtime("5.000000007"), (JournalTime{5, 7}));
    // The digits after the point are a whole count of nanoseconds, not a decimal fraction.
    // 1500000000 of them are one second and 500000000 left over, so 5 becomes 6.
    EXPECT_EQ(mtime("5.1500000000"), (JournalTime{6, 500'000'000}));
    const auto codec = read_journal("1-1", head + "codec=UTF-16 BE|cr|2\n")->encoding;
    EXPECT_EQ(codec, (Encoding{2, EncodingKind::Utf16Be, true}));
    // "crlf" is accepted as a line break name and leaves the flag off, as "lf" does.
    EXPECT_FALSE(read_journal("1-1", head + "codec=UTF-8|crlf|0\n")->encoding.cr_only);
    // A repeated field is no error; the last value stands.
    EXPECT_EQ(read_journal("1-1", head + "len=1\nlen=2\n")->len, 2u);
    // The carriage return belongs to the line end and is taken off before the value is stored, so
    // the title is "x" and not "x" with a stray CR.
    EXPECT_EQ(read_journal("1-1", "quorvel-journal 1\r\ntitle=x\r\n")->title, "x");
    const auto untitled = read_journal("1-1", head + "title=Untitled-1\n");
    EXPECT_FALSE(untitled->path.has_value());
    EXPECT_FALSE(untitled->mtime.has_value());
}

TEST(JournalNames, OnlyTheGrammarCounts) {
    EXPECT_EQ(journal_key(1234, 7), "1234-7");
    EXPECT_TRUE(is_journal_key("1234-7"));
    // One dotted number after the process id is part of the grammar: clean_recovery_folder gives
    // such names to journals it sets aside. A second dot or a second dash makes the name foreign,
    // and the folder walks leave foreign names alone.
    EXPECT_TRUE(is_journal_key("1234.99-7"));
    EXPECT_FALSE(is_journal_key("project-7"));
    EXPECT_FALSE(is_journal_key("1234-"));
    EXPECT_FALSE(is_journal_key("1234-7-8"));
    EXPECT_FALSE(is_journal_key("1.2.3-7"));
    // The owner is everything before the dash, dotted number included, so a journal that was set
    // aside no longer counts as one of plain 1234.
    EXPECT_EQ(journal_owner("1234.5-7"), "1234.5");
    // A file time of 0 means that none is known, and it must not turn into a real date.
    EXPECT_FALSE(journal_time_of(0).has_value());
    EXPECT_EQ(journal_time_of(file_time_from_unix(5, 700)), (JournalTime{5, 700}));
}

TEST(JournalFiles, WritesInOrderAndAppends) {
    ScratchDir dir("journal-write");
    JournalHeader h;
    h.journal_key = "77-1";
    h.title = "Untitled-1";
    h.add = 3;
    h.pieces = {{0, true, 3}};
    ASSERT_TRUE(write_journal(dir.path(), h, false, "abc", CancelFlag()));
    EXPECT_EQ(read_file(journal_add_path(dir.path(), "77-1")), "abc");
    EXPECT_EQ(read_file(journal_pieces_path(dir.path(), "77-1")), journal_header_text(h));
    // The header carries the new total, 5, while the call passes just the two new bytes. The
    // `.add` file grows from "abc" to "abcde", but the piece list is replaced as a whole.
    h.add = 5;
    h.pieces = {{0, true, 5}};
    ASSERT_TRUE(write_journal(dir.path(), h, true, "de", CancelFlag()));
    EXPECT_EQ(read_file(journal_add_path(dir.path(), "77-1")), "abcde");
    // The exact list of names also shows that the temporary file used for the piece list is gone
    // after a finished write.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"77-1.add", "77-1.pieces"}));
    for (const char* name : {"77-1.add", "77-1.pieces"}) {
        struct stat st {};
        ASSERT_EQ(::stat((dir / name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
    // Without append the file is written anew.
    ASSERT_TRUE(write_journal(dir.path(), h, false, "xy", CancelFlag()));
    // The header still claims 5 bytes though 2 were passed, and the write succeeds: keeping the
    // claim and the bytes in step is up to the caller.
    EXPECT_EQ(read_file(journal_add_path(dir.path(), "77-1")), "xy");

    ASSERT_TRUE(remove_journal_files(dir.path(), "77-1"));
    EXPECT_TRUE(dir.names().empty());
    // With neither file left there is nothing to remove, and the result says so.
    EXPECT_FALSE(remove_journal_files(dir.path(), "77-1"));
}

TEST(JournalFiles, AStopFlagKeepsThePreviousPieces) {
    ScratchDir dir("journal-stop");
    JournalHeader h;
    h.journal_key = "77-2";
    h.add = 1;
    h.pieces = {{0, true, 1}};
    // The flag can be set through a const object, so the same flag serves both stopped writes
    // below.
    const CancelFlag stop;
    stop.set();
    const auto dropped = write_journal(dir.path(), h, false, "a", stop);
    ASSERT_FALSE(dropped);
    // The message tells a write that was given up on purpose from one that failed.
    EXPECT_EQ(dropped.error().message, kJournalDropped);
    // The bytes were written first; no piece list uses them.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"77-2.add"});

    ASSERT_TRUE(write_journal(dir.path(), h, false, "a", CancelFlag()));
    const std::string before = read_file(journal_pieces_path(dir.path(), "77-2"));
    h.add = 2;
    // The stop is heeded after the `.add` bytes are written and before the piece list is replaced.
    // The old list still claims 1 byte, and an `.add` file longer than its claim stays readable,
    // so the earlier journal remains usable.
    EXPECT_FALSE(write_journal(dir.path(), h, true, "b", stop));
    EXPECT_EQ(read_file(journal_pieces_path(dir.path(), "77-2")), before);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"77-2.add", "77-2.pieces"}));
}

TEST(JournalFiles, AFailedWriteReportsTheError) {
    ScratchDir dir("journal-fail");
    JournalHeader h;
    h.journal_key = "77-3";
    EXPECT_FALSE(write_journal(dir / "missing-folder", h, false, "a", CancelFlag()));
    // A folder in the way of the temporary file: the `.add` bytes are written, nothing else stays.
    fs::create_directory(dir / "77-3.pieces.tmp");
    // The entry inside keeps the folder from being removed as an empty one, so the writer cannot
    // clear the name for its temporary file.
    fs::create_directory(dir / "77-3.pieces.tmp" / "x");
    EXPECT_FALSE(write_journal(dir.path(), h, false, "a", CancelFlag()));
    EXPECT_FALSE(fs::exists(dir / "77-3.pieces"));
}

// Histories of edits over a file: after each, the journal written from the tree rebuilds exactly
// the same text over the file opened again, also when it is written in appended steps.
TEST(JournalRebuild, GivesBackTheTextOfEveryHistory) {
    // The range is half open and counts in the text as the edits before it left it, not in the
    // file. In the first case the inserts at 0, 1 and 2 build "NEW " in front of "first line".
    struct Edit {
        std::uint64_t start, end;
        std::string bytes;
    };
    struct Case {
        const char* name;
        std::string file;
        std::vector<Edit> edits;
    };
    // A large file with a break every 80 bytes gives the scattered edits long untouched stretches
    // between them, so the journal has to mix file pieces and add pieces.
    std::string big(300'000, 'x');
    for (std::size_t i = 0; i < big.size(); i += 80) big[i] = '\n';
    const Case cases[] = {
        {"typing at the start", "first line\nsecond line\n", {{0, 0, "N"}, {1, 1, "E"}, {2, 2, "W "}}},
        {"typing at the end", "abc", {{3, 3, "def"}, {6, 6, "\n"}}},
        {"deleting the whole file", "abcdef", {{0, 6, ""}}},
        {"replacing in the middle and undoing by retyping", "0123456789", {{3, 6, "---"}, {3, 6, "345"}}},
        {"many scattered edits", big,
         {{10, 10, "a"}, {5000, 5100, ""}, {299'000, 299'000, "tail"}, {0, 1, "\t"}, {150'000, 150'004, "mid\n"}}},
        {"an empty file typed into", "", {{0, 0, "hello"}, {5, 5, " world"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir("journal-rebuild");
        const fs::path file = dir.write("doc.txt", c.file);
        PieceTree tree = PieceTree::open(open_file(file), LineIndex::from_blocks(c.file.size(), {0}), Encoding{});
        // A plain string gets the same edits and is the yardstick. The rebuilt text is compared
        // with it and not with the tree, so a mistake in the tree itself cannot hide.
        std::string model = c.file;
        // This counts the added bytes already on disk. Each step passes only those after it, and
        // it moves on once the write has succeeded; moved earlier or later, the `.add` file would
        // miss or repeat bytes and every later offset would be off.
        std::uint64_t journaled = 0;
        for (std::size_t i = 0; i < c.edits.size(); ++i) {
            const Edit& e = c.edits[i];
            tree.replace(e.start, e.end, e.bytes);
            model.replace(e.start, e.end - e.start, e.bytes);
            const std::string added = tree.add().copy_from(journaled);
            // The first step writes the `.add` file anew and the later ones append to it.
            ASSERT_TRUE(write_journal(dir.path(), header_of(tree, "5-1", file), i > 0, added, CancelFlag()));
            journaled = tree.add().len();

            const auto text = read_file(journal_pieces_path(dir.path(), "5-1"));
            const auto journal = read_journal("5-1", text);
            ASSERT_TRUE(journal.has_value());
            // The edits live in the tree alone, so the file on disk still has the length and time
            // recorded in the journal.
            EXPECT_TRUE(journal_matches_file(*journal));
            // The file is opened afresh, as after a restart, so the rebuild gets nothing from the
            // tree that was edited.
            const auto rebuilt = journal_rebuild_text(dir.path(), *journal, open_file(file));
            ASSERT_TRUE(rebuilt.has_value()) << "after edit " << i;
            EXPECT_EQ(text_of(*rebuilt), model) << "after edit " << i;
        }
    }
}

TEST(JournalRebuild, RefusesWhatDoesNotFit) {
    ScratchDir dir("journal-damaged");
    const fs::path file = dir.write("doc.txt", "0123456789");
    JournalHeader h;
    h.journal_key = "5-2";
    h.path = file;
    h.len = 10;
    h.add = 4;
    dir.write("5-2.add", "NEW and more");
    struct Case {
        const char* name;
        std::vector<JournalPiece> pieces;
        std::uint64_t add;
        std::optional<std::string> text;  // none: refused
    };
    // The `.add` file holds 12 bytes and the document 10. A claim of 100 is refused even though
    // its piece would fit. The file piece {5, 6} ends at 11, one past the end. UINT64_MAX + 2
    // wraps round to 1, which a bare check of the end against the length would let through, so the
    // sum itself must be checked.
    const Case cases[] = {
        {"an add file longer than its journal uses", {{0, true, 4}, {0, false, 10}}, 4, "NEW 0123456789"},
        {"no pieces", {}, 4, ""},
        {"an add piece past the used bytes", {{0, true, 5}}, 4, std::nullopt},
        {"an add file shorter than the journal", {{0, true, 4}}, 100, std::nullopt},
        {"a file piece past the file's end", {{5, false, 6}}, 4, std::nullopt},
        {"a piece of length 0", {{0, false, 0}}, 4, std::nullopt},
        {"an offset that overflows", {{UINT64_MAX, false, 2}}, 4, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.pieces = c.pieces;
        h.add = c.add;
        const auto rebuilt = journal_rebuild_text(dir.path(), h, open_file(file));
        // Both sides must agree on refusal first; that also makes it valid to look into the
        // rebuilt tree below.
        ASSERT_EQ(rebuilt.has_value(), c.text.has_value());
        if (c.text) {
            EXPECT_EQ(text_of(*rebuilt), *c.text);
        }
    }
    h.journal_key = "5-missing";
    // An empty piece list is fine on its own, as the table shows, so the refusal here comes from
    // the missing `.add` file, of which the header still claims 4 bytes.
    h.pieces = {};
    EXPECT_FALSE(journal_rebuild_text(dir.path(), h, open_file(file)).has_value());
}

// A damaged header never makes the reader take more than journaling ever writes, nor more
// than the `.add` bytes the journal claims; an `.add` file of another user is not its own.
TEST(JournalRebuild, ReadsOnlyTheClaimedBytesOfAnAddFileOfThisUser) {
    ScratchDir dir("journal-claims");
    // Growing a short file this way leaves a hole that reads as zeros. On file systems with sparse
    // files it takes up almost no disk space, so files of the limit's size and of 1 GiB are cheap
    // to make.
    const auto sparse = [&](const std::string& name, std::uint64_t size, const std::string& head) {
        const fs::path p = dir.write(name, head);
        fs::resize_file(p, size);
        return p;
    };
    struct Case {
        const char* name;
        std::string key;
        std::uint64_t add;
        bool rebuilt;
    };
    // The file is longer than the claim of limit + 1 made for it below, so it is refused for the
    // claim and not for being too short.
    sparse("6-1.add", kJournalAddLimit + 4096, "NEW ");
    sparse("6-2.add", kJournalAddLimit, "NEW ");
    dir.write("6-3.add", "NEW ");
    // Giving a file to another user needs root or the matching capability; without it the test
    // stops here.
    ASSERT_EQ(::chown((dir / "6-3.add").c_str(), 4242, 4242), 0);
    dir.write("6-4.target", "NEW ");
    // The target has the right bytes and the right owner, so being a link is the one thing left to
    // refuse.
    fs::create_symlink(dir / "6-4.target", dir / "6-4.add");
    // A plain open of a FIFO for reading waits until someone opens it for writing, and nobody does
    // here. A reader that did not guard against that would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((dir / "6-5.add").c_str(), 0600), 0);
    const Case cases[] = {
        {"a claim beyond the journaling limit", "6-1", kJournalAddLimit + 1, false},
        {"a claim of exactly the limit", "6-2", kJournalAddLimit, true},
        {"an add file of another user", "6-3", 4, false},
        {"an add file that is a link", "6-4", 4, false},
        {"an add file that is a FIFO", "6-5", 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JournalHeader h;
        h.journal_key = c.key;
        h.add = c.add;
        h.pieces = {{0, true, 4}};
        const auto rebuilt = journal_rebuild_text(dir.path(), h, ByteSource::empty());
        ASSERT_EQ(rebuilt.has_value(), c.rebuilt);
        if (c.rebuilt) {
            EXPECT_EQ(text_of(*rebuilt), "NEW ");
        }
        // The typed text is read from the same `.add` file, so it has to refuse in the same cases
        // as the rebuild.
        EXPECT_EQ(journal_typed_text(dir.path(), h).has_value(), c.rebuilt);
    }

    // A journal that claims a few bytes of a huge `.add` file reads those bytes only.
    sparse("6-6.add", std::uint64_t(1) << 30, "NEW ");
    JournalHeader h;
    h.journal_key = "6-6";
    h.add = 4;
    h.pieces = {{0, true, 4}};
    // ru_maxrss is the highest memory use of the process so far, in KiB on Linux. It does not fall
    // when memory is freed, so even a short-lived read of the whole file would show in the
    // difference.
    struct rusage before {};
    ::getrusage(RUSAGE_SELF, &before);
    const auto rebuilt = journal_rebuild_text(dir.path(), h, ByteSource::empty());
    const auto typed = journal_typed_text(dir.path(), h);
    struct rusage after {};
    ::getrusage(RUSAGE_SELF, &after);
    ASSERT_TRUE(rebuilt.has_value());
    EXPECT_EQ(text_of(*rebuilt), "NEW ");
    // The run does not end in a line break, so one is added; the rebuilt text above stays exactly
    // as it was.
    EXPECT_EQ(typed, "NEW \n");
    // The bound is 256 MiB, a quarter of the 1 GiB file, so reading the file whole even once would
    // go past it.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256 * 1024) << "KiB more at the peak";
}

TEST(JournalFiles, AnAddFilePlantedByAnotherUserIsNeverWrittenTo) {
    ScratchDir dir("journal-planted");
    JournalHeader h;
    h.journal_key = "88-1";
    h.add = 6;
    h.pieces = {{0, true, 6}};
    const fs::path planted = dir.write("88-1.add", "theirs");
    ASSERT_EQ(::chown(planted.c_str(), 4242, 4242), 0);
    // Both ways of writing are refused: starting anew would truncate their file, and appending
    // would extend it. In either case the user's text would end up in a file that another user
    // owns.
    EXPECT_FALSE(write_journal(dir.path(), h, false, "secret", CancelFlag()));
    EXPECT_FALSE(write_journal(dir.path(), h, true, "secret", CancelFlag()));
    EXPECT_EQ(read_file(planted), "theirs") << "the typed text never reaches their file";
    EXPECT_FALSE(fs::exists(journal_pieces_path(dir.path(), "88-1")));

    // A piece-list temporary file planted under the name is replaced, not written into.
    h.journal_key = "88-2";
    const fs::path temp = dir.write("88-2.pieces.tmp", "theirs");
    ASSERT_EQ(::chown(temp.c_str(), 4242, 4242), 0);
    ASSERT_TRUE(write_journal(dir.path(), h, false, "secret", CancelFlag()));
    struct stat st {};
    ASSERT_EQ(::stat(journal_pieces_path(dir.path(), "88-2").c_str(), &st), 0);
    // Renaming keeps a file's owner. Had the writer filled the planted temporary file and renamed
    // it, the piece list would belong to 4242, so this shows that a new file was made.
    EXPECT_EQ(st.st_uid, ::getuid());
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(read_file(journal_add_path(dir.path(), "88-2")), "secret");
    // An append needs the journal's own file: one that went missing is not made again short.
    ASSERT_TRUE(remove_journal_files(dir.path(), "88-2"));
    // A new file would hold "more" at offset 0, while the pieces count on the 6 bytes written
    // before it. Refusing leaves it to the caller to write the journal anew.
    EXPECT_FALSE(write_journal(dir.path(), h, true, "more", CancelFlag()));
    EXPECT_FALSE(fs::exists(journal_add_path(dir.path(), "88-2")));
}

TEST(JournalFiles, APieceListThatCannotGoKeepsItsAddFile) {
    ScratchDir dir("journal-remove");
    dir.write("9-1.add", "abc");
    fs::create_directories(dir / "9-1.pieces" / "inside");  // cannot be unlinked
    // The piece list has to go first. If the bytes went first and the list then stayed, the folder
    // would hold a journal that cannot be rebuilt.
    EXPECT_FALSE(remove_journal_files(dir.path(), "9-1"));
    EXPECT_TRUE(fs::exists(dir / "9-1.add")) << "never a piece list without its bytes";
    // A journal whose piece list is gone already loses its bytes too.
    dir.write("9-2.add", "abc");
    EXPECT_TRUE(remove_journal_files(dir.path(), "9-2"));
    EXPECT_FALSE(fs::exists(dir / "9-2.add"));
}

TEST(JournalRebuild, FitsOnlyTheUnchangedFile) {
    ScratchDir dir("journal-fit");
    const fs::path file = dir.write("doc.txt", "first line\nsecond line\n");
    // The 23 bytes are 11 for "first line" and 12 for "second line", each with its break. The
    // insert below makes the text 27 bytes long, but the journal records the 23 of the file.
    PieceTree tree = PieceTree::open(open_file(file), LineIndex::from_blocks(23, {0}), Encoding{});
    tree.replace(0, 0, "NEW ");
    const JournalHeader h = header_of(tree, "5-3", file);
    ASSERT_TRUE(h.mtime.has_value());
    EXPECT_TRUE(journal_matches_file(h));

    JournalHeader other_length = h;
    other_length.len = 22;
    EXPECT_FALSE(journal_matches_file(other_length));
    JournalHeader other_time = h;
    // The remainder keeps the nanoseconds below one second: 999999950 + 100 becomes 50, which is
    // still a different time.
    other_time.mtime->nanoseconds = (other_time.mtime->nanoseconds + 100) % 1'000'000'000;
    EXPECT_FALSE(journal_matches_file(other_time));
    JournalHeader no_time = h;
    // A journal without a time is judged by the length alone.
    no_time.mtime.reset();
    EXPECT_TRUE(journal_matches_file(no_time));
    JournalHeader gone = h;
    gone.path = dir / "gone.txt";
    EXPECT_FALSE(journal_matches_file(gone));
    JournalHeader untitled = h;
    // Without a path there is no file to compare with, so the length and time still in the header
    // do not matter.
    untitled.path.reset();
    EXPECT_TRUE(journal_matches_file(untitled));

    // Touched after the crash: same length, another time.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 0}};
    // UTIME_OMIT leaves the access time as it is; only the modification time is set, to 12345
    // seconds.
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    EXPECT_FALSE(journal_matches_file(h));
}

TEST(JournalTypedText, KeepsEachRunOnALineOfItsOwn) {
    ScratchDir dir("journal-typed");
    dir.write("5-4.add", "abcdef\n");
    JournalHeader h;
    h.journal_key = "5-4";
    h.add = 7;
    // File pieces are skipped. The first add piece is "abc", which gets a break of its own; the
    // second is "def" with a break already at its end, so none is added.
    h.pieces = {{0, false, 10}, {0, true, 3}, {4, false, 2}, {3, true, 4}};
    EXPECT_EQ(journal_typed_text(dir.path(), h), "abc\ndef\n");

    // The length is given because the text is full of NUL bytes, which would otherwise end it
    // after the first letter.
    dir.write("5-5.add", std::string("a\0b\0\n\0", 6));
    h.journal_key = "5-5";
    h.add = 6;
    h.encoding = Encoding{0, EncodingKind::Utf16Le, false};
    h.pieces = {{0, true, 2}, {2, true, 4}};
    // In UTF-16 LE the added break is two bytes. The first run of 2 bytes grows to 4, and the
    // second, 4 bytes long, already ends in a break, so the result has 8. A single byte would
    // shift all that follows by half a unit.
    EXPECT_EQ(journal_typed_text(dir.path(), h), std::string("a\0\n\0b\0\n\0", 8));

    // 4 + 3 = 7 is past the 6 bytes in use, so the call gives nothing at all rather than a
    // shortened text.
    h.pieces = {{4, true, 3}};
    EXPECT_FALSE(journal_typed_text(dir.path(), h).has_value());
    h.pieces = {{0, false, 5}};
    // Nothing typed gives an empty text, which is different from no value, the sign of a journal
    // that cannot be read.
    EXPECT_EQ(journal_typed_text(dir.path(), h), "");
    h.journal_key = "5-missing";
    EXPECT_FALSE(journal_typed_text(dir.path(), h).has_value());
}

TEST(JournalLocks, TellRunningOwnersFromEndedOnes) {
    ScratchDir dir("journal-locks");
    auto held = take_process_lock(dir.path(), 4242);
    ASSERT_TRUE(held.has_value());
    // The process that holds the lock asks here, so the lock must conflict within one process as
    // well. Classic fcntl record locks would not: the holder would see its own lock as free.
    EXPECT_FALSE(process_lock_is_free(dir.path(), "4242"));
    EXPECT_TRUE(process_lock_is_free(dir.path(), "4343"));  // no lock file at all
    dir.write("4444.lock", "");
    EXPECT_TRUE(process_lock_is_free(dir.path(), "4444"));  // a lock file nobody holds
    held.reset();
    // Letting go frees the lock but leaves the file in place, and the stat below still finds it.
    EXPECT_TRUE(process_lock_is_free(dir.path(), "4242"));
    // A lock file that cannot be opened counts as held.
    fs::create_directory(dir / "4545.lock");
    // Doubt counts as a running owner, so journals that may still be in use are left alone.
    EXPECT_FALSE(process_lock_is_free(dir.path(), "4545"));
    struct stat st {};
    ASSERT_EQ(::stat((dir / "4242.lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The writer's owner stamp rides in the piece list as one more field, which earlier readers pass
// over; a value that is not a stamp reads as none.
TEST(JournalText, CarriesTheOwnerStamp) {
    JournalHeader h;
    h.journal_key = "5-1";
    h.title = "t";
    h.owner_stamp = "5-1700000000123456789." + this_machine_tag();
    const std::string text = journal_header_text(h);
    // The stamp stands between codec and add.
    EXPECT_NE(text.find("\nowner=" + *h.owner_stamp + "\nadd=0\n"), std::string::npos) << text;
    EXPECT_EQ(read_journal("5-1", text)->owner_stamp, h.owner_stamp);
    const std::string head = "quorvel-journal 1\ntitle=t\nlen=0\ncodec=UTF-8|lf|0\nadd=0\n";
    EXPECT_FALSE(read_journal("5-1", head)->owner_stamp.has_value());
    // The bad stamp is dropped but the journal is still read: a damaged stamp must not cost the
    // user the text.
    EXPECT_FALSE(read_journal("5-1", head + "owner=../../etc\n")->owner_stamp.has_value());
}

// When a journal's lock file is gone, its owner stamp tells whether its writer may still run: the
// lock file of a killed window in another pid namespace stays with its journals, but one deleted
// by hand, or by a clean exit of an earlier version with the same pid, must not make a running
// window's journals look abandoned.
TEST(JournalLocks, WithoutALockFileTheOwnerStampTells) {
    ScratchDir dir("journal-stamps");
    const MachineIdentity here = this_machine_identity();
    // A process id from another pid namespace says nothing here, so a writer there cannot be
    // looked up and has to count as possibly running. After another boot of the same machine, it
    // has surely ended.
    MachineIdentity elsewhere = here;
    elsewhere.pid_namespace += 1;
    MachineIdentity earlier = here;
    earlier.boot = "an-earlier-boot";
    const std::string own_stamp = owner_stamp(42);
    const std::string pid = std::to_string(::getpid());
    const struct {
        const char* name;
        std::string owner;
        std::optional<std::string> stamp;
        bool may_run;
    } cases[] = {
        {"no stamp (an earlier version's journal)", "77", std::nullopt, false},
        {"this very process", pid, own_stamp, true},
        {"this very process under an owner of its own", pid + ".42", own_stamp, true},
        {"another namespace", "77", "77-5." + machine_tag_of(elsewhere), true},
        {"the same under the owner it has", "77.5", "77-5." + machine_tag_of(elsewhere), true},
        {"another machine", "77", "77-5.0123456789ab_01234567_1", true},
        {"an earlier boot of this machine", "77", "77-5." + machine_tag_of(earlier), false},
        {"an earlier process of this pid here", pid, pid + "-5." + this_machine_tag(), false},
        // Set aside by a later process that took its free lock: the stamp is of a writer that ended.
        {"set aside under another owner", "77.999", "77-5." + machine_tag_of(elsewhere), false},
    };
    // The folder has no lock file yet, so the stamp alone decides. It counts only if the owner is
    // the stamp's process id, alone or with the stamp's own number: "77-5" speaks for "77" and
    // "77.5" but not for "77.999".
    for (const auto& c : cases)
        EXPECT_EQ(journal_owner_may_run(dir.path(), c.owner, c.stamp, own_stamp), c.may_run) << c.name;
    // A lock file, when there is one, decides.
    auto held = take_process_lock(dir.path(), "77");
    ASSERT_TRUE(held.has_value());
    EXPECT_TRUE(journal_owner_may_run(dir.path(), "77", std::nullopt, own_stamp));
    held.reset();
    // The same owner and stamp gave true in the table. The difference is the lock file, which is
    // still there after the release and is free, and that outweighs the stamp.
    EXPECT_FALSE(journal_owner_may_run(dir.path(), "77", "77-5." + machine_tag_of(elsewhere), own_stamp));
}

// The lock is taken on the file under the name, whoever made it; removing it removes only that
// file, never one another process made under the name since.
TEST(JournalLocks, TakenAndRemovedOnlyAsTheFileUnderTheName) {
    ScratchDir dir("journal-lock-file");
    bool made = false;
    auto first = take_process_lock(dir.path(), "12", &made);
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(made);
    EXPECT_FALSE(take_process_lock(dir.path(), "12").has_value()) << "a held lock taken twice";
    fs::remove(dir / "12.lock");
    // The name now leads to a different file from the one the first lock is on, as when another
    // process makes the lock file again. Removal must compare the two files and not just the name.
    dir.write("12.lock", "");
    remove_process_lock(dir.path(), "12", *first);
    EXPECT_TRUE(fs::exists(dir / "12.lock")) << "a lock file this lock is not on was removed";
    first.reset();
    auto again = take_process_lock(dir.path(), "12", &made);
    ASSERT_TRUE(again.has_value());
    // The flag is still true from the first call, so false here shows that it is set in both cases
    // and not only when a file is made.
    EXPECT_FALSE(made);
    remove_process_lock(dir.path(), "12", *again);
    EXPECT_FALSE(fs::exists(dir / "12.lock"));
}

TEST(JournalFolder, StartUpRenamesFilesOfAReusedProcessId) {
    ScratchDir dir("journal-clean");
    for (const char* name : {"1234-7.add", "1234-7.pieces", "1234-8.pieces.tmp", "1234.lock", "1234-notes.txt",
                             "12345-1.add", "99-7.pieces"})
        dir.write(name, "x");
    clean_recovery_folder(dir.path(), 1234, 555);
    // Files of owner 1234 move to "1234.555", so a new process with that id can use its own keys
    // without overwriting old journals. "12345-1.add" merely begins with the same digits,
    // "1234-notes.txt" is not a journal name, and the lock file keeps its name for the running
    // process.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"1234-notes.txt", "1234.555-7.add", "1234.555-7.pieces",
                                                     "1234.555-8.pieces.tmp", "1234.lock", "12345-1.add",
                                                     "99-7.pieces"}));
}

// Taking over a lock file that was missing says nothing of the writer of journals of this pid:
// their owner stamps do. One of a writer that may still run elsewhere keeps them all in place.
TEST(JournalFolder, JournalsOfThisPidWhoseWriterMayRunElsewhereAreNotRenamed) {
    MachineIdentity elsewhere = this_machine_identity();
    elsewhere.pid_namespace += 1;
    MachineIdentity earlier = this_machine_identity();
    earlier.boot = "an-earlier-boot";
    const std::string pid = std::to_string(::getpid());
    const auto journal = [](const std::string& stamp) {
        return "quorvel-journal 1\ntitle=x\nlen=0\ncodec=UTF-8|lf|0\nadd=1\nowner=" + stamp + "\na 0 1\n";
    };
    // When the lock file had to be made, nothing is known of the earlier writer and its stamp is
    // asked. When it was found and free, that writer has ended, whatever the stamp says; this is
    // why the first two cases differ with the same stamp.
    const struct {
        const char* name;
        std::string stamp;
        bool lock_was_made;
        bool renamed;
    } cases[] = {
        {"a writer in another namespace, no lock file", pid + "-9." + machine_tag_of(elsewhere), true, false},
        {"the same with the lock file there and free", pid + "-9." + machine_tag_of(elsewhere), false, true},
        {"a writer of an earlier boot", pid + "-9." + machine_tag_of(earlier), true, true},
        {"an earlier process of this pid here", pid + "-9." + this_machine_tag(), true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir("journal-clean-stamped");
        dir.write(pid + "-3.pieces", journal(c.stamp));
        dir.write(pid + "-3.add", "x");
        EXPECT_EQ(clean_recovery_folder(dir.path(), static_cast<std::uint64_t>(::getpid()), 555, c.lock_was_made,
                                        owner_stamp(1)),
                  c.renamed);
        // One check looks at the piece list and the other at the `.add` file, because the pair has
        // to move or stay together.
        EXPECT_EQ(fs::exists(dir / (pid + "-3.pieces")), !c.renamed);
        EXPECT_EQ(fs::exists(dir / (pid + ".555-3.add")), c.renamed);
    }
}

TEST(JournalFolder, ScanOffersEndedJournalsAndClearsLeftovers) {
    ScratchDir dir("journal-scan");
    const auto journal_text = [](std::string title) {
        return "quorvel-journal 1\ntitle=" + title + "\nlen=0\ncodec=UTF-8|lf|0\nadd=1\na 0 1\n";
    };
    auto running = take_process_lock(dir.path(), 31);
    ASSERT_TRUE(running.has_value());
    dir.write("31-1.pieces", journal_text("running"));
    dir.write("31-1.add", "r");
    dir.write("99-1.pieces", journal_text("ninety-nine"));
    dir.write("99-1.add", "n");
    dir.write("99.lock", "");
    dir.write("100-2.pieces", journal_text("hundred"));
    dir.write("100-2.add", "h");
    dir.write("100-3.pieces", "not a journal\n");
    dir.write("100-3.add", "kept with its refused journal");
    dir.write("7-1.pieces", journal_text("own"));
    dir.write("7.lock", "");
    dir.write("55-1.add", "orphan bytes");
    dir.write("55-2.pieces.tmp", "half");
    dir.write("55.lock", "");
    dir.write("31-9.add", "of a running process");
    dir.write("project.lock", "a user's file");
    dir.write("notes-1.add", "a user's file");
    dir.write("8-1.pieces", "quorvel-journal 1\ntitle=\xff\n");
    dir.write("1.2-5.pieces", journal_text("renamed"));
    dir.write("1.2-5.add", "z");

    // The second argument is the caller's own owner, whose "7-1" is passed over although "7.lock"
    // is free. The list names keys to leave out, here "1.2-5", which would otherwise look
    // abandoned.
    const auto found = scan_orphan_journals(dir.path(), "7", {"1.2-5"});
    std::vector<std::string> keys;
    for (const auto& j : found) keys.push_back(j.journal_key);
    EXPECT_EQ(keys, (std::vector<std::string>{"100-2", "99-1"}));
    EXPECT_EQ(found[0].title, "hundred");
    EXPECT_TRUE(found[0].saved.has_value());
    // Just three files are gone, all of owner 55: bytes without a piece list, a half-written
    // temporary file and a free lock with no journal left. "99.lock" stays because its journal
    // does, "31-9.add" because its owner runs, and "100-3" and "8-1" because a journal that is not
    // offered is still kept. "project.lock" and "notes-1.add" do not fit the grammar.
    EXPECT_EQ(dir.names(),
              (std::vector<std::string>{"1.2-5.add", "1.2-5.pieces", "100-2.add", "100-2.pieces", "100-3.add",
                                        "100-3.pieces", "31-1.add", "31-1.pieces", "31-9.add", "31.lock", "7-1.pieces",
                                        "7.lock", "8-1.pieces", "99-1.add", "99-1.pieces", "99.lock", "notes-1.add",
                                        "project.lock"}));
}

}  // namespace
}  // namespace quorvel
