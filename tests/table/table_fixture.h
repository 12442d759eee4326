// Helpers of the table engine tests: the document forms every table reader must agree on
// (line-break styles, CR-only, byte-order marks, UTF-16 in both byte orders), tables written from
// known cell values, random tables, and the cells of a document as the record walk reads them.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "filter/filter_fixture.h"
#include "table/fields.h"
#include "table/walk.h"

namespace quorvel::test {

using Cells = std::vector<std::vector<std::string>>;

// `bytes` as a snapshot over the first of the source kinds, for a test that reads its table once
// rather than over every kind.
inline PieceTree tree_of_bytes(const std::string& bytes, const Encoding& enc = kUtf8) {
    return tree_over(SourceKinds(bytes).cases().front().source, enc);
}

struct TableForm {
    const char* name;
    Encoding enc;
    const char* brk;
};

inline const std::vector<TableForm>& table_forms() {
    static const std::vector<TableForm> forms = {
        {"lf", kUtf8, "\n"},          {"crlf", kUtf8, "\r\n"},         {"cr-only", kCrOnly, "\r"},
        {"bom lf", kUtf8Bom, "\n"},   {"utf16le crlf", kLe, "\r\n"},   {"utf16be lf", kBe, "\n"},
    };
    return forms;
}

// The table as document bytes: each cell through quote_field, rows joined by the form's break,
// with or without a final break.
inline std::string table_bytes(const TableForm& form, const Dialect& d, const Cells& rows, bool final_break) {
    std::string text;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            if (c > 0) text += static_cast<char>(d.delim);
            text += quote_field(rows[r][c], d);
        }
        if (r + 1 < rows.size() || final_break) text += form.brk;
    }
    return encoded(form.enc, text);
}

// Random cells: plain words, numbers, empties, and texts that need quotes (delimiters, quotes,
// LF and CR LF inside, white space at the ends).
inline std::string random_cell(std::mt19937_64& rng, const TableForm& form) {
    static const char* pieces[] = {"a", "bc", "42", "-3.5", "", ",", "\"", " x", "y ", "é", "1e3", "q\"q", ";", "|"};
    std::string cell;
    const int n = static_cast<int>(rng() % 4);
    for (int i = 0; i < n; ++i) {
        cell += pieces[rng() % std::size(pieces)];
        if (rng() % 23 == 0) cell += form.brk;  // a line break held in a quoted field
    }
    return cell;
}

inline Cells random_table(std::mt19937_64& rng, const TableForm& form, std::size_t rows, std::size_t max_cols) {
    Cells out;
    for (std::size_t r = 0; r < rows; ++r) {
        std::vector<std::string> row;
        const std::size_t cols = 1 + rng() % max_cols;
        for (std::size_t c = 0; c < cols; ++c) row.push_back(random_cell(rng, form));
        // A row of one empty cell is an empty line, which every reader takes as one empty field.
        out.push_back(std::move(row));
    }
    return out;
}

// The cells of every record the walk hands on.
inline Cells walked_cells(const PieceTree& tree, const Dialect& d, std::uint64_t window, WalkOutcome& outcome) {
    Cells out;
    CellReads reads;
    outcome = for_each_record(
        tree, d, 0, tree.len(), CancelFlag(), nullptr,
        [&](const WalkRecord& r) {
            std::vector<std::string> row;
            for (std::size_t i = 0; i < r.fields.size(); ++i)
                row.push_back(read_field_text(tree, d, r.fields, i, reads).text);
            out.push_back(std::move(row));
            return !reads.read_failed;
        },
        window);
    return out;
}

}  // namespace quorvel::test

namespace quorvel::test {

// Every code path a whole-table scan must agree on: each source kind (and an edited text) with a
// tiny window, a block-sized one and the program's window.
template <class Fn>
void for_each_table_path(const std::string& bytes, const Encoding& enc, Fn&& fn) {
    TextKinds texts(bytes, enc);
    for (const auto& [name, tree] : texts.cases()) {
        for (const std::uint64_t window : {std::uint64_t{3}, std::uint64_t{4096}, kWalkWindow}) {
            SCOPED_TRACE(name + " window " + std::to_string(window));
            fn(tree, window);
        }
    }
}

// The cell of a row as the readers see it: the empty text past the row's end.
inline std::string cell_of(const std::vector<std::string>& row, std::size_t col) {
    return col < row.size() ? row[col] : std::string();
}

}  // namespace quorvel::test
