// One tester for every code path a text engine must agree on: the text over every kind of byte
// source (SourceKinds: mapped with tiny and program windows, chunked, positional and remote
// workers with tiny blocks), plus an edited text whose middle third lives in the add buffer;
// crossed, where a behaviour has them, with window sizes and thread counts. Each configuration
// is labelled, so a failing assertion names the path it took:
//
//     TextKinds texts(bytes, enc);
//     for_each_configuration(texts, {7, 64, 4096}, {2, 5}, [&](const Configuration& c) {
//         EXPECT_EQ(search(c.text, c.window, c.threads), expected);
//     });
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "encoding.h"
#include "file.h"
#include "index.h"
#include "support/source_kinds.h"
#include "text/tree.h"

namespace quorvel::test {

// A snapshot of the text over `source`, with an index that has counted nothing yet.
inline PieceTree tree_over(const SharedSource& source, const Encoding& enc) {
    return PieceTree::open(source, LineIndex::from_blocks(source->size(), {0}), enc).snapshot();
}

// Such a snapshot of the file at `path` (its own source, not chunked) in the default encoding,
// as a job is handed a tab's text; a file that cannot be opened fails the test.
inline PieceTree tree_of(const std::filesystem::path& path) {
    auto source = open_source(path, false);
    EXPECT_TRUE(source.has_value());
    return tree_over(*source, Encoding{});
}

struct TextCase {
    std::string name;
    PieceTree text;
};

class TextKinds {
public:
    TextKinds(std::string_view bytes, const Encoding& enc) : sources_(bytes) {
        for (const SourceCase& c : sources_.cases()) cases_.push_back({c.name, tree_over(c.source, enc)});
        if (bytes.size() < 8) return;
        // The middle third typed again: the same bytes, read across file and add pieces. The
        // bounds stay on even offsets so that UTF-16 code units are never split.
        PieceTree edited = PieceTree::open(sources_.cases().front().source, LineIndex::from_blocks(bytes.size(), {0}), enc);
        const std::size_t start = (bytes.size() / 3) & ~std::size_t{1};
        const std::size_t end = (2 * bytes.size() / 3) & ~std::size_t{1};
        edited.replace(start, end, bytes.substr(start, end - start));
        cases_.push_back({"edited", edited.snapshot()});
    }

    const std::vector<TextCase>& cases() const { return cases_; }
    // The first case (mapped, tiny windows): the one a test's reference answer is taken from.
    const PieceTree& reference() const { return cases_.front().text; }
    const SourceKinds& sources() const { return sources_; }

private:
    SourceKinds sources_;
    std::vector<TextCase> cases_;
};

struct Configuration {
    const std::string& name;  // the text's
    const PieceTree& text;
    std::uint64_t window;
    std::size_t threads;
};

// Runs `check` for every window size, thread count and text (in that nesting), each under a
// trace that names the text and every dimension that has more than one value.
template <class Check>
void for_each_configuration(const TextKinds& texts, std::initializer_list<std::uint64_t> windows,
                            std::initializer_list<std::size_t> threads, Check&& check) {
    for (const std::uint64_t window : windows) {
        for (const std::size_t thread_count : threads) {
            for (const TextCase& c : texts.cases()) {
                std::string label = c.name;
                if (windows.size() > 1) label += ", window " + std::to_string(window);
                if (threads.size() > 1) label += ", " + std::to_string(thread_count) + " threads";
                SCOPED_TRACE(label);
                check(Configuration{c.name, c.text, window, thread_count});
            }
        }
    }
}

// Every window size and text, on one thread.
template <class Check>
void for_each_configuration(const TextKinds& texts, std::initializer_list<std::uint64_t> windows, Check&& check) {
    for_each_configuration(texts, windows, {1}, std::forward<Check>(check));
}

}  // namespace quorvel::test
