/*
 * Checks TextPeek against next_line_start, line_start_before and the raw bytes for four break and
 * encoding forms, with small blocks so that seams fall throughout the text.
 */
#include "filter/peek.h"

#include <gtest/gtest.h>

#include "filter/filter_fixture.h"
#include "lines.h"

namespace quorvel {
namespace {

// The block look must answer exactly as the line readers do, at every offset and block seam.
TEST(TextPeek, AgreesWithTheLineReadersEverywhere) {
    struct Form {
        const char* name;
        Encoding enc;
        const char* text;
    };
    const Form forms[] = {
        {"lf", test::kUtf8, "ab\n\ncdef\r\ng\nhij"},
        {"cr-only", test::kCrOnly, "ab\r\rcd\nef\rg"},
        {"utf16le", test::kLe, "ab\n\ncdef\r\ng\nhij\n"},
        {"utf16be", test::kBe, "ab\ncd\r\n\ne"},
    };
    for (const Form& f : forms) {
        SCOPED_TRACE(f.name);
        const std::string bytes = test::encoded(f.enc, f.text);
        test::TextKinds texts(bytes, f.enc);
        // The window here is TextPeek's block size.
        test::for_each_configuration(texts, {2, 4, 6, 64}, [&](const test::Configuration& c) {
            // One peek answers all the queries of a configuration, so an answer must not depend on
            // what was asked before.
            TextPeek peek(&c.text, c.window);
            // Steps by code unit, so UTF-16 offsets stay even, and includes the end of the text.
            for (std::uint64_t p = 0; p <= bytes.size(); p += f.enc.unit()) {
                SCOPED_TRACE(p);
                EXPECT_EQ(peek.next_line_start(p), next_line_start(c.text, p));
                EXPECT_EQ(peek.line_start_before(p), line_start_before(c.text, p));
                for (std::uint64_t q = p + 1; q <= bytes.size(); ++q) {
                    // An empty answer is allowed; bytes that are given must be exact.
                    if (const auto got = peek.bytes(p, q)) { EXPECT_EQ(std::string(*got), bytes.substr(p, q - p)); }
                }
            }
        });
    }
}

}  // namespace
}  // namespace quorvel
