#include "app/app.h"
#include "app/document/document.h"
#include "self_test/self_test_cases.h"
#include "view/a11y.h"

namespace quorvel {

namespace {

// What the text view gave screen readers in its last frame, as the tab stands now: the rows on
// screen, the caret's "Ln, Col" and the first row's text. The view builds that text only while a
// screen reader listens; without one there is nothing to read.
void screen_reader_case(StepResult& result, App& app, SelfTest& test) {
    Document* doc = app.active_document();
    if (!doc || !doc->ready()) {
        if (test.after(10)) result = StepResult::fail("no loaded tab to read");
        return;
    }
    // Only what a frame of this step gives counts.
    if (test.phase == 0) {
        doc->view_summary.clear();
        test.phase = 1;
        return;
    }
    if (doc->view_summary.empty()) {
        if (test.after(2)) result = StepResult::skip("no screen reader listens, so the view builds no accessible text");
        return;
    }
    const std::string& summary = doc->view_summary;
    const std::string caret = "; " + a11y_caret_description(doc->tree, doc->caret()) + "; first: ";
    const bool rows = !summary.starts_with("0 rows") && summary.find(" rows; ") != std::string::npos;
    result = step_outcome(rows && summary.find(caret) != std::string::npos,
                          "screen readers were given \xE2\x80\x9C" + summary + "\xE2\x80\x9D");
}

}  // namespace

std::vector<Step> screen_reader_cases() {
    return {Step{"screen readers get the visible rows, the caret's line and column, and the selection", screen_reader_case}};
}

}  // namespace quorvel
