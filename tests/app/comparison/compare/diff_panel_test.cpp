// The differences panel drawn without a display: its list lays out only the rows in view, at
// one fixed pitch, so the rows drawn must fill the list down to its bottom edge.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app/app.h"
#include "app/comparison/compare/compare_ops.h"
#include "app/comparison/compare/compare_state.h"
#include "app/comparison/compare/diff_panel.h"
#include "app/frame/frame_test_documents.h"
#include "app/ui/window_set.h"
#include "support/draw_window.h"
#include "support/headless_ui.h"

namespace quorvel {
namespace {

// A finished comparison with 500 changes is built by hand, so no diff worker runs, and the panel
// is drawn headlessly on top of it. The session and the shared result both refer to the one open
// tab, and both must be in place before the panel counts as shown. Row positions are then read
// back from the probe by name, and the last row drawn is compared with the list's clip edge.
TEST(DiffPanelRows, TheRowsInViewFillTheListToItsBottom) {
    App app([] {});
    test::HeadlessUi ui;
    const Document& doc = add_text_tab(app, "a\nb\n");
    CompareSession session;
    session.target = CompareTarget{CompareTarget::Kind::File, "/other.txt"};
    session.other_path = "/other.txt";
    session.document_version = doc.version();
    compare_session(app) = session;
    SideBySideCompare shared;
    shared.compared_document_id = doc.id();
    shared.result.update([](FileCompareResult& r) {
        for (std::uint64_t i = 0; i < 500; ++i) r.changes.push_back(Change{i * 3, 1, 0, 2, i * 3, 1, 0, 0});
        r.outcome = DiffOutcome::Finished;
    });
    compare_state(app).side_by_side = shared;
    DiffPanel& panel = app.windows.find<DiffPanel>();
    ASSERT_TRUE(panel.shown(app));
    panel.dock(PanelPlace{.side = PanelSide::Bottom, .free = {0, 0, 900, 700}, .size = 400.0f});
    for (int i = 0; i < 3; ++i) ui.frame([&] { test::draw_window(panel, app); });
    const ProbeItem* first = ui.probe().find("diff/row/0");
    const ProbeItem* second = ui.probe().find("diff/row/1");
    ASSERT_TRUE(first && second);
    // Names are tried one after another until one is missing, so this relies on the drawn rows
    // being numbered without gaps from 0. With rows 0 to 17 drawn, last is 17 and the message
    // reports 18.
    int last = 1;
    while (ui.probe().find(fmt::format("diff/row/{}", last + 1))) ++last;
    const ProbeItem* bottom = ui.probe().find(fmt::format("diff/row/{}", last));
    ASSERT_LT(last, 499) << "only the rows in view are laid out";
    const float pitch = second->y0 - first->y0;
    // A gap of up to one pitch is allowed: with a pitch of 20 and a list ending at 640, the last
    // row must reach at least 620.
    EXPECT_GE(bottom->y1, bottom->clip_y1 - pitch) << "rows " << last + 1 << ", pitch " << pitch
                                                   << ", last row ends at " << bottom->y1 << ", list at " << bottom->clip_y1
                                                   << ": a blank band under the last row drawn";
}

}  // namespace
}  // namespace quorvel
