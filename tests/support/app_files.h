// A fixture for App tests over real files (only tests that link the window layer include it): a
// private folder and an App without a window, with files written to the folder and opened as
// tabs, and a wait for a tab's load. The App goes before the folder, so no tab outlives its file.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "app/app.h"
#include "app/document/document.h"
#include "support/app_drain.h"
#include "support/scratch_dir.h"

namespace quorvel::test {

struct AppFilesTest : ::testing::Test {
    // `label` names the folder (see ScratchDir).
    explicit AppFilesTest(const std::string& label) : dir(label) {}

    // Writes `text` to `name` in the folder and opens it; the result is the new active tab,
    // still loading.
    Document& open(const std::string& name, const std::string& text) {
        app.open_path(dir.write(name, text));
        return *app.active_document();
    }
    // Drains the App's messages until `doc` has loaded; false when it never does.
    bool loaded(const Document& doc) {
        return drain_until(app, [&] { return doc.ready(); });
    }

    ScratchDir dir;
    App app{RepaintNotifier{}};
};

}  // namespace quorvel::test
