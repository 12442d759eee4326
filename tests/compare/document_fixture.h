// Documents for engine tests: bytes written to a temporary file and opened as a PieceTree with
// a given encoding, and a folder of their own for the spill files of the engines under test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "decompress/unpacked.h"
#include "index.h"
#include "support/scratch_dir.h"
#include "support/source_kinds.h"
#include "text/tree.h"

namespace quorvel::test {

inline PieceTree document_of(const std::string& bytes, Encoding encoding = {}) {
    if (bytes.empty()) return PieceTree::open(ByteSource::empty(), LineIndex::from_blocks(0, {}), encoding);
    auto source = open_source(write_temp_file(to_bytes(bytes), "doc"), false);
    EXPECT_TRUE(source.has_value());
    return PieceTree::open(*source, LineIndex::from_blocks((*source)->size(), {}), encoding);
}

inline Encoding utf16le() { return Encoding{2, EncodingKind::Utf16Le, false}; }

inline std::string to_utf16le(std::string_view ascii, bool bom = true) {
    std::string out = bom ? std::string("\xFF\xFE", 2) : std::string();
    for (char c : ascii) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

// Points the unpacked-copies folder (where spill folders go) at a scratch folder for the test,
// and tells whether anything was left in it.
class SpillPlace {
public:
    SpillPlace() : dir_("spill-place") { set_unpacked_folder(dir_.path()); }
    ~SpillPlace() { set_unpacked_folder(std::nullopt); }
    SpillPlace(const SpillPlace&) = delete;
    SpillPlace& operator=(const SpillPlace&) = delete;

    // Entries left in the copies folder (spill folders not removed).
    std::vector<std::string> leftovers() const {
        std::vector<std::string> out;
        const auto copies = dir_.path() / "Quorvel unpacked";
        std::error_code ec;
        if (!std::filesystem::exists(copies, ec)) return out;
        for (const auto& e : std::filesystem::directory_iterator(copies)) out.push_back(e.path().filename().string());
        return out;
    }
    // Whether any spill folder was ever made (the copies folder exists).
    bool touched() const { return std::filesystem::exists(dir_.path() / "Quorvel unpacked"); }

private:
    ScratchDir dir_;
};

}  // namespace quorvel::test
