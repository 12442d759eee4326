// Replays the inputs kept from fuzzing the compressed-input readers: the seeds, corpus entries
// that reach deep into the decoders and the tar walker (damaged streams, odd headers), and any
// input that once crashed or hung a reader. Each must end in a clean result or an error.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../../fuzz/targets.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> kept_inputs(const char* target) {
    std::vector<fs::path> files;
    const fs::path dir = fs::path(QUORVEL_FIXTURES) / "decompress" / "fuzz" / target;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        if (e.is_regular_file()) files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string bytes_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(FuzzInputs, KeptDecoderInputsEndCleanly) {
    const auto files = kept_inputs("decompress");
    ASSERT_FALSE(files.empty());
    for (const auto& f : files) {
        SCOPED_TRACE(f.filename().string());
        const std::string b = bytes_of(f);
        fuzz::run_decompress(reinterpret_cast<const std::uint8_t*>(b.data()), b.size());
    }
}

TEST(FuzzInputs, KeptTarInputsEndCleanly) {
    const auto files = kept_inputs("tar");
    ASSERT_FALSE(files.empty());
    for (const auto& f : files) {
        SCOPED_TRACE(f.filename().string());
        const std::string b = bytes_of(f);
        fuzz::run_tar(reinterpret_cast<const std::uint8_t*>(b.data()), b.size());
    }
}

// The seeds themselves decode: the harness is not broken into always failing.
TEST(FuzzInputs, SeedStreamsDecodeToTheirText) {
    const auto files = kept_inputs("decompress");
    std::size_t decoded = 0;
    for (const auto& f : files) {
        if (!f.filename().string().starts_with("seed-")) continue;
        const std::string b = bytes_of(f);
        EXPECT_GT(fuzz::run_decompress(reinterpret_cast<const std::uint8_t*>(b.data()), b.size()), 0u) << f;
        ++decoded;
    }
    EXPECT_EQ(decoded, 4u) << "one seed per decoder";
    std::size_t archives = 0;
    for (const auto& f : kept_inputs("tar")) {
        if (!f.filename().string().starts_with("seed-")) continue;
        const std::string b = bytes_of(f);
        EXPECT_EQ(fuzz::run_tar(reinterpret_cast<const std::uint8_t*>(b.data()), b.size()), 2u) << f;
        ++archives;
    }
    EXPECT_EQ(archives, 3u) << "one seed per tar format";
}

}  // namespace
}  // namespace quorvel
