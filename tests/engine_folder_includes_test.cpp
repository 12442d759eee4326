// Engine folders that use each other do so one way: the lower folder of each pair below includes
// nothing from the upper one, so that the two can be read, built and changed in that order. This
// reads the sources' #include lines and fails on a line of the lower folder that reaches the
// upper one.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/source_paths.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

struct OneWay {
    const char* upper;
    const char* lower;
    const char* why;
};

const OneWay kOneWay[] = {
    {"table", "log",
     "the tables read the times in their cells with the log's timestamp scanner; what the log's CSV outputs "
     "need to write a field is in csv_quote.h, below both"},
};

// The #include lines of the files under `src`/`lower` that name a header under `upper`/, each as
// "file: line" with the file relative to `src`.
std::vector<std::string> includes_reaching(const fs::path& src, const std::string& lower, const std::string& upper) {
    const std::regex include(R"re(^\s*#\s*include\s*"([A-Za-z0-9_]+)/[^"]*")re");
    std::vector<std::string> out;
    if (!fs::is_directory(src / lower)) return out;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(src / lower)) {
        const std::string ext = e.path().extension().string();
        if (!e.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
        std::ifstream in(e.path());
        std::string line;
        while (std::getline(in, line)) {
            std::smatch m;
            if (std::regex_search(line, m, include) && m[1].str() == upper) {
                out.push_back(fs::relative(e.path(), src).string() + ": " + line);
            }
        }
    }
    return out;
}

void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// A small tree shows what the reader takes for an include of the upper folder: an indented
// directive, in a header or a source, and not a comment, another folder of the same prefix or a
// header at the top of src/.
TEST(EngineFolderIncludes, TheReaderFindsTheLowerFolderIncludingTheUpperOne) {
    const fs::path src = fs::path(testing::TempDir()) / "engine_folder_includes" / "src";
    fs::remove_all(src.parent_path());
    write(src / "log" / "values.cpp",
          "#include \"log/values.h\"\n#include \"csv_quote.h\"\n  #  include \"table/fields.h\"\n"
          "// #include \"table/chart.h\" in a comment\n#include \"tables/other.h\"\n");
    write(src / "log" / "deep" / "part.h", "#pragma once\n#include \"table/dialect_types.h\"\n");
    write(src / "table" / "chart.cpp", "#include \"log/timestamp.h\"\n");
    std::vector<std::string> found = includes_reaching(src, "log", "table");
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"log/deep/part.h: #include \"table/dialect_types.h\"",
                                               "log/values.cpp:   #  include \"table/fields.h\""}));
    EXPECT_EQ(includes_reaching(src, "table", "log"),
              std::vector<std::string>{"table/chart.cpp: #include \"log/timestamp.h\""});
    fs::remove_all(src.parent_path());
}

TEST(EngineFolderIncludes, TheLowerFolderOfEachPairIncludesNothingOfTheUpperOne) {
    const fs::path src = fs::path(QUORVEL_TEST_SUPPORT_DIR).parent_path().parent_path() / "src";
    for (const OneWay& pair : kOneWay) {
        ASSERT_TRUE(fs::is_directory(src / pair.upper) && fs::is_directory(src / pair.lower)) << src;
        std::string lines;
        for (const std::string& line : includes_reaching(src, pair.lower, pair.upper)) lines += line + "\n";
        EXPECT_EQ(lines, "") << pair.lower << "/ stands below " << pair.upper << "/: " << pair.why;
    }
}

}  // namespace
}  // namespace quorvel
