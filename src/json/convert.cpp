/*
 * Turns records into output text and hands it to a sink piece by piece, so output written before
 * an error stays written. The CSV conversion parses its first records twice: once to collect the
 * columns, then again through jsonl_record_to_csv_row after the header is out; later lines go
 * straight through that same row step. The array writer copies lines without parsing them, while
 * for_each_array_item lets a JsonCursor find where each item ends. UTF-16 documents are refused
 * before the first write.
 */
#include "json/convert.h"

#include <fmt/format.h>

#include "json/children.h"
#include "lines.h"
#include "utf8.h"

namespace quorvel {
namespace {

// Wider than JSON's own white space by the form feed, so a line holding just that counts as blank.
bool ascii_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::string_view trim_blank(std::string_view s) {
    while (!s.empty() && ascii_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && ascii_blank(s.back())) s.remove_suffix(1);
    return s;
}

// Both sides fail with an IoError; the two helpers keep a failed write distinguishable from a
// failed read in the JsonError.
JsonError sink_error(const IoError& e) { return JsonError::write_failed(e); }
JsonError reader_error(const IoError& e) { return {JsonErrorKind::ReadFailed, e.message}; }

std::string shown(unsigned char b) {
    std::string s;
    utf8::append(s, static_cast<char32_t>(b));
    return s;
}

}  // namespace

// The cell a"b becomes "a""b". Spaces alone do not cause quoting.
std::string csv_quote_cell(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

// Keeps index[names[k]] == k. The size is read before the push, so it is the position the new name
// is about to take; changing one container without the other would send values to the wrong
// column.
void CsvColumns::add(const std::string& key) {
    if (index.contains(key)) return;
    index.emplace(key, names.size());
    names.push_back(key);
}

IoStatus jsonl_record_to_csv_row(std::vector<std::string>& cells, const CsvColumns& columns, const ByteWriter& sink,
                                 std::string_view line, CsvRowCounters& counters) {
    const auto members = json_object_members(line);
    if (!members) {
        if (!trim_blank(line).empty()) ++counters.not_objects;
        return {};
    }
    // Clears what the previous row left in the reused cells, so a key missing from this record
    // gives an empty cell.
    cells.assign(columns.names.size(), std::string());
    for (const JsonMember& m : *members) {
        const auto it = columns.index.find(m.key);
        if (it == columns.index.end()) {
            ++counters.values_left_out;
            continue;
        }
        // Strings lose their quotes and escapes; numbers, literals and nested containers keep
        // their JSON text. With columns a and b, {"b":"x","a":[1,2]} becomes "[1,2]",x because the
        // array text holds a comma. A repeated key overwrites the earlier value.
        cells[it->second] = decode_json_string(line.substr(m.value_start, m.value_end - m.value_start));
    }
    std::string row;
    for (std::size_t k = 0; k < cells.size(); ++k) {
        if (k) row += ',';
        row += csv_quote_cell(cells[k]);
    }
    row += '\n';
    ++counters.rows;
    return sink(row);
}

JsonResult<CsvRowCounters> convert_json_lines_to_csv(const PieceTree& document, const CancelFlag& stop,
                                                     const ByteWriter& sink, const ProgressCounter* done) {
    if (document.encoding().utf16()) return json_fail(JsonErrorKind::Invalid, "JSON Lines must be UTF-8");
    LineReader reader(document, std::min(document.encoding().content_start, document.len()));
    CsvColumns columns;
    CsvRowCounters counters;
    std::vector<std::string> held;
    bool ended = false;
    // Counts held objects, not lines read, so blank lines and non-objects do not use up the
    // window.
    while (held.size() < kCsvColumnWindow) {
        auto line = reader.next_line();
        if (!line) return json_fail(reader_error(line.error()));
        if (!*line) {
            ended = true;
            break;
        }
        const std::string_view bytes = (*line)->bytes;
        const auto members = json_object_members(bytes);
        if (!members) {
            // Counted here because the line is not held and so does not reach the row step, which
            // would count it otherwise.
            if (!trim_blank(bytes).empty()) ++counters.not_objects;
            continue;
        }
        for (const JsonMember& m : *members) columns.add(m.key);
        // An owned copy, since `bytes` is a view and the record is needed again after the reader
        // has moved on.
        held.emplace_back(bytes);
    }
    // The columns are final from here: the header is about to be written, and a key first seen
    // later goes to values_left_out. Without columns the header is a bare line break.
    counters.columns = columns.names.size();
    std::string header;
    for (std::size_t k = 0; k < columns.names.size(); ++k) {
        if (k) header += ',';
        header += csv_quote_cell(columns.names[k]);
    }
    header += '\n';
    if (auto w = sink(header); !w) return json_fail(sink_error(w.error()));
    std::vector<std::string> cells;
    std::uint64_t lines = 0;
    // Answers false once the stop flag is seen: the rows written so far are the result.
    const auto row = [&](std::string_view bytes) -> JsonResult<bool> {
        if (++lines % 4096 == 0) {
            if (stop.is_set()) return false;
            if (done) done->store(reader.consumed());
        }
        if (auto w = jsonl_record_to_csv_row(cells, columns, sink, bytes, counters); !w) {
            return json_fail(sink_error(w.error()));
        }
        return true;
    };
    for (const std::string& h : held) {
        auto r = row(h);
        if (!r) return json_fail(r.error());
        if (!*r) return counters;
    }
    held.clear();
    // `ended` is set when the window loop already reached the end of the document; the reader is
    // then not asked again.
    while (!ended) {
        auto line = reader.next_line();
        if (!line) return json_fail(reader_error(line.error()));
        if (!*line) break;
        auto r = row((*line)->bytes);
        if (!r) return json_fail(r.error());
        if (!*r) break;
    }
    return counters;
}

JsonResult<std::uint64_t> write_json_lines_as_array(const PieceTree& document, const CancelFlag& stop,
                                                    const ByteWriter& sink, const ProgressCounter* done) {
    // The records are copied as they are: UTF-16 ones between ASCII brackets make no JSON.
    if (document.encoding().utf16()) return json_fail(JsonErrorKind::Invalid, "JSON Lines must be UTF-8");
    LineReader reader(document, std::min(document.encoding().content_start, document.len()));
    if (auto w = sink("["); !w) return json_fail(sink_error(w.error()));
    std::uint64_t records = 0;
    for (;;) {
        auto line = reader.next_line();
        if (!line) return json_fail(reader_error(line.error()));
        if (!*line) break;
        const std::string_view rec = trim_blank((*line)->bytes);
        if (rec.empty()) continue;
        // The separator goes before each record, so no comma trails the last one. Records 1 and 2
        // give [, 1,, 2 and ] on four lines; a document without records gives [] on one.
        if (auto w = sink(records == 0 ? "\n" : ",\n"); !w) return json_fail(sink_error(w.error()));
        if (auto w = sink(rec); !w) return json_fail(sink_error(w.error()));
        if (++records % 4096 == 0) {
            if (stop.is_set()) return records;
            if (done) done->store(reader.consumed());
        }
    }
    if (auto w = sink(records == 0 ? "]\n" : "\n]\n"); !w) return json_fail(sink_error(w.error()));
    return records;
}

// The sink may be called several times per item, so one call is not one item. Cancellation is
// noticed by the cursor when it needs another window.
JsonResult<std::uint64_t> for_each_array_item(const PieceTree& document, std::uint64_t array_start,
                                              const CancelFlag& cancel, const ByteWriter& sink,
                                              const ProgressPair* progress) {
    if (document.encoding().utf16()) return json_fail(JsonErrorKind::Invalid, "JSON must be UTF-8");
    // The total is the whole document's length because `done` receives absolute offsets; an array
    // followed by other text finishes below the total.
    if (progress) progress->total.store(document.len());
    JsonCursor cursor(document, cancel, array_start);
    if (auto e = cursor.expect_byte('['); !e) return json_fail(e.error());
    if (auto s = cursor.skip_ws(); !s) return json_fail(s.error());
    auto p = cursor.peek();
    if (!p) return json_fail(p.error());
    // An empty array writes nothing. If the text ends right after the bracket, the loop is entered
    // and copy_value reports the missing value.
    if (*p && **p == ']') return std::uint64_t{0};
    std::uint64_t count = 0;
    for (;;) {
        // White space outside strings is dropped during the copy, line breaks included, which is
        // what keeps an item on one line.
        if (auto c = cursor.copy_value(sink); !c) return json_fail(c.error());
        if (auto w = sink("\n"); !w) return json_fail(sink_error(w.error()));
        if (progress) progress->done.store(cursor.offset());
        if (auto s = cursor.skip_ws(); !s) return json_fail(s.error());
        p = cursor.peek();
        if (!p) return json_fail(p.error());
        if (!*p) return json_fail(JsonErrorKind::Syntax, "the array does not end");
        ++count;
        if (**p == ']') return count;
        if (**p != ',') {
            return json_fail(JsonErrorKind::Syntax,
                             fmt::format("expected ',' or ']' at byte {}, found '{}'", cursor.offset(), shown(**p)));
        }
        cursor.advance();
    }
}

}  // namespace quorvel
