// What the self-test's case bodies share: reading the App's state in the form their checks
// need, the quoted form of texts in failure messages, fixture writing, and the generic steps
// (open a fixture file, take a screenshot) that sit between the cases.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/selftest/self_test.h"

namespace quorvel {

class App;
class Document;

// A text in its quoted, escaped form: "a\nb" with \n, \r, \t, \", \\ and other control
// characters as \u{..}; invalid UTF-8 is replaced first.
std::string quote_text(std::string_view text);
// Some("…") or None.
std::string some_quote_text(const std::optional<std::string>& text);

// A document that has finished loading: Ready with its open result applied, its line index
// complete and its text view laid out at least once.
bool document_ready(const Document& doc);
// The active document, when there is one and it is ready.
Document* active_ready(App& app);

// The whole text of a document (invalid UTF-8 replaced).
std::string document_text(const Document& doc);
// The whole text of the active document; the App must have an active document.
std::string active_document_text(App& app);
// The first Ready tab whose name is exactly `name`: its whole text; none when there is none.
std::optional<std::string> tab_text_by_name(const App& app, std::string_view name);

// Opens `fixture_dir`/name as the App's open operation does.
void open_fixture(App& app, const SelfTest& test, std::string_view name);

// Writes a whole file (creating or truncating it); the error's text on failure.
std::optional<std::string> write_fixture_file(const std::filesystem::path& path, std::string_view bytes);

// The generic step "open {name}": opens the fixture file as the active tab and passes once it
// is ready (the runner's time limit applies).
Step open_fixture_step(std::string name);
// The generic step `step_name`: takes a screenshot of the window into the run's screenshot
// folder as `file_name` and passes once the file exists.
Step screenshot_step(std::string step_name, std::string file_name);

}  // namespace quorvel
