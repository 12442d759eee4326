// The names the filter and the column tools work with.
#include "app/table/filter_rows_window.h"

#include <gtest/gtest.h>

#include "app/table/table_export.h"

namespace quorvel {
namespace {

// Runs two tables of tab names through filtered_file_name and export_stem, printing the name that
// failed with each mismatch.
TEST(TableNames, OutputNamesFromTheTabName) {
    // Only the last extension is split off, so "sales.2024.csv" keeps "sales.2024"; a leading dot
    // starts no extension, and ".." or an empty name falls back to "rows".
    const std::pair<const char*, const char*> filtered[] = {
        {"orders.csv", "orders.filtered.csv"}, {"sales.2024.csv", "sales.2024.filtered.csv"},
        {".hidden", ".hidden.filtered.csv"},   {"plain", "plain.filtered.csv"},
        {"..", "rows.filtered.csv"},           {"", "rows.filtered.csv"},
    };
    for (const auto& [name, file] : filtered) EXPECT_EQ(filtered_file_name(name), file) << name;
    const std::pair<const char*, const char*> stems[] = {
        {"sales.csv", "sales"}, {"sales.2024.csv", "sales.2024"}, {".bashrc", ".bashrc"}, {"README", "README"},
        {"..", ".."},
    };
    for (const auto& [name, stem] : stems) EXPECT_EQ(export_stem(name), stem) << name;
}

}  // namespace
}  // namespace quorvel
