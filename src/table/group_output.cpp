/*
 * Turns a finished grouping into text, building each line in one reused string and passing it to
 * the writer. Whether sum_name is present decides between two and six columns, for the header and
 * the rows alike, so the two always agree.
 */
#include "table/group_output.h"

#include <string>

#include "table/fields.h"
#include "table/number_text.h"

namespace quorvel {

namespace {

std::string title_or_value(const std::string& name) { return name.empty() ? std::string("value") : name; }

}  // namespace

IoStatus write_group_by(const GroupResult& result, const ByteWriter& out) {
    std::string line = csv_quote(title_or_value(result.key_name));
    if (!result.sum_name) {
        line += ",rows\n";
    } else {
        const std::string v = title_or_value(*result.sum_name);
        line += ",rows";
        // Prefix and name are quoted together as one field, so a comma in the column name does not
        // split the title.
        for (const char* title : {"sum of ", "mean of ", "min of ", "max of "}) {
            line += ',';
            line += csv_quote(title + v);
        }
        line += '\n';
    }
    if (auto s = out(line); !s) return s;
    for (const GroupRow& g : result.groups) {
        line = csv_quote(g.key);
        line += ',';
        line += std::to_string(g.rows);
        if (result.sum_name) {
            line += ',';
            // A group without numbers leaves these cells empty instead of showing 0, but the
            // commas stay so that the columns line up.
            if (g.numeric > 0) append_number_text(line, g.sum);
            line += ',';
            // The mean divides by the numeric cells, not the rows: 3 rows holding 2, 4 and "n/a"
            // give 6 / 2 = 3.
            if (g.numeric > 0) append_number_text(line, g.sum / static_cast<double>(g.numeric));
            line += ',';
            if (g.min) append_number_text(line, *g.min);
            line += ',';
            if (g.max) append_number_text(line, *g.max);
        }
        line += '\n';
        if (auto s = out(line); !s) return s;
    }
    return {};
}

IoStatus write_group_table(const GroupResult& result, const ByteWriter& out) { return write_group_by(result, out); }

}  // namespace quorvel
