// libFuzzer target of the replacement text: escapes, the template's group references and their
// expansion over a small document. The input is a replacement text, a NUL byte, then the
// document's text. Any replacement text is valid, so the only failures are crashes, hangs and
// broken promises, checked with a trap:
//   - the escaped text is never longer than the typed one, and is marked for expansion exactly
//     when the search is an expression and the text holds "$";
//   - a template written back in its canonical form ($$, ${n}, ${name}) parses to the same parts;
//   - expansion never fails, and a text without "$" comes back unchanged.
//
// Built and run by fuzz/run.sh (target replace_template); inputs worth keeping go to
// tests/fixtures/fuzz/replace_template/, which tests/fuzz/kept_inputs_test.cpp replays.
#include "replace_template_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quorvel::fuzz::run_replace_template(data, size);
    return 0;
}
