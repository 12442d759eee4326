// libFuzzer entry of the table walk and the comparison by key: the first byte picks the
// delimiter and the key column, the rest is a table. Every record keeps at most the field cap of
// spans and says when it had more; the table compared with itself shows no difference; the
// conversion to JSON Lines runs to its end or fails with its reason. Records of many fields and
// headers of many columns must cost time and memory in proportion to their bytes; a broken
// promise aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "broken_promise.h"
#include "index.h"
#include "table/compare_by_key.h"
#include "table/export.h"
#include "table/walk.h"
#include "text/tree.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvel;
    using fuzz::broken;
    if (size < 1) return 0;
    static constexpr char kDelimiters[] = {',', ';', '\t', '|'};
    Dialect dialect;
    dialect.delim = static_cast<std::uint8_t>(kDelimiters[data[0] & 3]);
    const std::uint64_t key = (data[0] >> 2) & 3;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    PieceTree tree = PieceTree::open(ByteSource::empty(), LineIndex::from_blocks(0, {0}), Encoding{});
    tree.replace(0, 0, bytes);
    const PieceTree text = tree.snapshot();

    std::uint64_t records = 0;
    const WalkOutcome walked = for_each_record(text, dialect, 0, text.len(), CancelFlag(), nullptr,
                                               [&](const WalkRecord& r) {
                                                   if (r.fields.empty() || r.fields.size() > kRecordFieldCap)
                                                       broken("a record's field count is out of range");
                                                   if (r.too_many_fields && r.fields.size() != kRecordFieldCap)
                                                       broken("a record past the cap keeps fewer spans than the cap");
                                                   ++records;
                                                   return true;
                                               },
                                               1 + size % 4093);
    if (walked != WalkOutcome::Done) broken("a walk over memory did not finish");

    // Positional pairing: a table compared with itself is the same throughout.
    const CompareTable table{text, dialect};
    TableDiffOptions options;
    options.key_a = options.key_b = key;
    options.header = (data[0] & 0x10) != 0;
    const auto diffed = table_diff(table, table, options, [](std::string_view) { return IoStatus{}; }, CancelFlag());
    if (diffed && !options.header && diffed->changed + diffed->removed + diffed->added != 0)
        broken("a table differs from itself");

    const TableExportOptions export_options{dialect, std::nullopt, ExportFormat::JsonLines, options.header};
    const auto exported = export_table_writer([](std::string_view) { return IoStatus{}; }, text, export_options, CancelFlag());
    if (!exported && exported.error().kind == TableExportFailureKind::Cancelled) broken("an export was cancelled");
    return 0;
}
