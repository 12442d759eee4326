/*
 * Builds the parts of a workbook as XML text and passes them to a ZipWriter, one archive entry per
 * part. open() must come first: it writes the fixed parts and leaves the worksheet entry open, so
 * that write_xlsx_row can append rows to it, and close() supplies the end tags and finishes the
 * archive. Each non-empty cell goes through is_plain_number, which decides between a numeric cell
 * and an inline string; strings then pass through append_escaped. The row count, the row buffer
 * and the column names persist in the writer between calls.
 */
#include "table/xlsx_writer.h"

#include <array>
#include <charconv>
#include <cstdlib>
#include <cmath>

#include "utf8.h"

namespace quorvel {
namespace {

constexpr std::string_view kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// The part names here start with a slash but must otherwise agree with the entry names used in
// open(); renaming an entry means renaming its Override too.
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
// The sheet's r:id is resolved through kWorkbookRels, not kRels: relationship ids are local to
// their own .rels part, so both can use rId1.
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

// Column letters form a base 26 without a zero, hence the minus one after each division. Index 27
// gives 'B', then 27 / 26 - 1 = 0 gives 'A'; the letters arrive last first and are read backwards
// as "AB". Index 0 is "A", and 16383, the last column the sheet may have, is "XFD".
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

// Bytes copied unchanged into a text node: printable ASCII other than the four escaped ones.
constexpr auto kPlainByte = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '&' && c != '<' && c != '>' && c != '"';
    return plain;
}();

void append_escaped(std::string& out, std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t run = i;
        while (run < text.size() && kPlainByte[static_cast<unsigned char>(text[run])]) ++run;
        if (run > i) {
            out.append(text.data() + i, run - i);
            i = run;
            if (i == text.size()) break;
        }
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
            default: break;  // other control characters cannot appear in XML 1.0
            }
            ++i;
            continue;
        }
        const std::size_t at = i;
        const char32_t cp = utf8::next(text, i);
        // XML 1.0 excludes these two code points even as references, so they are dropped.
        if (cp == 0xFFFE || cp == 0xFFFF) continue;
        // U+FFFD may report a decoding failure or really be in the text. Only the three bytes EF
        // BF BD are the real character, and they fall through to the plain copy below.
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
    // Leading or trailing white space needs no test of its own: the syntax below admits only
    // ASCII signs, digits, the point and the exponent letters, so any white space fails it.
    if (text.empty()) return false;
    if (text[0] == '+') return false;
    // A leading zero passes only alone or before a point, so a code such as "007" stays text and
    // keeps its zeros.
    if (text.size() > 1 && text[0] == '0' && text[1] != '.') return false;
    // The same rule after a minus sign: "-01" is text, while "-0" and "-0.5" are numbers.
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
    // A lone "-" or "." ends here. Digits on both sides of the point are counted together, so ".5"
    // and "5." pass.
    if (digits == 0) return false;
    std::size_t exp = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++exp;
        if (exp == 0) return false;
    }
    // Anything the syntax left unread, such as the second point of "1.2.3", makes the cell text.
    if (i != text.size()) return false;
    // Fewer than 200 digits and an exponent of at most two digits stay below 10^299, short of
    // the largest double (about 1.8e308); only longer texts need the real conversion.
    if (digits < 200 && exp <= 2) return true;
    // strtod tells an overflow (infinity) from an underflow (a finite value near zero).
    const std::string copy(text);
    // "1e400" becomes infinity and is refused, while "1e-400" stays finite and passes.
    return std::isfinite(std::strtod(copy.c_str(), nullptr));
}

IoStatus XlsxWriter::open() {
    const std::pair<std::string_view, std::string_view> parts[] = {
        {"[Content_Types].xml", kContentTypes},
        {"_rels/.rels", kRels},
        {"xl/workbook.xml", kWorkbook},
        {"xl/_rels/workbook.xml.rels", kWorkbookRels},
    };
    // begin_entry ends the entry before it, so the loop needs no end_entry of its own.
    for (const auto& [name, body] : parts) {
        if (auto s = zip_.begin_entry(name); !s) return s;
        if (auto s = zip_.write(kDecl); !s) return s;
        if (auto s = zip_.write(body); !s) return s;
    }
    // This entry is still open on return, because the rows belong inside it.
    if (auto s = zip_.begin_entry("xl/worksheets/sheet1.xml"); !s) return s;
    if (auto s = zip_.write(kDecl); !s) return s;
    return zip_.write(kSheetStart);
}

IoStatus XlsxWriter::write_xlsx_row(const std::vector<std::string>& cells) {
    using namespace std::string_view_literals;
    // Rows past the limit still report success; the caller learns of the loss only from
    // truncated(), which stays set from then on.
    if (sheet_rows_ >= kXlsxMaxRows) {
        truncated_ = true;
        return {};
    }
    // Sheet rows are numbered from 1. The count moves before the write, so a row whose write fails
    // is counted as well.
    const std::uint64_t n = ++sheet_rows_;
    char number[24];
    // to_chars adds no terminating null, so the length comes from the returned pointer. A 64-bit
    // number has at most 20 digits and fits.
    const auto end = std::to_chars(number, number + sizeof number, n).ptr;
    const std::string_view row_number(number, static_cast<std::size_t>(end - number));
    const std::size_t count = std::min(cells.size(), kXlsxMaxColumns);
    if (cells.size() > kXlsxMaxColumns) truncated_ = true;
    // The column letters are the same in every row: make them once.
    while (column_names_.size() < count) column_names_.push_back(xlsx_column_name(column_names_.size()));
    row_.clear();
    row_ += "<row r=\""sv;
    row_ += row_number;
    row_ += "\">"sv;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& text = cells[i];
        // Since every written cell carries its own reference, skipping an empty one shifts
        // nothing: {"a", "", "3"} in row 5 writes A5 and C5.
        if (text.empty()) continue;
        row_ += "<c r=\""sv;
        row_ += column_names_[i];
        row_ += row_number;
        if (is_plain_number(text)) {
            row_ += "\"><v>"sv;
            // This text needs no escaping, as is_plain_number admits only digits, signs, the point
            // and the exponent letter.
            row_ += text;
            row_ += "</v></c>"sv;
        } else {
            // Without xml:space="preserve" a reader may drop spaces at the ends of the text.
            row_ += "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">"sv;
            append_escaped(row_, text);
            row_ += "</t></is></c>"sv;
        }
    }
    row_ += "</row>"sv;
    return zip_.write(row_);
}

IoStatus XlsxWriter::close() {
    if (auto s = zip_.write(kSheetEnd); !s) return s;
    return zip_.finish();
}

}  // namespace quorvel
