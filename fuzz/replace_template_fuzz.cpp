// libFuzzer target of the replacement text: escapes, the template's group references and their
// expansion over a small document. The input is a replacement text, a NUL byte, then the
// document's text. Any replacement text is valid, so the only failures are crashes, hangs and
// broken promises, checked with a trap:
//   - the escaped text is never longer than the typed one, and is marked for expansion exactly
//     when the search is an expression and the text holds "$";
//   - a template written back in its canonical form ($$, ${n}, ${name}) parses to the same parts;
//   - expansion never fails, and a text without "$" comes back unchanged.
//
// Built outside the normal build, against a library of the normal build:
//   clang++-16 -std=c++2b -O1 -g -D__cpp_concepts=202002L -Wno-macro-redefined \
//     -Wno-builtin-macro-redefined -fsanitize=fuzzer,address,undefined -Isrc -Itests \
//     fuzz/replace_template_fuzz.cpp src/replace.cpp build-replace/libquorvel_core.a \
//     $(pkg-config --libs libpcre2-8 fmt libutf8proc) -o /tmp/replace_template_fuzz
//   /tmp/replace_template_fuzz -max_total_time=180 tests/fixtures/replace/fuzz
// Inputs worth keeping go to tests/fixtures/replace/fuzz/, which tests/replace_test.cpp replays.
#include "replace_template_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quorvel::fuzz::run_replace_template(data, size);
    return 0;
}
