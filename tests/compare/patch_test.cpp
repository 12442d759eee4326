/*
 * Follows a patch from its text to the edits it makes: parse_patch yields file sections with
 * hunks, pick_file_patch chooses the section for a document, and apply_hunks finds a place for
 * each hunk. apply_hunks returns edits, counts and failures rather than a new document, so
 * applied_text replays the edits over the original text to get something to compare.
 * apply_patch_text chains these steps for the table tests, and apply_patch_job is checked for its
 * done, cancelled and failed outcomes. The last test compares the results with GNU diff and patch
 * over random pairs.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <map>
#include <sstream>

#include "compare/patch_apply.h"
#include "compare/patch_parse.h"
#include "compare_fixture.h"
#include "document_fixture.h"
#include "support/run_tool.h"

namespace quorvel {
namespace {

using test::document_of;

// The document's text after the edits.
std::string applied_text(const std::string& text, const PatchResult& r) {
    std::string out;
    std::uint64_t at = 0;
    // Edit offsets refer to the original text, so edits must be in ascending order without
    // overlap, and the text between them is copied as it is. On "a\nb\nc\n", replacing bytes 2 to
    // 4 with "B\n" gives "a\nB\nc\n".
    for (const auto& e : r.edits) {
        EXPECT_GE(e.start, at);
        out += text.substr(at, e.start - at);
        out += e.bytes;
        at = e.end;
    }
    return out + text.substr(at);
}

struct Applied {
    // Empty when the patch did not parse or apply_hunks gave no result. Hunks that found no place
    // are not such a case: they are listed in the result's failures.
    std::optional<PatchResult> result;
    std::string text;
};

Applied apply_patch_text(const std::string& text, const std::string& patch, std::string_view line_break = "\n",
              Encoding encoding = {}) {
    auto parsed = parse_patch(patch);
    EXPECT_TRUE(parsed.has_value()) << (parsed ? "" : parsed.error());
    if (!parsed) return {};
    // Uses the first section only. Hunks with no file header before them also form a section, so
    // bare "@@" patches work here.
    auto r = apply_hunks(document_of(text, encoding), parsed->front().hunks, line_break, CancelFlag{}, nullptr);
    if (!r) return {};
    // Built before `r` is moved into the returned value, since the edits are read from it.
    std::string out = applied_text(text, *r);
    return {std::move(r), std::move(out)};
}

TEST(PatchParse, ErrorsTable) {
    struct Case {
        const char* name;
        std::string patch;
        std::string error;
    } cases[] = {
        {"no hunk line", "just text\n", "no hunks (\"@@ -1,2 +1,3 @@\") in the patch"},
        {"sections without hunks", "--- a\n+++ b\n--- c\n+++ d\n", "no hunks (\"@@ -1,2 +1,3 @@\") in the patch"},
        {"bad ranges are not headers", "@@ -x +1 @@\n", "no hunks (\"@@ -1,2 +1,3 @@\") in the patch"},
        {"ends inside a hunk", "x\n@@ -1,2 +1,2 @@\n a", "line 2: the patch ends inside a hunk"},
        {"ends early", "@@ -1,2 +1,2 @@\n a\n?b\n", "line 3: a hunk ends early (1 of 2 old lines, 1 of 2 new)"},
    };
    for (const auto& c : cases) {
        auto r = parse_patch(c.patch);
        ASSERT_FALSE(r.has_value()) << c.name << ": " << (r ? r->size() : 0);
        EXPECT_EQ(r.error(), c.error) << c.name;
    }
}

TEST(PatchParse, SectionsHunksAndMarkers) {
    // The second hunk has used up its counts when "--- y" comes, so that line opens a new section
    // instead of being read as a removed line "-- y". The empty line before it is a context line
    // whose leading space is gone, and it counts towards both ranges.
    const std::string patch =
        "diff --git a/x b/x\nindex 1..2\n--- a/dir/x.txt\t2024-01-01 00:00:00\n+++ b/dir/x.txt  \n"
        "@@ -3 +3 @@ heading\n-old\n+new\n\\ No newline at end of file\n"
        "@@ -10,3 +10,2 @@\n c\n\n-d\r\n"
        "--- y\n+++ y\n@@ -0,0 +1,2 @@\n+p\n+q\n";
    auto r = parse_patch(patch);
    ASSERT_TRUE(r.has_value()) << r.error();
    ASSERT_EQ(r->size(), 2u);
    const FilePatch& x = (*r)[0];
    // The tab and time after the old path and the blanks after the new one are cut off, while the
    // "a/" and "b/" prefixes stay.
    EXPECT_EQ(x.old_path, "a/dir/x.txt");
    EXPECT_EQ(x.new_path, "b/dir/x.txt");
    ASSERT_EQ(x.hunks.size(), 2u);
    EXPECT_EQ(x.hunks[0].old_start, 3u);
    EXPECT_EQ(x.hunks[0].old_count, 1u) << "no count means one line";
    EXPECT_EQ(x.hunks[0].header_line, 5u);
    EXPECT_EQ(x.hunks[0].lines, (std::vector<HunkLine>{{"old", HunkLineKind::Removed, false},
                                                        {"new", HunkLineKind::Added, true}}));
    EXPECT_EQ(x.hunks[1].lines, (std::vector<HunkLine>{{"c", HunkLineKind::Context, false},
                                                        {"", HunkLineKind::Context, false},
                                                        {"d", HunkLineKind::Removed, false}}));
    EXPECT_EQ((*r)[1].hunks[0].new_count, 2u);

    // Only the last path component counts, after either kind of slash and with case respected. A
    // path that ends in a slash names no file.
    EXPECT_TRUE(patch_path_names_file("x.txt", "b/dir/x.txt"));
    EXPECT_TRUE(patch_path_names_file("x.txt", "c:\\dir\\x.txt"));
    EXPECT_FALSE(patch_path_names_file("x.txt", "b/dir/"));
    EXPECT_FALSE(patch_path_names_file("X.txt", "x.txt"));
    EXPECT_EQ(pick_file_patch(*r, "y", "p.diff"), 1u);
    EXPECT_EQ(pick_file_patch(*r, "x.txt", "p.diff"), 0u);
    EXPECT_EQ(pick_file_patch(*r, "z", "p.diff").error(), "p.diff changes 2 files, none of them named z.");
}

// The section meant for a document: one whose new path names it comes before every one whose
// old path does (a file renamed to another name is not that file any more), then the only one.
TEST(PatchParse, SectionChoicePrefersTheNewPathOverAnyOldOne) {
    const auto section = [](std::string_view old_path, std::string_view new_path) {
        return FilePatch{std::string(old_path), std::string(new_path), {Hunk{}}};
    };
    // In the first row both sections mention x.txt, the first as its old path and the second as
    // its new one. Taking the first match on either path would wrongly give 0. A lone section is
    // taken whatever it names.
    struct Case {
        const char* name;
        std::vector<FilePatch> sections;
        std::string document;
        std::expected<std::size_t, std::string> picked;
    } cases[] = {
        {"renamed away, then made under that name", {section("a/x.txt", "b/y.txt"), section("a/w.txt", "b/x.txt")}, "x.txt", 1u},
        {"old path when no new path names it", {section("a/w.txt", "b/v.txt"), section("a/x.txt", "/dev/null")}, "x.txt", 1u},
        {"first of two new paths", {section("a/q", "b/x.txt"), section("a/x.txt", "b/x.txt")}, "x.txt", 0u},
        {"the only section names another file", {section("a/q", "b/q")}, "x.txt", 0u},
        {"none of several", {section("a/q", "b/q"), section("a/r", "b/r")}, "x.txt",
         std::unexpected(std::string("p.diff changes 2 files, none of them named x.txt."))},
    };
    for (const Case& c : cases) EXPECT_EQ(pick_file_patch(c.sections, c.document, "p.diff"), c.picked) << c.name;
}

TEST(PatchApply, Table) {
    std::string many;
    for (int k = 1; k <= 30; ++k) many += "l" + std::to_string(k) + "\n";
    std::string shifted = "s1\ns2\ns3\ns4\ns5\ns6\ns7\ns8\ns9\ns10\n" + many;
    std::string twice = many + many;
    struct Case {
        const char* name;
        std::string text;
        std::string patch;
        std::string expected;
        std::uint64_t applied, moved;
        std::vector<HunkFailure> failures;
        // The break given to added lines. The patch's own LF is not copied, so a CRLF document
        // stays CRLF.
        std::string line_break = "\n";
    } cases[] = {
        {"hunks only, no headers", "a\nb\nc\n", "@@ -2,1 +2,1 @@\n-b\n+B\n", "a\nB\nc\n", 1, 0, {}},
        {"no counts in the ranges", "a\nb\nc\n", "@@ -3 +3 @@\n-c\n+C\n", "a\nb\nC\n", 1, 0, {}},
        {"shifted by ten lines", shifted, "@@ -5,3 +5,3 @@\n l4\n-l5\n+L5\n l6\n",
         "s1\ns2\ns3\ns4\ns5\ns6\ns7\ns8\ns9\ns10\nl1\nl2\nl3\nl4\nL5\n" + many.substr(many.find("l6")), 1, 1, {}},
        {"exact place wins over a repeat", twice, "@@ -5,3 +5,3 @@\n l5\n-l6\n+L6\n l7\n",
         std::string(twice).replace(twice.find("l6\n"), 2, "L6"), 1, 0, {}},
        {"repeat away from the place is ambiguous", twice, "@@ -1,3 +1,3 @@\n l5\n-l6\n+L6\n l7\n", twice, 0, 0,
         {{0, 1, true}}},
        {"not found", many, "@@ -5,2 +5,2 @@\n-zz\n+yy\n zz\n", many, 0, 0, {{0, 5, false}}},
        {"insert into an empty document", "", "@@ -0,0 +1,2 @@\n+x\n+y\n", "x\ny\n", 1, 0, {}},
        {"added last line without newline", "a\n", "@@ -1 +1 @@\n-a\n+b\n\\ No newline at end of file\n", "b", 1, 0, {}},
        {"no-newline line placed before other text keeps its break", "x\na\ny\n",
         "@@ -2 +2 @@\n-a\n+b\n\\ No newline at end of file\n", "x\nb\ny\n", 1, 0, {}},
        {"empty line in the body is context", "a\n\nb\n", "@@ -1,3 +1,3 @@\n a\n\n-b\n+c\n", "a\n\nc\n", 1, 0, {}},
        {"CRLF document with an LF patch", "a\r\nb\r\n", "@@ -1,2 +1,2 @@\n a\n-b\n+c\n", "a\r\nc\r\n", 1, 0, {},
         "\r\n"},
        {"removing an unterminated last line", "a\nb", "@@ -2 +2 @@\n-b\n\\ No newline at end of file\n+c\n",
         "a\nc\n", 1, 0, {}},
        {"later hunks follow the drift", "x\n" + many,
         "@@ -2,1 +2,1 @@\n-l2\n+L2\n@@ -20,1 +20,1 @@\n-l20\n+L20\n",
         "x\nl1\nL2\n" + many.substr(many.find("l3"), many.find("l20") - many.find("l3")) + "L20\n" +
             many.substr(many.find("l21")), 2, 1, {}},
    };
    for (const auto& c : cases) {
        const Applied a = apply_patch_text(c.text, c.patch, c.line_break);
        ASSERT_TRUE(a.result.has_value()) << c.name;
        EXPECT_EQ(a.text, c.expected) << c.name;
        EXPECT_EQ(a.result->applied, c.applied) << c.name;
        EXPECT_EQ(a.result->moved, c.moved) << c.name;
        EXPECT_EQ(a.result->failures, c.failures) << c.name;
    }
}

TEST(PatchApply, FarAwayHunksFailAndEditsStayAscending) {
    std::string text;
    for (int k = 0; k < 6'000; ++k) text += "filler\n";
    text += "target\n";
    const Applied far = apply_patch_text(text, "@@ -1,1 +1,1 @@\n-target\n+moved\n");
    ASSERT_TRUE(far.result.has_value());
    EXPECT_EQ(far.result->failures, (std::vector<HunkFailure>{{0, 1, false}})) << "5,000 lines away is not found";
    EXPECT_EQ(far.text, text);
}

TEST(PatchApply, Utf16DocumentsGetConvertedTextAndBreaks) {
    const std::string doc = test::to_utf16le("a\nb\n");
    // The patch text is UTF-8 while the document is UTF-16, so the added line and its break must
    // both be converted before they go into the edit.
    const Applied a = apply_patch_text(doc, "@@ -1,2 +1,3 @@\n a\n+n\n b\n", "\n", test::utf16le());
    ASSERT_TRUE(a.result.has_value());
    EXPECT_EQ(a.result->applied, 1u);
    EXPECT_EQ(a.text, test::to_utf16le("a\nn\nb\n"));
    // A document holding only its byte-order mark gets the text after the mark.
    const Applied bom = apply_patch_text(std::string("\xFF\xFE", 2), "@@ -0,0 +1 @@\n+z\n", "\n", test::utf16le());
    ASSERT_TRUE(bom.result.has_value());
    // to_utf16le writes the byte-order mark unless told not to, so the expected text is the mark
    // followed by the new line: the insertion goes at byte 2, not at 0.
    EXPECT_EQ(bom.text, test::to_utf16le("z\n"));
}

TEST(PatchApply, JobOutcomes) {
    PatchJob job{document_of("a\n"), parse_patch("@@ -1 +1 @@\n-a\n+b\n")->front().hunks, "\n", "p.diff", 7, 3,
                 CancelFlag{}, ProgressPair::new_pair(0)};
    const auto done = apply_patch_job(job);
    ASSERT_EQ(done.kind, PatchJobOutcome::Kind::Done);
    // The id and version given to the job, 7 and 3, come back with the result, so that the
    // receiver can tell which state of which document the edits fit.
    EXPECT_EQ(done.outcome->document_id, 7u);
    EXPECT_EQ(done.outcome->document_version, 3u);
    EXPECT_EQ(done.outcome->hunk_count, 1u);
    EXPECT_EQ(done.outcome->result.applied, 1u);
    // The same job succeeded just before, so the flag alone accounts for the different outcome.
    job.cancel.set();
    EXPECT_EQ(apply_patch_job(job).kind, PatchJobOutcome::Kind::Cancelled);

    auto reader = std::make_unique<test::FakeReader>(test::to_bytes("a\n"));
    reader->shared()->fail_all = true;
    PatchJob failing{PieceTree::open(ByteSource::from_remote_reader(std::move(reader), 2, std::nullopt),
                                     LineIndex::from_blocks(2, {}), Encoding{}),
                     job.hunks, "\n", "p.diff", 1, 1, CancelFlag{}, ProgressPair::new_pair(0)};
    const auto failed = apply_patch_job(failing);
    // A read error is an outcome of its own and is not reported as a hunk that found no place.
    EXPECT_EQ(failed.kind, PatchJobOutcome::Kind::Failed);
    EXPECT_EQ(failed.message, "Reading the document failed.");
}

// Every hunk has three lines of context at both ends and no end-of-file marker.
bool interior_hunks(const FilePatch& p) {
    for (const Hunk& h : p.hunks) {
        // Three lines at each end need at least six. This also keeps the index counted from the
        // end below from wrapping around.
        if (h.lines.size() < 6) return false;
        for (std::size_t k = 0; k < 3; ++k) {
            if (h.lines[k].kind != HunkLineKind::Context || h.lines[h.lines.size() - 1 - k].kind != HunkLineKind::Context) {
                return false;
            }
        }
        for (const HunkLine& l : h.lines) {
            if (l.no_newline) return false;
        }
    }
    return true;
}

// Outside oracle: GNU diff -u of random pairs, applied by GNU patch and by us. On A both give B;
// on a changed copy of A, what GNU patch refuses we refuse too, and where both apply every hunk
// the results agree. One run of each tool over folders of all the pairs.
TEST(PatchApply, AgreesWithGnuPatch) {
    for (const char* tool : {"diff", "patch"}) {
        if (!test::tool_available(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    test::ScratchDir dir("patch-oracle");
    namespace fs = std::filesystem;
    // diff compares a with b. GNU patch then changes clean, a second copy of A, and changed, a
    // separately edited A, so the inputs of diff stay untouched.
    for (const char* sub : {"a", "b", "clean", "changed"}) fs::create_directories(dir / sub);
    test::PairMaker maker(31337);
    constexpr int kPairs = 1'000;
    std::vector<std::string> as, bs, changed;
    for (int k = 0; k < kPairs; ++k) {
        std::string a = maker.text(40), b = maker.edit(a);
        // Without CRs each line ends in a plain LF for the GNU tools and for this code alike. CR
        // LF is tested apart, further down.
        for (auto* t : {&a, &b}) std::erase(*t, '\r');
        std::string c = maker.edit(a);
        std::erase(c, '\r');
        const std::string name = "f" + std::to_string(k);
        const std::pair<const char*, const std::string*> files[] = {{"a", &a}, {"b", &b}, {"clean", &a}, {"changed", &c}};
        for (const auto& [sub, text] : files) std::ofstream(dir / sub / name, std::ios::binary) << *text;
        as.push_back(a);
        bs.push_back(b);
        changed.push_back(c);
    }
    // diff runs inside the scratch folder so that its paths read "a/f0" and "b/f0", which -p1
    // later reduces to "f0". Exit code 1 means that differences were found, not that diff failed.
    const auto diff = test::run_tool({"env", "-C", dir.path().string(), "diff", "-ruN", "a", "b"});
    ASSERT_EQ(diff.exit_code, 1);
    dir.write("all.diff", diff.out);
    const auto run_patch = [&](const char* sub) {
        // Zero fuzz stops GNU patch from dropping context lines to make a hunk fit. The other
        // options keep it from asking questions and from leaving backup or reject files among the
        // results.
        return test::run_tool({"patch", "-p1", "-f", "--fuzz=0", "--no-backup-if-mismatch", "-r", "-", "-d",
                               (dir / sub).string(), "-i", (dir / "all.diff").string()});
    };
    const auto clean = run_patch("clean");
    ASSERT_EQ(clean.exit_code, 0) << clean.out;
    // The exit code is not checked here, because refused hunks are expected and make it non-zero.
    const auto on_changed = run_patch("changed");
    // Files where GNU patch refused a hunk.
    std::set<std::string> refused;
    {
        std::istringstream in(on_changed.out);
        std::string current;
        for (std::string line; std::getline(in, line);) {
            // "patching file " is 14 characters long, so the rest is the name. Lines with FAILED
            // that follow belong to that file until the next name comes.
            if (line.starts_with("patching file ")) current = line.substr(14);
            if (line.find("FAILED") != std::string::npos) refused.insert(current);
        }
    }

    auto sections = parse_patch(diff.out);
    ASSERT_TRUE(sections.has_value()) << sections.error();
    std::map<std::string, const FilePatch*> by_name;
    // The map holds pointers into `sections`, which must therefore stay alive and unchanged while
    // the map is in use. The key is the part after the last slash, so "b/f12" is found as "f12".
    for (const auto& s : *sections) by_name[s.new_path.substr(s.new_path.rfind('/') + 1)] = &s;
    int compared = 0, refusals = 0;
    for (int k = 0; k < kPairs; ++k) {
        const std::string name = "f" + std::to_string(k);
        const auto idx = static_cast<std::size_t>(k);
        const auto it = by_name.find(name);
        // diff writes no section for equal files, so a missing name must mean that the edit left A
        // as it was.
        if (it == by_name.end()) {
            ASSERT_EQ(as[idx], bs[idx]);
            continue;
        }
        const auto on_a = apply_hunks(document_of(as[idx]), it->second->hunks, "\n", CancelFlag{}, nullptr);
        ASSERT_TRUE(on_a.has_value());
        ASSERT_TRUE(on_a->failures.empty()) << name;
        ASSERT_EQ(applied_text(as[idx], *on_a), test::read_file(dir / "clean" / name)) << name;
        // Checked against B itself as well as GNU patch's output, so the two programs agreeing on
        // a wrong text would not pass.
        ASSERT_EQ(applied_text(as[idx], *on_a), bs[idx]) << name;
        // The same LF patch on the CR LF form of A gives the CR LF form of B: the breaks are not
        // part of the matched lines, and added lines get the document's break.
        const auto crlf = [](const std::string& text) {
            std::string out;
            for (const char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
            return out;
        };
        const auto on_crlf = apply_hunks(document_of(crlf(as[idx])), it->second->hunks, "\r\n", CancelFlag{}, nullptr);
        ASSERT_TRUE(on_crlf.has_value());
        ASSERT_TRUE(on_crlf->failures.empty()) << name;
        ASSERT_EQ(applied_text(crlf(as[idx]), *on_crlf), crlf(bs[idx])) << name;

        const auto on_c = apply_hunks(document_of(changed[idx]), it->second->hunks, "\n", CancelFlag{}, nullptr);
        ASSERT_TRUE(on_c.has_value());
        if (refused.count(name)) {
            // GNU patch also anchors hunks with short context to the start or end of the file and
            // checks the "\ No newline" marker of old lines; our placing matches lines by their
            // text alone. Refusals are compared where those rules do not come in.
            if (interior_hunks(*it->second)) {
                ++refusals;
                EXPECT_FALSE(on_c->failures.empty()) << name << ": GNU patch refused a hunk we placed";
            }
        } else if (on_c->failures.empty()) {
            ++compared;
            EXPECT_EQ(applied_text(changed[idx], *on_c), test::read_file(dir / "changed" / name)) << name;
        }
    }
    // Pairs can be skipped above, so these lower bounds keep the test from passing with hardly a
    // comparison or refusal checked.
    EXPECT_GT(compared, 100);
    EXPECT_GT(refusals, 20);
}

}  // namespace
}  // namespace quorvel
