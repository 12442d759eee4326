// The set-up shared by the compressed-input tests: a TMPDIR of the test's own (so unpacked
// copies land in a private folder that can be checked for leftovers), a work folder for inputs,
// file helpers, and the system's own compressors run with argument vectors.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <memory>
#include <string>
#include <vector>

#include "compress_out.h"
#include "decompress/unpacked.h"
#include "support/run_tool.h"
#include "support/scratch_dir.h"

namespace quorvel::test {

namespace fs = std::filesystem;

class DecompressTest : public testing::Test {
protected:
    void SetUp() override {
        if (const char* old = std::getenv("TMPDIR")) saved_tmpdir_ = old;
        scratch_ = std::make_unique<ScratchDir>("decompress");
        root_ = scratch_->path();
        fs::create_directories(root_ / "tmp");
        fs::create_directories(root_ / "work");
        ::setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
        set_unpacked_folder(std::nullopt);
    }
    void TearDown() override {
        set_unpacked_folder(std::nullopt);
        if (saved_tmpdir_) {
            ::setenv("TMPDIR", saved_tmpdir_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
        scratch_.reset();
    }

    fs::path work(const std::string& name) const { return root_ / "work" / name; }

    static void write_file(const fs::path& p, std::string_view bytes) {
        fs::create_directories(p.parent_path());
        std::ofstream out(p, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    static std::string read_file(const fs::path& p) { return test::read_file(p); }

    // Everything left under the unpacked-copies folder (files and folders).
    static std::vector<fs::path> copies_left() {
        std::vector<fs::path> left;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(unpacked_folder(), ec), end; !ec && it != end; it.increment(ec)) {
            left.push_back(it->path());
        }
        return left;
    }

    // Log-like text: compressible, but not so much that the compressed form stays tiny.
    static std::string log_text(std::size_t size, std::uint64_t seed) {
        static constexpr const char* kWords[] = {"alpha", "beta", "gamma", "delta", "GET", "POST", "ok", "retry"};
        std::mt19937_64 rng(seed);
        std::string s;
        s.reserve(size + 128);
        std::uint64_t line = 0;
        while (s.size() < size) {
            s += std::to_string(line++);
            s += ' ';
            s += kWords[rng() % 8];
            s += ' ';
            s += std::to_string(rng() % 1000000007);
            s += '\n';
        }
        s.resize(size);
        return s;
    }

    // The system tool's compressed form of `content`, written to `name` in the work folder;
    // empty path when the tool is missing.
    fs::path tool_compress(const std::string& name, const std::string& content, const std::vector<std::string>& argv) {
        if (!tool_available(argv[0])) return {};
        const fs::path plain = work(name + ".plain");
        write_file(plain, content);
        std::vector<std::string> args = argv;
        args.push_back(plain.string());
        const ToolRun run = run_tool(args);
        fs::remove(plain);
        if (run.exit_code != 0) return {};
        const fs::path out = work(name);
        write_file(out, run.out);
        return out;
    }

    // The argument vector that writes `c` to standard output.
    static std::vector<std::string> compressor(Compression c) {
        switch (c) {
            case Compression::Gzip: return {"gzip", "-c", "-6"};
            case Compression::Zstd: return {"zstd", "-q", "-c", "-3"};
            case Compression::Xz: return {"xz", "-c", "-1", "-T1"};
            case Compression::Bzip2: return {"bzip2", "-c", "-9"};
            case Compression::None: break;
        }
        return {"cat"};
    }
    static std::string extension(Compression c) {
        switch (c) {
            case Compression::Gzip: return ".gz";
            case Compression::Zstd: return ".zst";
            case Compression::Xz: return ".xz";
            case Compression::Bzip2: return ".bz2";
            case Compression::None: break;
        }
        return "";
    }

    std::unique_ptr<ScratchDir> scratch_;
    fs::path root_;
    std::optional<std::string> saved_tmpdir_;
};

}  // namespace quorvel::test
