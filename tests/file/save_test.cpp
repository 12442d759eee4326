/*
 * Checks the parts beneath a save one at a time, without a document: the free space lookup, the
 * line break writer and the character encoder. The writer keeps state from one chunk to the next
 * and must be finished after the last, so its cases go through one helper that feeds the chunks in
 * order and collects the output in a string.
 */
#include "file/save.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/engine_settings.h"
#include "support/scratch_dir.h"

namespace quorvel {
namespace {
namespace fs = std::filesystem;

TEST(FreeDiskSpace, FakeValueOverridesAndBadValuesAreUnknown) {
    // 18446744073709551615 is the largest 64-bit value; one more overflows and counts as unknown
    // instead of wrapping to 0. A real 0 means a full disk and must stay distinct from unknown.
    const struct {
        const char* value;
        std::optional<std::uint64_t> expected;
    } cases[] = {{"0", 0}, {"+42", 42}, {"18446744073709551615", UINT64_MAX}, {"18446744073709551616", std::nullopt},
                 {"", std::nullopt}, {"-5", std::nullopt}, {"12a", std::nullopt}, {" 1", std::nullopt}};
    for (const auto& c : cases) {
        const EngineSettings read = test::settings_from_variables({{"QUORVEL_FAKE_FREE", c.value}});
        // The override lasts for one pass of the loop, so no case sees the value of the one
        // before.
        test::ScopedEngineSettings fake([&](EngineSettings& s) { s = read; });
        EXPECT_EQ(free_disk_space("/"), c.expected) << c.value;
    }
}

TEST(FreeDiskSpace, WalksUpToAnExistingFolder) {
    // Clears a fake value that may be set, so the real file system is asked.
    test::ScopedEngineSettings real([](EngineSettings& s) { s.fake_free.reset(); });
    const auto deep = free_disk_space(fs::path(::testing::TempDir()) / "no" / "such" / "file.txt");
    ASSERT_TRUE(deep.has_value());
    EXPECT_GT(*deep, 0u);
    // No part of this relative path exists, and its topmost parent is the empty path, yet an
    // answer is still expected.
    EXPECT_TRUE(free_disk_space("relative-missing/x").has_value());
}

// Feeds `chunks` through one conversion and returns what was written.
std::string convert(const Encoding& enc, std::optional<std::string> brk, bool lone_cr,
                    const std::vector<std::string>& chunks) {
    std::string out;
    // The writer state keeps a pointer to this sink, which therefore has to live as long as the
    // state is used.
    KeptErrorWriter sink;
    sink.write = [&out](std::string_view b) -> IoStatus {
        out.append(b);
        return {};
    };
    LineBreakWriter st;
    st.target_break = std::move(brk);
    st.encoding = enc;
    st.out = &sink;
    st.convert_lone_cr = lone_cr;
    // All chunks share one state, which is how a CR at the end of one chunk can be joined with an
    // LF at the start of the next.
    for (const auto& c : chunks) EXPECT_TRUE(write_with_line_breaks(st, c));
    // A CR that ends the last chunk is settled here, since no later chunk can show whether an LF
    // follows.
    EXPECT_TRUE(finish_line_breaks(st));
    EXPECT_EQ(st.written, out.size());
    return out;
}

TEST(LineBreakWriter, ConvertsPairsAcrossChunksAndLoneCrsByTheRule) {
    const Encoding utf8{};
    Encoding cr_only{};
    cr_only.cr_only = true;
    Encoding le{};
    le.kind = EncodingKind::Utf16Le;
    const struct {
        const char* name;
        Encoding enc;
        // The break is given as bytes in the text's own encoding, so the UTF-16 cases pass two
        // bytes per character with explicit lengths.
        std::optional<std::string> brk;
        bool lone_cr;
        std::vector<std::string> chunks;
        std::string expected;
    } cases[] = {
        {"pass-through", utf8, std::nullopt, false, {"a\r", "\nb\r"}, "a\r\nb\r"},
        {"crlf split across chunks", utf8, "\r\n", false, {"a\r", "\nb\nc"}, "a\r\nb\r\nc"},
        {"lone cr kept", utf8, "\r\n", false, {"a\rb\r"}, "a\rb\r"},
        {"lone cr converted", utf8, "\n", true, {"a\rb\r"}, "a\nb\n"},
        {"to lf", utf8, "\n", false, {"a\r\nb\r\n"}, "a\nb\n"},
        {"cr-only keeps lf, drops lf after cr", cr_only, "\r", false, {"a\r", "\nb\nc\r"}, "a\rb\nc\r"},
        {"utf-16 le", le, std::string("\r\0\n\0", 4), false, {std::string("a\0\n\0b\0", 6)},
         std::string("a\0\r\0\n\0b\0", 8)},
        {"utf-16 le pair across chunks", le, std::string("\n\0", 2), false,
         {std::string("a\0\r\0", 4), std::string("\n\0", 2)}, std::string("a\0\n\0", 4)},
        {"utf-16 le final lone cr", le, std::string("\n\0", 2), false, {std::string("a\0\r\0", 4)},
         std::string("a\0\r\0", 4)},
    };
    // In the CR-only case the pair split across the chunks becomes one CR, while the LF after "b"
    // has no CR before it and stays.
    for (const auto& c : cases) EXPECT_EQ(convert(c.enc, c.brk, c.lone_cr, c.chunks), c.expected) << c.name;
}

TEST(EncodeForSave, CountsCharactersTheTargetLacks) {
    Encoding latin1{};
    latin1.kind = EncodingKind::Iso8859_1;
    std::uint64_t count = 0;
    // The euro sign and the last character are missing from ISO 8859-1 and become "?", which makes
    // 2; U+00E9 exists there as one byte.
    EXPECT_EQ(encode_for_save(latin1, "a\u20acb\u00e9\u4e2d", count), "a?b\xe9?");
    EXPECT_EQ(count, 2u);
    count = 0;
    // The default encoding is UTF-8, which can hold any character, so nothing is replaced or
    // counted.
    EXPECT_EQ(encode_for_save(Encoding{}, "\u20ac", count), "\u20ac");
    EXPECT_EQ(count, 0u);
}

}  // namespace
}  // namespace quorvel
