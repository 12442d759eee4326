// The status bar's own fields of the state file: the fields it shows are written as the
// "status" line and come back at start-up and with imported settings.
#include <gtest/gtest.h>

#include "app/app.h"
#include "app/session_state.h"
#include "app/status_bar/status_bar.h"
#include "state/session_state.h"
#include "support/scratch_dir.h"

namespace quorvel {
namespace {

using Fields = StatusBar::Fields;

TEST(StatusBarState, TheFieldsShownAreRememberedAndRestored) {
    struct Case {
        const char* name;
        Fields fields;
        const char* line;
    };
    // The flags follow the order of the names: the second, fifth and sixth set give selection,
    // access and index-time. With no flag set, the line is still written, empty, because a missing
    // line means the defaults.
    const Case cases[] = {
        {"some", {false, true, false, false, true, true, false}, "status=selection,access,index-time\n"},
        {"none", {}, "status=\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        App app(RepaintNotifier{});
        app.windows.find<StatusBar>().set_fields(c.fields);
        const std::string text = write_session_state(collect_session_state(app));
        // The newline ending each expected line keeps "status=" from matching a line that goes on
        // to name fields.
        EXPECT_NE(text.find(c.line), std::string::npos) << text;

        // A second App starts from the defaults, so the chosen fields can reach it only through
        // the text.
        App next(RepaintNotifier{});
        LoadedState loaded;
        loaded.state = read_app_state(text);
        loaded.file_read = true;
        apply_loaded_state(next, loaded, false);
        EXPECT_EQ(next.windows.find<StatusBar>().fields(), c.fields);
    }
}

TEST(StatusBarState, AStateWithoutTheLineKeepsTheDefaultsAndImportsApplyIt) {
    App app(RepaintNotifier{});
    const Fields defaults = app.windows.find<StatusBar>().fields();
    EXPECT_EQ(defaults, (Fields{true, true, true, true, false, false, false}));
    LoadedState loaded;
    loaded.state = read_app_state("font_size=12\n");
    loaded.file_read = true;
    apply_loaded_state(app, loaded, false);
    EXPECT_EQ(app.windows.find<StatusBar>().fields(), defaults);

    test::ScratchDir dir{"status-bar-state"};
    const auto file = dir.write("fields.settings", "status=selection,access,index-time\n");
    ASSERT_TRUE(apply_settings_file(app, file).has_value());
    // The import replaces the whole set instead of adding to it: the first, third and fourth
    // fields, on by default, go off because the line does not name them.
    EXPECT_EQ(app.windows.find<StatusBar>().fields(), (Fields{false, true, false, false, true, true, false}));
}

}  // namespace
}  // namespace quorvel
