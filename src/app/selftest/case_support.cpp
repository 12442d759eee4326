/*
 * Turns the App's state into texts and yes-or-no answers for checks, and builds steps that are
 * called again and again until they pass. Such a step starts its work on the first call and
 * answers wait; later calls only poll, so nothing blocks the frames that the work itself needs.
 * The open step tells its first call by the call count, the screenshot step by the phase.
 */
#include "app/selftest/case_support.h"

#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "app/app.h"
#include "app/document/document.h"
#include "utf8.h"

namespace quorvel {

namespace fs = std::filesystem;

std::string quote_text(std::string_view text) {
    std::string out = "\"";
    std::size_t i = 0;
    while (i < text.size()) {
        const char32_t c = utf8::next(text, i);
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            if (c < 0x20 || c == 0x7F) out += fmt::format("\\u{{{:x}}}", std::uint32_t(c));
            else utf8::append(out, c);
        }
    }
    out += '"';
    return out;
}

std::string some_quote_text(const std::optional<std::string>& text) {
    return text ? fmt::format("Some({})", quote_text(*text)) : std::string("None");
}

bool document_ready(const Document& doc) {
    return doc.ready() && !doc.open_job && doc.tree.counted_prefix() == doc.tree.piece_count() &&
           doc.view.first_paint.has_value();
}

// Null means either no active tab or one still loading, so a polling step can treat both as not
// yet.
Document* active_ready(App& app) {
    Document* doc = app.active_document();
    return doc && document_ready(*doc) ? doc : nullptr;
}

std::string document_text(const Document& doc) {
    const std::optional<std::string> bytes = doc.tree.read_vec(0, doc.tree.len());
    // A failed read gives the same empty text as an empty document.
    if (!bytes) return {};
    if (utf8::is_valid(*bytes)) return *bytes;
    std::string out;
    std::size_t i = 0;
    while (i < bytes->size()) utf8::append(out, utf8::next(*bytes, i));
    return out;
}

std::string active_document_text(App& app) {
    Document* doc = app.active_document();
    return doc ? document_text(*doc) : std::string();
}

std::optional<std::string> tab_text_by_name(const App& app, std::string_view name) {
    for (const auto& tab : app.tabs) {
        // A tab of this name that is still loading is passed over and the search goes on. Unlike
        // document_ready, this does not wait for the line index or the first paint.
        if (tab->tab_name() == name && tab->ready()) return document_text(*tab);
    }
    return std::nullopt;
}

void open_fixture(App& app, const SelfTest& test, std::string_view name) { app.open_path(test.fixture_dir / fs::path(name)); }

std::optional<std::string> write_fixture_file(const fs::path& path, std::string_view bytes) {
    std::error_code ec;
    // An error here is ignored because the stream then fails to open and the check at the end
    // reports it.
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    // Closing flushes the buffer, so a write that fails only then is still caught by the check
    // below.
    out.close();
    if (!out) return fmt::format("could not write {}", path.string());
    return std::nullopt;
}

Step open_fixture_step(std::string name) {
    std::string step_name = "open " + name;
    return Step{std::move(step_name), [name](StepResult& result, App& app, SelfTest& test) {
                    if (test.calls == 1) {
                        open_fixture(app, test, name);
                        result = StepResult::wait();
                        return;
                    }
                    Document* doc = active_ready(app);
                    // The name is compared because the previously active tab may still be in front
                    // and ready. It must be a bare file name, since only the last path component
                    // is matched.
                    if (doc && doc->path() && doc->path()->filename() == fs::path(name)) result = StepResult::pass();
                    else result = StepResult::wait();
                }};
}

Step screenshot_step(std::string step_name, std::string file_name) {
    return Step{std::move(step_name), [file_name](StepResult& result, App&, SelfTest& test) {
                    const fs::path path = test.screenshot_dir / file_name;
                    if (test.phase == 0) {
                        std::error_code ec;
                        fs::create_directories(test.screenshot_dir, ec);
                        // A picture left by an earlier run would otherwise pass the step before
                        // the new one is written.
                        fs::remove(path, ec);
                        test.screenshot_request = path;
                        test.phase = 1;
                        result = StepResult::wait();
                        return;
                    }
                    std::error_code ec;
                    // On an error file_size returns the largest value, which is above 0, so the
                    // error code must be tested too. An empty file keeps the step waiting.
                    result = fs::file_size(path, ec) > 0 && !ec ? StepResult::pass() : StepResult::wait();
                }};
}

}  // namespace quorvel
