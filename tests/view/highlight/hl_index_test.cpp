// The checkpoint job walked in stretches on several workers: the list it stitches together
// equals the one walk from the first byte over texts whose state runs across the cuts, its
// partial lists are prefixes of the final one, and a cancel or a read error ends it quietly.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/document/tab_views.h"
#include "jobs/thread_names.h"
#include "support/source_kinds.h"
#include "support/text_kinds.h"
#include "support/typed_text.h"
#include "text/rows.h"
#include "view/highlight/hl_index.h"
#include "view/highlight/row_states.h"

namespace quorvel {
namespace {

using T = LanguageTag;

using test::typed;

// The plain rule, row by row from the first byte with the full highlighter: the state at every
// row start and the list of block entries.
struct Reference {
    std::map<std::uint64_t, HighlightState> at_row;
    std::vector<HighlightCheckpoint> entries;
};

Reference reference_of(const PieceTree& tree, Language language) {
    Reference out;
    HighlightState s = HighlightState::initial_for(language);
    TextRow r = row_at(tree, 0);
    for (;;) {
        out.at_row[r.start] = s;
        while (out.entries.size() * kHighlightBlock <= r.start) out.entries.push_back({r.start, s});
        const auto text = read_row_text(tree, r.start, r.end);
        s = highlight_line(language, s, *text, r.ending == kRowBreak, nullptr);
        if (r.ending != kRowBreak && r.next >= tree.len()) break;
        r = row_at(tree, r.next);
    }
    return out;
}

// The first index where two lists differ, or "" when they are equal (`prefix`: `got` may be shorter).
std::string first_difference(const std::vector<HighlightCheckpoint>& got, const std::vector<HighlightCheckpoint>& want,
                             bool prefix = false) {
    if (got.size() > want.size() || (!prefix && got.size() != want.size()))
        return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (got[i].offset != want[i].offset || !(got[i].state == want[i].state))
            return "entry " + std::to_string(i) + " at " + std::to_string(got[i].offset) + " (want " +
                   std::to_string(want[i].offset) + ")";
    }
    return "";
}

// Stretches of `inside` lines between an `open` and a `close` line, with stretches of `outside`
// lines between them; the lengths vary so that cuts fall everywhere in them.
std::string spans(std::string_view open, std::string_view inside, std::string_view close, std::string_view outside,
                  std::size_t total = 700'000) {
    std::string text;
    for (std::size_t n = 0; text.size() < total; ++n) {
        const std::size_t gap = 20'000 + (n * 23'456) % 70'000, span = 50'000 + (n * 37'123) % 120'000;
        for (const std::size_t stop = text.size() + gap; text.size() < stop;) text += outside;
        text += open;
        for (const std::size_t stop = text.size() + span; text.size() < stop;) text += inside;
        text += close;
    }
    return text;
}

std::string c_comments() {
    return spans("/* a comment opens\n", "   int not_code = \"x\"; // y ' \n", "   closes */ int after = 1;\n",
                 "int value = compute(\"text\", 'c'); // note\n");
}

// Lines longer than several blocks: one in code that crosses cuts, one that opens a comment
// half-way and one inside the comment, between ordinary spans.
std::string long_lines() {
    std::string text = c_comments().substr(0, 150'000);
    for (int k = 0; k < 30'000; ++k) text += "x = \"a\"; ";
    text += "\n";
    for (int k = 0; k < 20'000; ++k) text += "y = 'b'; ";
    text += " /* opens on a long line ";
    for (int k = 0; k < 25'000; ++k) text += "still in ";
    text += "\n";
    for (int k = 0; k < 20'000; ++k) text += "z = \"q\"; ";
    text += "*/ w = 1;\n";
    return text + c_comments().substr(0, 200'000);
}

// Lines that end exactly on every block boundary, so that with a stretch of whole blocks every
// cut lies on a boundary and the text ends on one: the last, empty row takes a block of its own.
std::string ends_on_blocks() {
    std::string text;
    for (std::size_t block = 0; block < 12; ++block) {
        const std::size_t end = (block + 1) * kHighlightBlock;
        if (block % 3 == 1) text += "/* open over the boundary\n";
        if (block % 3 == 2) text += "*/ closed\n";
        while (text.size() + 40 < end) text += "int a = \"s\"; // line of code here\n";
        text += std::string(end - text.size() - 1, ' ') + "\n";
    }
    return text;
}

std::string with_crlf(std::string text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

struct TextCase {
    const char* name;
    Language language;
    std::string text;
};

const std::vector<TextCase>& text_cases() {
    static const std::vector<TextCase> cases = [] {
        std::string no_break = c_comments();
        no_break.pop_back();
        std::string never_closed = c_comments().substr(0, 300'000) + "/* never closed\n" +
                                   spans("", "int a = 'b'; /* x\n", "", "int a = 'b'; /* x\n", 300'000);
        return std::vector<TextCase>{
            {"C block comments", Language::of(T::C), c_comments()},
            {"C comment never closed", Language::of(T::C), never_closed},
            {"C lines longer than blocks", Language::of(T::C), long_lines()},
            {"C CRLF", Language::of(T::C), with_crlf(c_comments())},
            {"C no final line break", Language::of(T::C), no_break},
            {"C ending on a block boundary", Language::of(T::C), ends_on_blocks()},
            {"Shell heredoc", Language::of(T::Shell),
             spans("cat <<EOF\n", "echo \"not a string ' # here\n", "EOF\n", "echo \"a\" 'b' # c\n")},
            {"Ruby heredoc", Language::of(T::Ruby),
             spans("x = <<~EOS\n", "  body \" ' # text\n", "  EOS\n", "s = \"a\" + 'b' # c\n")},
            {"Python triple-quoted string", Language::of(T::Python),
             spans("s = \"\"\"doc\n", "text ' # \" here\n", "end\"\"\" + 'x'\n", "x = 'a' + \"b\"  # c\n")},
            {"XML CDATA", Language::of(T::Xml),
             spans("<a><![CDATA[\n", "<b attr=\"x\"> & text <!-- \n", "]]></a>\n", "<item key=\"v\">text</item>\n")},
            {"XML comment", Language::of(T::Xml),
             spans("<!-- note\n", "<b attr=\"x\"> <![CDATA[ \n", "--> <c/>\n", "<item key=\"v\">text</item>\n")},
            {"Lua long bracket", Language::of(T::Lua),
             spans("--[==[ block\n", "x = \"y\" ]] -- z\n", "]==] x = 1\n", "local t = 'a' .. \"b\" -- c\n")},
            {"PHP islands in HTML", Language::of(T::Php),
             spans("<?php\n", "$x = 'a'; /* c */ // d\n", "?>\n", "<p class=\"a\">it's \"text\"</p>\n")},
            {"SQL block comments", Language::of(T::Sql),
             spans("/* open\n", "SELECT 'a' FROM t -- x\n", "*/ SELECT 1;\n", "SELECT \"c\" FROM t; -- y\n")},
        };
    }();
    return cases;
}

// The first line start at or after `at`, in a text with LF breaks.
std::size_t line_start_from(const std::string& text, std::size_t at) {
    if (at == 0) return 0;
    const std::size_t lf = text.find('\n', at - 1);
    return lf == std::string::npos ? text.size() : lf + 1;
}

// Every partial list published while the job runs, as a reader would see it.
struct Publications {
    HighlightCheckpoints slot;
    std::vector<std::vector<HighlightCheckpoint>> partial;
    bool final_seen = false;
    RepaintNotifier notifier() {
        return [this] {
            std::lock_guard lock(slot.mutex);
            if (slot.complete) final_seen = true;
            else partial.push_back(slot.checkpoints);
        };
    }
};

std::size_t running_helpers() {
    const auto names = running_worker_names();
    return std::size_t(std::count(names.begin(), names.end(), std::string(thread_names::hl_index)));
}

TEST(HighlightCheckpointsTest, StretchesStitchToTheListOfOneWalk) {
    const std::vector<StretchTuning> tunings = {
        {65'536, 1, 200'000}, {65'536, 4, 200'000}, {100'000, 3, 150'000}, {262'144, 8, 300'000}};
    for (const TextCase& c : text_cases()) {
        SCOPED_TRACE(c.name);
        const PieceTree tree = typed(c.text);
        const Reference want = reference_of(tree, c.language);
        ASSERT_EQ(want.entries.size(), tree.len() / kHighlightBlock + 1);

        HighlightCheckpoints one;
        build_highlight_checkpoints(tree, c.language, one, CancelFlag{}, ProgressCounter{}, RepaintNotifier{});
        EXPECT_TRUE(one.complete);
        EXPECT_EQ(first_difference(one.checkpoints, want.entries), "") << "one walk";

        for (const StretchTuning& tuning : tunings) {
            SCOPED_TRACE("stretch " + std::to_string(tuning.stretch) + ", " + std::to_string(tuning.threads) + " threads");
            // The case must put a carried state across some cut, or it shows nothing of the stitch.
            std::size_t carried = 0;
            for (std::size_t cut = line_start_from(c.text, tuning.stretch); cut < c.text.size();
                 cut = line_start_from(c.text, cut + tuning.stretch)) {
                if (!(want.at_row.at(cut) == HighlightState::initial())) ++carried;
            }
            EXPECT_GT(carried, 0u);

            Publications got;
            ProgressCounter progress;
            build_highlight_checkpoints_in_stretches(tree, c.language, got.slot, CancelFlag{}, progress, got.notifier(),
                                                     tuning);
            EXPECT_TRUE(got.slot.complete);
            EXPECT_TRUE(got.final_seen);
            EXPECT_EQ(first_difference(got.slot.checkpoints, want.entries), "");
            EXPECT_EQ(progress.get(), tree.len());
            EXPECT_EQ(running_helpers(), 0u);
            // Partial lists come while it runs, each a longer exact prefix.
            EXPECT_FALSE(got.partial.empty());
            std::size_t before = 0;
            for (const auto& list : got.partial) {
                EXPECT_GT(list.size(), before);
                before = list.size();
                EXPECT_EQ(first_difference(list, want.entries, true), "") << "partial of " << list.size();
            }
        }
    }
}

TEST(HighlightCheckpointsTest, ACancelPublishesNothingMore) {
    const PieceTree tree = typed(c_comments());
    const Language c = Language::of(T::C);
    const Reference want = reference_of(tree, c);
    // A list after every stretch: whatever is stitched after the cancel would show.
    const StretchTuning tuning{65'536, 4, 1};

    // Cancelled before it starts: nothing at all.
    {
        CancelFlag cancel;
        cancel.set();
        Publications got;
        build_highlight_checkpoints_in_stretches(tree, c, got.slot, cancel, ProgressCounter{}, got.notifier(), tuning);
        EXPECT_TRUE(got.partial.empty());
        EXPECT_FALSE(got.final_seen);
        EXPECT_TRUE(got.slot.checkpoints.empty());
        EXPECT_FALSE(got.slot.complete);
        EXPECT_EQ(running_helpers(), 0u);
    }
    // Cancelled at its second partial list: that list stays, nothing follows it.
    {
        CancelFlag cancel;
        Publications got;
        const RepaintNotifier record = got.notifier();
        build_highlight_checkpoints_in_stretches(tree, c, got.slot, cancel, ProgressCounter{}, [&] {
            record();
            if (got.partial.size() == 2) cancel.set();
        }, tuning);
        ASSERT_EQ(got.partial.size(), 2u);
        EXPECT_FALSE(got.final_seen);
        EXPECT_FALSE(got.slot.complete);
        EXPECT_EQ(first_difference(got.slot.checkpoints, got.partial.back()), "");
        EXPECT_EQ(first_difference(got.slot.checkpoints, want.entries, true), "");
        EXPECT_EQ(running_helpers(), 0u);
    }
}

// A text over a reader whose calls touching one offset fail, set before anything is read.
struct FailingText {
    std::shared_ptr<test::FakeReader::Shared> shared;
    PieceTree tree;
    FailingText(const std::string& bytes, std::optional<std::uint64_t> fail_at) {
        auto reader = std::make_unique<test::FakeReader>(test::to_bytes(bytes));
        shared = reader->shared();
        test::set_fail_at(*shared, fail_at);
        const SharedSource source = ByteSource::from_remote_reader(std::move(reader), bytes.size(), std::nullopt,
                                                                   test::SourceKinds::tiny_worker_tuning());
        tree = test::tree_over(source, Encoding{});
    }
};

TEST(HighlightCheckpointsTest, AReadErrorKeepsOnlyWhatWasPublished) {
    // Small: every read goes through the reader's tiny blocks.
    const std::string text = c_comments().substr(0, 500'000);
    const Language c = Language::of(T::C);
    const Reference want = reference_of(typed(text), c);
    const StretchTuning tuning{65'536, 4, 65'536};

    // The same reader without a fault gives the whole list.
    {
        FailingText source(text, std::nullopt);
        HighlightCheckpoints slot;
        build_highlight_checkpoints_in_stretches(source.tree, c, slot, CancelFlag{}, ProgressCounter{},
                                                 RepaintNotifier{}, tuning);
        EXPECT_TRUE(slot.complete);
        EXPECT_EQ(first_difference(slot.checkpoints, want.entries), "");
    }
    // A read looks up to 1 MiB ahead and falls back to rows of up to 128 KiB: a fault near the end
    // leaves the first stretches readable.
    for (const std::uint64_t fail_at : {std::uint64_t(10), std::uint64_t(text.size() - 100)}) {
        SCOPED_TRACE("failing at " + std::to_string(fail_at));
        FailingText source(text, fail_at);
        Publications got;
        build_highlight_checkpoints_in_stretches(source.tree, c, got.slot, CancelFlag{}, ProgressCounter{},
                                                 got.notifier(), tuning);
        EXPECT_FALSE(got.final_seen);
        EXPECT_FALSE(got.slot.complete);
        EXPECT_EQ(first_difference(got.slot.checkpoints, want.entries, true), "");
        EXPECT_LE(got.slot.checkpoints.size() * kHighlightBlock, fail_at + kHighlightBlock);
        if (!got.partial.empty()) {
            EXPECT_EQ(first_difference(got.slot.checkpoints, got.partial.back()), "");
        }
        if (fail_at > 2 * tuning.publish_every) {
            EXPECT_FALSE(got.partial.empty()) << "the stretches before the fault";
        }
        EXPECT_EQ(running_helpers(), 0u);
    }
}

}  // namespace
}  // namespace quorvel
