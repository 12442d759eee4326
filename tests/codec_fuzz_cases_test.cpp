// The checks of the text codecs' fuzz target (its kept inputs are replayed by
// tests/fuzz/kept_inputs_test.cpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../fuzz/codec_target.h"

namespace quorvel {
namespace {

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
