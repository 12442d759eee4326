// What the notice above a tab's text says and offers, for every kind of notice.
#include <gtest/gtest.h>

#include "app/banner.h"

namespace quorvel {
namespace {

// Flattens the buttons into plain strings so that one vector comparison checks their order, label
// and availability together. A Reload button whose available is false reads "Reload (greyed)".
std::vector<std::string> labels(const BannerContent& c) {
    std::vector<std::string> out;
    for (const BannerButton& b : c.buttons) out.push_back(b.label + (b.available ? "" : " (greyed)"));
    return out;
}

TEST(BannerTest, EveryNoticeHasItsTextAndButtons) {
    struct Case {
        std::string name;
        DocNotice notice;
        bool modified;
        std::string text;
        bool warning;
        std::vector<std::string> buttons;
    };
    using K = DocNotice::Kind;
    // The modified flag alone separates the two "grew" rows: the same notice offers Reload and
    // Follow on a clean tab, but on an edited one Follow goes and the label becomes "Reload
    // (discard edits)".
    const std::vector<Case> cases{
        {"binary", {K::Binary, {}, false, false}, false, "This file looks binary.", false,
         {"Switch to hex view (greyed)", "Dismiss"}},
        {"deleted", {K::ChangedOnDisk, {}, true, false}, false, "The file was deleted or moved on disk.", false, {"Dismiss"}},
        {"grew, clean", {K::ChangedOnDisk, {}, false, true}, false, "The file grew on disk.", false,
         {"Reload (greyed)", "Follow (greyed)", "Dismiss"}},
        {"grew, edited", {K::ChangedOnDisk, {}, false, true}, true, "The file grew on disk.", false,
         {"Reload (discard edits) (greyed)", "Dismiss"}},
        {"changed", {K::ChangedOnDisk, {}, false, false}, false, "The file changed on disk.", false,
         {"Reload (greyed)", "Dismiss"}},
        {"rotated", {K::Rotated, {}, false, false}, false, "The log was rotated; following the new file.", false, {"Dismiss"}},
        {"note", {K::Note, "Line is too long to duplicate", false, false}, false, "Line is too long to duplicate", false,
         {"Dismiss"}},
        {"caution", {K::Caution, "Reading the file failed.", false, false}, false, "Reading the file failed.", true, {"Dismiss"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With both trailing flags false, Reload, Follow and the hex switch come out greyed, while
        // Dismiss stays available in every row.
        const BannerContent content = banner_content(c.notice, c.modified, false, false);
        EXPECT_EQ(content.text, c.text);
        EXPECT_EQ(content.warning, c.warning);
        EXPECT_EQ(labels(content), c.buttons);
    }
    // The first trailing flag is what enables the hex switch, which is the front button of a
    // binary notice.
    EXPECT_TRUE(banner_content({K::Binary, {}, false, false}, false, true, false).buttons.front().available);
}

// Both actions clear the notice; the return value differs, true for Follow and false for Dismiss.
TEST(BannerTest, ButtonsChangeTheTab) {
    auto doc = Document::new_untitled(1, 1);
    doc->notice = DocNotice{DocNotice::Kind::ChangedOnDisk, {}, false, true};
    EXPECT_TRUE(apply_banner_action(*doc, BannerAction::Follow)) << "following needs the reload job";
    EXPECT_TRUE(doc->follow);
    EXPECT_FALSE(doc->notice.has_value());
    // Follow has already cleared the first notice, so a new one is set; without it the last check
    // would hold even if Dismiss did nothing.
    doc->notice = DocNotice{DocNotice::Kind::Note, "x"};
    EXPECT_FALSE(apply_banner_action(*doc, BannerAction::Dismiss));
    EXPECT_FALSE(doc->notice.has_value());
}

}  // namespace
}  // namespace quorvel
