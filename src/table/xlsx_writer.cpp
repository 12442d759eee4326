#include "table/xlsx_writer.h"

#include <charconv>
#include <cstdlib>
#include <cmath>

#include "utf8.h"

namespace quorvel {
namespace {

constexpr std::string_view kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

constexpr std::string_view kContentTypes =
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"rels\" "
    "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
    "ContentType=\"application/xml\"/><Override PartName=\"/xl/workbook.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/><Override "
    "PartName=\"/xl/worksheets/sheet1.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/></Types>";
constexpr std::string_view kRels =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"xl/workbook.xml\"/></Relationships>";
constexpr std::string_view kWorkbook =
    "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets><sheet name=\"Sheet1\" "
    "sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
constexpr std::string_view kWorkbookRels =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
    "Target=\"worksheets/sheet1.xml\"/></Relationships>";
constexpr std::string_view kSheetStart =
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
constexpr std::string_view kSheetEnd = "</sheetData></worksheet>";

void append_column_name(std::string& out, std::uint64_t index) {
    char letters[16];
    std::size_t n = 0;
    while (true) {
        letters[n++] = static_cast<char>('A' + index % 26);
        if (index < 26) break;
        index = index / 26 - 1;
    }
    while (n > 0) out += letters[--n];
}

void append_escaped(std::string& out, std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\t':
            case '\n':
            case '\r': out += static_cast<char>(c); break;
            default:
                if (c >= 0x20) out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        const std::size_t at = i;
        const char32_t cp = utf8::next(text, i);
        if (cp == 0xFFFE || cp == 0xFFFF) continue;
        if (cp == 0xFFFD && !(i - at == 3 && text.substr(at, 3) == "\xEF\xBF\xBD")) {
            out += "\xEF\xBF\xBD";  // an invalid byte: the XML must stay well-formed
            continue;
        }
        out.append(text.substr(at, i - at));
    }
}

}  // namespace

std::string xlsx_column_name(std::uint64_t index) {
    std::string out;
    append_column_name(out, index);
    return out;
}

std::string xml_escape_text(std::string_view text) {
    std::string out;
    append_escaped(out, text);
    return out;
}

bool is_plain_number(std::string_view text) {
    if (text.empty()) return false;
    if (utf8::trim_white_space(text).size() != text.size()) return false;
    if (text[0] == '+') return false;
    if (text.size() > 1 && text[0] == '0' && text[1] != '.') return false;
    if (text.size() > 2 && text[0] == '-' && text[1] == '0' && text[2] != '.') return false;
    // The usual decimal syntax only: sign, digits with an optional point, optional exponent.
    std::size_t i = 0;
    if (text[i] == '-') ++i;
    std::size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        std::size_t exp = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++exp;
        if (exp == 0) return false;
    }
    if (i != text.size()) return false;
    // strtod tells an overflow (infinity) from an underflow (a finite value near zero).
    const std::string copy(text);
    return std::isfinite(std::strtod(copy.c_str(), nullptr));
}

IoStatus XlsxWriter::open() {
    const std::pair<std::string_view, std::string_view> parts[] = {
        {"[Content_Types].xml", kContentTypes},
        {"_rels/.rels", kRels},
        {"xl/workbook.xml", kWorkbook},
        {"xl/_rels/workbook.xml.rels", kWorkbookRels},
    };
    for (const auto& [name, body] : parts) {
        if (auto s = zip_.begin_entry(name); !s) return s;
        if (auto s = zip_.write(kDecl); !s) return s;
        if (auto s = zip_.write(body); !s) return s;
    }
    if (auto s = zip_.begin_entry("xl/worksheets/sheet1.xml"); !s) return s;
    if (auto s = zip_.write(kDecl); !s) return s;
    return zip_.write(kSheetStart);
}

IoStatus XlsxWriter::write_xlsx_row(const std::vector<std::string>& cells) {
    if (sheet_rows_ >= kXlsxMaxRows) {
        truncated_ = true;
        return {};
    }
    const std::uint64_t n = ++sheet_rows_;
    char number[24];
    const auto end = std::to_chars(number, number + sizeof number, n).ptr;
    const std::string_view row_number(number, static_cast<std::size_t>(end - number));
    row_.clear();
    row_ += "<row r=\"";
    row_ += row_number;
    row_ += "\">";
    const std::size_t count = std::min(cells.size(), kXlsxMaxColumns);
    if (cells.size() > kXlsxMaxColumns) truncated_ = true;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& text = cells[i];
        if (text.empty()) continue;
        row_ += "<c r=\"";
        append_column_name(row_, i);
        row_ += row_number;
        if (is_plain_number(text)) {
            row_ += "\"><v>";
            row_ += text;
            row_ += "</v></c>";
        } else {
            row_ += "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">";
            append_escaped(row_, text);
            row_ += "</t></is></c>";
        }
    }
    row_ += "</row>";
    return zip_.write(row_);
}

IoStatus XlsxWriter::close() {
    if (auto s = zip_.write(kSheetEnd); !s) return s;
    return zip_.finish();
}

}  // namespace quorvel
