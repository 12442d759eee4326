// A ready tab shown as a table of comma-separated values with a header record.
#pragma once

#include <memory>
#include <string>

#include "app/frame/frame_test_documents.h"
#include "app/tables/table_tabs.h"

namespace quorvel {

inline Document& add_table_tab(App& app, const std::string& text) {
    Document& doc = add_text_tab(app, text);
    doc.table_view = true;
    doc.table_dialect = Dialect{};
    TableGrid& grid = shown_table_grid(app, doc.id());
    grid.dialect = Dialect{};
    grid.has_header = true;
    return doc;
}

}  // namespace quorvel
