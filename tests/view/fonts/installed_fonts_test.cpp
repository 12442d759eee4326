// The installed monospace fonts found from file names.
#include <gtest/gtest.h>

#include "view/fonts/installed_fonts.h"
#include "support/scratch_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

TEST(InstalledFontsTest, NamesFromFileNames) {
    struct Case {
        const char* stem;
        const char* name;
    };
    // The expected names show the rules: the part from the hyphen on is dropped, an underscore
    // becomes a space, and a space goes in where a small letter meets a capital. A run of capitals
    // stays whole, so IBMPlexMono gives "IBMPlex Mono".
    for (const Case c : {Case{"JetBrainsMono-Regular", "Jet Brains Mono"}, Case{"DejaVuSansMono", "Deja Vu Sans Mono"},
                         Case{"SourceCodePro-Regular", "Source Code Pro"}, Case{"Hack-Regular", "Hack"},
                         Case{"IBMPlexMono-Regular", "IBMPlex Mono"}, Case{"Ubuntu_Mono-R", "Ubuntu Mono"}}) {
        EXPECT_EQ(font_display_name(c.stem), c.name) << c.stem;
    }
}

TEST(InstalledFontsTest, FoldersAreScannedForMonospaceFilesOnly) {
    test::ScratchDir system("fonts-system"), user("fonts-user");
    // The files are empty, so only their names can decide what is listed. MONO.TTF checks that the
    // extension matches in capitals too.
    for (const char* f : {"JetBrainsMono-Regular.ttf", "CascadiaCode.ttf", "CascadiaMono.ttf", "CascadiaMonoPL-Bold.ttf",
                          "HackNerdFont-Regular.ttf", "consola.ttf", "consolab.ttf", "cour.ttf", "courbd.ttf",
                          "Arial.ttf", "MONO.TTF", "readme-mono.txt"})
        system.write(f, "");
    fs::create_directories(system / "deep");
    system.write("deep/FiraCode-Regular.otf", "");
    user.write("JetBrainsMono-Regular.ttf", "");
    // The user folder is scanned to depth 3 below, so following this link would add Fira Code to
    // the list. The system scan cannot add it, as depth 0 stays out of "deep".
    fs::create_directory_symlink(system / "deep", user / "linked");

    const auto list = list_system_fonts({{system.path(), 0}, {user.path(), 3}});
    std::vector<std::string> shown;
    for (const InstalledFont& f : list) shown.push_back(f.name);
    // The order ignores case: "consolab" stands before "Consolas", where a plain byte comparison
    // would put it last.
    EXPECT_EQ(shown, (std::vector<std::string>{"Cascadia Code", "Cascadia Mono", "consolab", "Consolas", "Courier New",
                                               "Jet Brains Mono", "MONO"}));
    for (const InstalledFont& f : list) {
        if (f.name == "Jet Brains Mono") {
            EXPECT_EQ(f.path.parent_path(), system.path()) << "the first folder's copy is kept";
        }
    }
    // Depth 1 enters the subfolder; a link to a folder is never entered.
    const auto deep = list_system_fonts({{system.path(), 1}});
    EXPECT_TRUE(std::any_of(deep.begin(), deep.end(), [](const InstalledFont& f) { return f.name == "Fira Code"; }));
    // A folder that does not exist gives an empty list, not an exception.
    const auto missing = list_system_fonts({{system / "absent", 2}});
    EXPECT_TRUE(missing.empty());
    // The settings' folders come first, in order.
    const auto dirs = font_dirs(FontDirSettings{fs::path("/w"), fs::path("/l"), false});
    // With the last setting false, no folder beyond these two is added. The assertion also guards
    // the indexing that follows.
    ASSERT_EQ(dirs.size(), 2u);
    EXPECT_EQ(dirs[0].folder, fs::path("/w/Fonts"));
    EXPECT_EQ(dirs[1].folder, fs::path("/l/Microsoft/Windows/Fonts"));
}

TEST(InstalledFontsTest, FontconfigFoldersHoldTheSystemsMonospaceFont) {
    // Default settings scan the machine's real folders, so the result varies and only the
    // existence of each listed path can be checked.
    const auto list = list_system_fonts(font_dirs(FontDirSettings{}));
    if (list.empty()) GTEST_SKIP() << "no monospace font installed";
    for (const InstalledFont& f : list) EXPECT_TRUE(fs::exists(f.path)) << f.path;
}

}  // namespace
}  // namespace quorvel
