// Real documents for the drain's appliers: a ready tab holding a text, added to a real App.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/app.h"
#include "app/document/document.h"
#include "app/task_outcome.h"
#include "decompress/unpacked.h"

namespace quorvel {

// A ready, unmodified document holding `text` (typed into an empty tree, so every count is
// exact).
inline std::unique_ptr<Document> text_document(std::uint64_t id, const std::string& text, std::uint64_t untitled_number = 1) {
    auto doc = Document::new_untitled(id, untitled_number);
    doc->tree.replace(0, 0, text);
    doc->saved_modification_id = doc->modification_id;
    return doc;
}

// Such a document as a tab of the App, made the active tab.
inline Document& add_text_tab(App& app, const std::string& text) {
    auto doc = text_document(app.tab_counters.next_document_id++, text, ++app.tab_counters.untitled_count);
    Document& ref = *doc;
    app.tabs.push_back(std::move(doc));
    app.active_tab = app.tabs.size() - 1;
    return ref;
}

inline std::string text_of(const Document& doc) { return doc.tree.read_vec(0, doc.text_length()).value_or("<failed>"); }

inline void send(App& app, AppMessage message) { (void)app.message_sender.send(std::move(message)); }

inline void finish_task(App& app, TaskOutcome outcome, std::string label = "Working") {
    const TaskEntry row = app.tasks.add(std::move(label));
    send(app, msg::TaskFinished{std::make_shared<TaskOutcome>(std::move(outcome)), row.id});
    app.drain_messages();
}

// A temporary output file as a task leaves it (a merge, a tool's new table, an external
// command's output), inside the unpacked-copies folder; `size` pads it with zeros.
inline std::filesystem::path task_output_file(const std::string& bytes, std::uint64_t size = 0) {
    const std::filesystem::path path = temp_output_path("command-output.txt");
    EXPECT_TRUE(create_temp_output_folder(path).has_value());
    std::ofstream(path, std::ios::binary) << bytes;
    if (size > bytes.size()) std::filesystem::resize_file(path, size);
    return path;
}

}  // namespace quorvel
