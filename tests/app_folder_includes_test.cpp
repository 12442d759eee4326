// The folders of src/app/ stand in layers: commands/ (the command types and the dispatch) takes
// from src/app/ only input/ and the App's own headers at the top of src/app/, and every feature
// folder includes commands/, never the other way round; kit/ (the types every feature's record
// is written in) takes only from the layers below the features (input/, commands/, document/,
// ui/), none of which includes it; and frame/ (the frame's steps and the list of features) stands
// on top, included by no other folder. This reads the sources' #include lines and fails on a line
// of commands/ or kit/ that reaches a folder above it, on a line of a lower folder that reaches
// kit/, on a line that reaches frame/ from another folder, and on any folder that commands/ and
// that folder include both ways.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include "support/source_paths.h"
#include <string>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// The folders under src/app/ that commands/ may include.
const std::set<std::string> kBelowCommands = {"commands", "input"};
// The folders under src/app/ that kit/ may include: the layers below the features.
const std::set<std::string> kBelowKit = {"commands", "document", "input", "kit", "ui"};

struct Include {
    std::string file;    // relative to src/app/
    std::string folder;  // the included header's folder under src/app/
    std::string line;
};

// Every #include "app/<folder>/…" of the files under `app` (a src/app/ tree), with the folder of
// the including file; headers at the top of src/app/ ("app/app.h") name no folder and are left
// out.
std::map<std::string, std::vector<Include>> includes_by_folder(const fs::path& app) {
    static const std::regex kInclude(R"re(^\s*#\s*include\s*"app/([A-Za-z0-9_]+)/[^"]*")re");
    std::map<std::string, std::vector<Include>> out;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(app)) {
        const std::string ext = e.path().extension().string();
        if (!e.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
        const fs::path rel = fs::relative(e.path(), app);
        if (rel.begin() == rel.end() || std::next(rel.begin()) == rel.end()) continue;  // top of src/app/
        const std::string folder = rel.begin()->string();
        std::ifstream in(e.path());
        std::string line;
        while (std::getline(in, line)) {
            std::smatch m;
            if (std::regex_search(line, m, kInclude)) out[folder].push_back({rel.string(), m[1].str(), line});
        }
    }
    return out;
}

// The lines of commands/ that include a folder other than the ones below it.
std::string commands_reaching_up(const std::map<std::string, std::vector<Include>>& includes) {
    std::string report;
    const auto it = includes.find("commands");
    if (it == includes.end()) return report;
    for (const Include& inc : it->second) {
        if (!kBelowCommands.contains(inc.folder)) report += inc.file + ": " + inc.line + "\n";
    }
    return report;
}

// The lines of `folder` that include a folder other than `allowed`.
std::string reaching_above(const std::map<std::string, std::vector<Include>>& includes, const std::string& folder,
                           const std::set<std::string>& allowed) {
    std::string report;
    const auto it = includes.find(folder);
    if (it == includes.end()) return report;
    for (const Include& inc : it->second) {
        if (!allowed.contains(inc.folder)) report += inc.file + ": " + inc.line + "\n";
    }
    return report;
}

// The lines that include `folder` from the other folders (from those of `only_from` alone, when
// given).
std::string including(const std::map<std::string, std::vector<Include>>& includes, const std::string& folder,
                      const std::set<std::string>& only_from = {}) {
    std::string report;
    for (const auto& [from, list] : includes) {
        if (from == folder || (!only_from.empty() && !only_from.contains(from))) continue;
        for (const Include& inc : list) {
            if (inc.folder == folder) report += inc.file + ": " + inc.line + "\n";
        }
    }
    return report;
}

// The folders that include commands/ and that commands/ includes too.
std::set<std::string> folders_both_ways_with_commands(const std::map<std::string, std::vector<Include>>& includes) {
    std::map<std::string, std::set<std::string>> edges;
    for (const auto& [folder, list] : includes) {
        for (const Include& inc : list) {
            if (inc.folder != folder) edges[folder].insert(inc.folder);
        }
    }
    std::set<std::string> out;
    for (const std::string& target : edges["commands"]) {
        if (edges[target].contains("commands")) out.insert(target);
    }
    return out;
}

void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// A small tree with one fault of each kind shows that the reader sees them.
TEST(AppFolderIncludes, TheReaderFindsAFeatureIncludedFromCommandsAndTheCycleThroughIt) {
    const fs::path app = fs::path(testing::TempDir()) / "app_folder_includes" / "app";
    fs::remove_all(app.parent_path());
    write(app / "commands" / "dispatcher.cpp",
          "#include \"app/commands/command.h\"\n#include \"app/input/keys.h\"\n#include \"app/app.h\"\n"
          "  #  include \"app/search/search_commands.h\"\n// #include \"app/table/x.h\" is a comment here\n");
    write(app / "commands" / "command.h", "#pragma once\n");
    write(app / "search" / "search_commands.h", "#include \"app/commands/command_row.h\"\n");
    write(app / "table" / "table_commands.h", "#include \"app/commands/command_row.h\"\n");
    write(app / "input" / "keys.h", "#pragma once\n");
    write(app / "app.h", "#include \"app/commands/bindings.h\"\n#include \"app/search/search_state.h\"\n");
    const auto includes = includes_by_folder(app);
    EXPECT_EQ(commands_reaching_up(includes),
              "commands/dispatcher.cpp:   #  include \"app/search/search_commands.h\"\n");
    EXPECT_EQ(folders_both_ways_with_commands(includes), std::set<std::string>{"search"});
    fs::remove_all(app.parent_path());
}

// The kit reaching a feature, a layer below it reaching the kit and a feature reaching frame/.
TEST(AppFolderIncludes, TheReaderFindsTheKitReachingUpAndAFolderReachingTheFrame) {
    const fs::path app = fs::path(testing::TempDir()) / "app_folder_includes_kit" / "app";
    fs::remove_all(app.parent_path());
    write(app / "kit" / "feature_record.h",
          "#include \"app/commands/command.h\"\n#include \"app/ui/window_set.h\"\n#include \"app/tabs/tab_bar.h\"\n");
    write(app / "ui" / "confirm.cpp", "#include \"app/ui/confirm.h\"\n#include \"app/kit/question_row.h\"\n");
    write(app / "tabs" / "tab_bar.cpp", "#include \"app/kit/feature_record.h\"\n#include \"app/frame/upkeep.h\"\n");
    write(app / "frame" / "features.cpp", "#include \"app/frame/module.h\"\n#include \"app/tabs/module.h\"\n");
    const auto includes = includes_by_folder(app);
    EXPECT_EQ(reaching_above(includes, "kit", kBelowKit), "kit/feature_record.h: #include \"app/tabs/tab_bar.h\"\n");
    EXPECT_EQ(including(includes, "kit", kBelowKit), "ui/confirm.cpp: #include \"app/kit/question_row.h\"\n");
    EXPECT_EQ(including(includes, "frame"), "tabs/tab_bar.cpp: #include \"app/frame/upkeep.h\"\n");
    fs::remove_all(app.parent_path());
}

TEST(AppFolderIncludes, CommandsIncludesNoFeatureFolder) {
    const fs::path app = fs::path(QUORVEL_TEST_SUPPORT_DIR).parent_path().parent_path() / "src" / "app";
    ASSERT_TRUE(fs::is_directory(app / "commands")) << app;
    EXPECT_EQ(commands_reaching_up(includes_by_folder(app)), "")
        << "commands/ holds the command types and the dispatch; what needs a feature belongs in that feature";
}

TEST(AppFolderIncludes, NoFolderAndCommandsIncludeEachOther) {
    const fs::path app = fs::path(QUORVEL_TEST_SUPPORT_DIR).parent_path().parent_path() / "src" / "app";
    ASSERT_TRUE(fs::is_directory(app / "commands")) << app;
    EXPECT_EQ(folders_both_ways_with_commands(includes_by_folder(app)), std::set<std::string>{});
}

TEST(AppFolderIncludes, TheKitStandsBelowTheFeatures) {
    const fs::path app = fs::path(QUORVEL_TEST_SUPPORT_DIR).parent_path().parent_path() / "src" / "app";
    ASSERT_TRUE(fs::is_directory(app / "kit")) << app;
    const auto includes = includes_by_folder(app);
    EXPECT_EQ(reaching_above(includes, "kit", kBelowKit), "")
        << "kit/ holds what every feature writes its record in; what needs a feature belongs in that feature";
    EXPECT_EQ(including(includes, "kit", kBelowKit), "") << "the layers below the features do not reach the kit";
}

TEST(AppFolderIncludes, NoFolderIncludesTheFrame) {
    const fs::path app = fs::path(QUORVEL_TEST_SUPPORT_DIR).parent_path().parent_path() / "src" / "app";
    ASSERT_TRUE(fs::is_directory(app / "frame")) << app;
    EXPECT_EQ(including(includes_by_folder(app), "frame"), "")
        << "frame/ gathers the features and runs their steps; what a feature needs of it belongs in kit/ or a feature";
}

}  // namespace
}  // namespace quorvel
