// The file writer over mixes of small writes, which it gathers in its buffer, and large ones,
// which go to the file as they are when the buffer is empty: the file holds every byte in the
// order written, whether or not the disk writing is started on the way. A new file written whole
// through `write_new_file` is there complete or not at all.
#include "file/file_writer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "support/scratch_dir.h"

namespace quorvel {
namespace {

std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(FileWriter, SmallAndLargeWritesKeepTheirOrder) {
    struct Case {
        const char* name;
        std::vector<std::size_t> sizes;  // of the writes, the buffer holding 16 bytes
    } cases[] = {
        {"small ones gathered", {3, 5, 1, 7}},
        {"large first, then small", {40, 2, 3}},
        {"small, then large while the buffer holds bytes", {5, 9, 30, 1}},
        {"exactly half the buffer when empty", {8, 8, 8}},
        {"exactly the buffer", {16, 16, 1, 16}},
        {"empty writes between", {0, 9, 0, 0, 12, 0}},
        {"large ones only", {100, 33, 64}},
    };
    test::ScratchDir dir("file-writer");
    int n = 0;
    for (const auto& c : cases) {
        for (const std::uint64_t writeback : {std::uint64_t{0}, std::uint64_t{7}}) {
            SCOPED_TRACE(testing::Message() << c.name << ", writeback every " << writeback);
            const auto path = dir.path() / ("out-" + std::to_string(n++));
            auto w = FileWriter::create_new(path, 16);
            ASSERT_TRUE(w.has_value());
            if (writeback > 0) w->start_writeback_every(writeback);
            std::string want;
            char next = 'a';
            for (const std::size_t size : c.sizes) {
                std::string piece;
                for (std::size_t k = 0; k < size; ++k) {
                    piece.push_back(next);
                    next = next == 'z' ? 'a' : static_cast<char>(next + 1);
                }
                want += piece;
                ASSERT_TRUE(w->write(piece).has_value());
            }
            ASSERT_TRUE(w->sync().has_value());
            w->close();
            EXPECT_EQ(read_all(path), want);
        }
    }
}

TEST(WriteNewFile, HoldsTheBodysBytesOrNothing) {
    test::ScratchDir dir("write-new-file");
    const auto two_writes = [](const std::function<IoStatus(std::string_view)>& out) -> IoStatus {
        if (auto wrote = out("head,"); !wrote) return wrote;
        return out(std::string(100, 'x'));
    };
    const auto fails_midway = [](const std::function<IoStatus(std::string_view)>& out) -> IoStatus {
        if (auto wrote = out("partial"); !wrote) return wrote;
        return io_fail(IoError::other("the source went away"));
    };
    const std::filesystem::path existing = dir.write("existing.csv", "kept");
    struct Case {
        const char* name;
        std::filesystem::path path;
        std::function<IoStatus(const std::function<IoStatus(std::string_view)>&)> body;
        std::optional<IoErrorKind> error;  // none: written
        std::string content;               // what is at the path afterwards ("" and absent on a failure)
    } cases[] = {
        {"written and flushed", dir / "new.csv", two_writes, std::nullopt, "head," + std::string(100, 'x')},
        {"nothing written", dir / "empty.csv", [](const auto&) -> IoStatus { return {}; }, std::nullopt, ""},
        {"the body's error, the part removed", dir / "partial.csv", fails_midway, IoErrorKind::Other, ""},
        {"a name already taken is left alone", existing, two_writes, IoErrorKind::AlreadyExists, "kept"},
        {"a folder that is not there", dir / "missing" / "out.csv", two_writes, IoErrorKind::NotFound, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const IoStatus done = write_new_file(c.path, 16, c.body);
        if (!c.error) {
            EXPECT_TRUE(done.has_value()) << done.error().message;
        } else {
            ASSERT_FALSE(done.has_value());
            EXPECT_EQ(done.error().kind, *c.error) << done.error().message;
            EXPECT_FALSE(done.error().message.empty());
        }
        EXPECT_EQ(std::filesystem::exists(c.path), !c.error || c.path == existing);
        EXPECT_EQ(read_all(c.path), c.content);
    }
}

}  // namespace
}  // namespace quorvel
