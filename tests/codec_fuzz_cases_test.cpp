// Replays the inputs kept from fuzzing the text codecs (the seeds, and every input that once
// broke a promise of a codec) through the fuzz target's own checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../fuzz/codec_target.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

std::string bytes_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(CodecFuzzCases, KeptInputsKeepEveryPromise) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::path(QUORVEL_FIXTURES) / "fuzz" / "codec", ec)) {
        if (e.is_regular_file()) files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    ASSERT_GE(files.size(), 5u);
    for (const auto& f : files) {
        SCOPED_TRACE(f.filename().string());
        EXPECT_EQ(fuzz::check_codec_input(bytes_of(f)), "");
    }
}

// The checks themselves catch what they are there to catch: messages that name the wrong place,
// and decoders' messages of another form.
TEST(CodecFuzzCases, ChecksRecogniseTheDecodersMessages) {
    using fuzz::detail::check_named_char;
    struct Case {
        const char* text;
        const char* message;
        bool accepted;
    };
    const Case cases[] = {
        {"48g9", "“g” (character 3) is not a hex digit.", true},
        {"48g9", "“g” (character 2) is not a hex digit.", false},
        {"é1", "“é” (character 1) is not a hex digit.", true},
        {"486", "An odd number of hex digits.", true},
        {"486", "odd", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(check_named_char("hex", c.text, c.message, ") is not a hex digit.", "An odd number of hex digits.")
                      .empty(),
                  c.accepted);
    }
    // And the real decoders pass them.
    for (const char* text : {"48g9", "é1", "486", "Zm9v!", "Zm9vY", "100%", "%4", "\\x", "\\u12", "abc\\"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(fuzz::check_codec_input(text), "");
    }
}

}  // namespace
}  // namespace quorvel
