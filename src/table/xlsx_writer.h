// The workbook (xlsx) writer: a minimal Office Open XML workbook with one worksheet, "Sheet1",
// into which rows are streamed as they come. Cells are numbers (the cell text as written) or
// inline strings; no shared strings, no styles, no formulas ever, so a cell such as "=A1" stays
// text. The sheet limits of the format, 1,048,576 rows and 16,384 columns, are kept: what lies
// beyond is left out and reported through `truncated`.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "table/zip_writer.h"
#include "text/buffer.h"

namespace quorvel {

inline constexpr std::uint64_t kXlsxMaxRows = 1'048'576;
inline constexpr std::size_t kXlsxMaxColumns = 16'384;

std::string xlsx_column_name(std::uint64_t index);
std::string xml_escape_text(std::string_view text);
bool is_plain_number(std::string_view text);

class XlsxWriter {
public:
    explicit XlsxWriter(ByteWriter out, int level = kZipDefaultLevel) : zip_(std::move(out), level) {}

    // Writes the four fixed parts and the start of the worksheet.
    IoStatus open();
    IoStatus write_xlsx_row(const std::vector<std::string>& cells);
    // Ends the worksheet and writes the archive's directory.
    IoStatus close();

    std::uint64_t sheet_rows() const { return sheet_rows_; }
    bool truncated() const { return truncated_; }

private:
    ZipWriter zip_;
    std::uint64_t sheet_rows_ = 0;
    bool truncated_ = false;
    std::string row_;
    std::vector<std::string> column_names_;
};

}  // namespace quorvel
