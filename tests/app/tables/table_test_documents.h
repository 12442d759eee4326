// A ready tab shown as a table of comma-separated values with a header record.
#pragma once

#include <memory>
#include <string>

#include "app/frame/frame_test_documents.h"
#include "view/table_view.h"

namespace quorvel {

inline Document& add_table_tab(App& app, const std::string& text) {
    Document& doc = add_text_tab(app, text);
    doc.table_view = true;
    doc.table_dialect = Dialect{};
    doc.table_grid = std::make_shared<TableGrid>();
    doc.table_grid->dialect = Dialect{};
    doc.table_grid->has_header = true;
    return doc;
}

}  // namespace quorvel
