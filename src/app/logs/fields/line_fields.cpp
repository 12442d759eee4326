/*
 * Supplies the log fields panel: it reads and splits the caret's line, clips long values for
 * display and builds the query that finds a field's value. The line result passes through a
 * one-entry cache owned by the caller. Counting a field's values runs as a background task on a
 * snapshot of the text; it writes a temporary CSV file and reports its outcome by message.
 */
#include "app/logs/fields/line_fields.h"

#include <filesystem>
#include <memory>

#include "app/app.h"
#include "app/document/line_commands.h"
#include "app/format.h"
#include "app/task_outcome.h"
#include "decompress/unpacked.h"
#include "file/file_writer.h"
#include "i18n.h"
#include "jobs/task_list.h"
#include "json/unicode.h"
#include "log/values.h"
#include "search/regex.h"
#include "utf8.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// Counts bytes, not characters, and leaves room for a suffix: with "-values.csv" a name reaches at
// most 131 bytes.
constexpr std::size_t kSafeNameBytes = 120;
constexpr std::size_t kValuesBuffer = 8'192;
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

struct ClippedValue {
    std::string text;
    bool cut = false;
};

// Cuts by lines first, then by characters of what is left, where the line feeds count too. The
// ellipsis comes on top of the limit, so a one-line value of 301 characters shows 300 and the
// ellipsis, while one of exactly 300 stays whole.
ClippedValue clip_value(std::string_view value) {
    ClippedValue out;
    std::size_t lines = 0;
    std::size_t at = 0;
    while (true) {
        const std::size_t end = value.find('\n', at);
        // Tested before a line is added, so a ninth line marks the value as cut even when it is
        // empty, as after eight lines that each end in a line feed.
        if (lines == kValueCellLines) {
            out.cut = true;
            break;
        }
        if (lines > 0) out.text += '\n';
        out.text.append(value.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        ++lines;
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    std::size_t chars = 0;
    std::size_t i = 0;
    while (i < out.text.size() && chars < kValueCellChars) {
        utf8::next(out.text, i);
        ++chars;
    }
    // `i` stands just behind a whole character, so the resize does not split a UTF-8 sequence.
    if (i < out.text.size()) {
        out.text.resize(i);
        out.cut = true;
    }
    if (out.cut) out.text += kEllipsis;
    return out;
}

std::optional<CaretFieldsCache::Key> key_of(const Document& doc, std::uint64_t line_start) {
    return CaretFieldsCache::Key{doc.id(), doc.version(), line_start};
}

// Needs `start` to be no greater than `end`, since the unsigned difference would wrap and every
// such line would count as too long. A line of exactly `kMaxFieldsLine` bytes is still read.
CaretLineFields read_fields(const Document& doc, std::uint64_t start, std::uint64_t end) {
    CaretLineFields result;
    if (end - start > kMaxFieldsLine) {
        result.kind = CaretLineFields::Kind::TooLong;
        return result;
    }
    const auto bytes = doc.tree.read_vec(start, end);
    // The kind is still None here, which keeps a failed read out of the cache and lets the next
    // call try again.
    if (!bytes) return result;
    const std::string text = doc.tree.encoding().decode_to_string(*bytes);
    std::optional<RecordFields> fields = line_record_fields(text);
    // An object or line that yields no fields is reported the same way as one that could not be
    // split.
    if (!fields || fields->fields.empty()) {
        result.kind = CaretLineFields::Kind::NotAnObject;
        return result;
    }
    result.kind = CaretLineFields::Kind::Fields;
    result.fields = std::move(*fields);
    return result;
}

}  // namespace

CaretLineFields caret_line_fields(const Document* doc, CaretFieldsCache& cache) {
    if (!doc || !doc->ready() || doc->hex_view()) return {};
    const std::uint64_t caret = doc->caret();
    std::optional<LineSpan> span = line_around(*doc, caret, kMaxFieldsLine);
    std::optional<CaretFieldsCache::Key> key;
    CaretLineFields result;
    if (span) {
        // On the first line this skips what precedes the content, such as a byte order mark: with
        // a line start of 0 and a content start of 3, reading begins at 3. The cache key uses the
        // moved start as well.
        const std::uint64_t start = std::max(span->start, doc->tree.encoding().content_start);
        key = key_of(*doc, start);
        if (cache.last && cache.last->first == *key) return cache.last->second;
        result = read_fields(*doc, start, std::max(start, span->text_end));
        ++cache.reads;
    } else {
        // A line whose start is near but whose end lies beyond the reach is too long to show,
        // not missing: saying so lets the user see why the panel is empty.
        const std::optional<std::uint64_t> start = doc->line_start_around(caret, kMaxFieldsLine);
        // Too long is claimed only when the start is in reach and the next line is not; any other
        // miss gives None.
        if (!start || doc->line_next_around(caret, kMaxFieldsLine)) return {};
        key = key_of(*doc, std::max(*start, doc->tree.encoding().content_start));
        result.kind = CaretLineFields::Kind::TooLong;
    }
    // `key` has a value here, as both branches above set it before they give a kind other than
    // None.
    if (result.kind != CaretLineFields::Kind::None) cache.last.emplace(*key, result);
    return result;
}

std::string clip_value_text(std::string_view value) { return clip_value(value).text; }

bool value_is_clipped(std::string_view value) { return clip_value(value).cut; }

SearchQuery field_value_regex(const RecordField& field, bool logfmt) {
    SearchQuery query;
    query.regex = true;
    query.case_sensitive = true;
    if (logfmt) {
        // The blanks or line ends on both sides keep longer keys and values out: for `status` with
        // 200 neither `http_status=200` nor `status=2001` matches.
        query.pattern = "(?:^|\\s)" + escape_regex(field.key) + "=" + escape_regex(field.raw) + "(?:\\s|$)";
        return query;
    }
    // The key is a dotted path, but the line's text holds only its last name next to the value:
    // `user.id` with raw value 42 looks for "id", a colon and 42. The parents take no part in the
    // match. The closing `,`, `}` or `]` keeps 42 from matching 421.
    const std::size_t dot = field.key.rfind('.');
    const std::string_view last = dot == std::string::npos ? std::string_view(field.key)
                                                           : std::string_view(field.key).substr(dot + 1);
    query.pattern = "\"" + escape_regex(last) + "\"\\s*:\\s*" + escape_regex(field.raw) + "\\s*[,}\\]]";
    return query;
}

std::string file_safe_name(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t before = i;
        const char32_t c = utf8::next(text, i);
        // A kept character is copied with its original bytes; a replaced one becomes a single "_"
        // whatever its length, so `user/id` gives `user_id`.
        const std::string_view piece = c != utf8::kReplacement && is_name_char(c) ? text.substr(before, i - before)
                                                                                  : std::string_view("_");
        // Stops before a character that would not fit whole: at 119 bytes a two-byte letter ends
        // the name there.
        if (out.size() + piece.size() > kSafeNameBytes) break;
        out.append(piece);
    }
    return out;
}

// Does nothing without an active document. The task gets its own copies of the key, the title and
// the output path along with the snapshot, because it runs on after this call has returned and the
// tab may have changed or closed by then.
void start_count_field_values(App& app, const std::string& key, RecordKind kind) {
    Document* doc = app.active_document();
    if (!doc) return;
    const std::string name = doc->tab_name();
    const fs::path output = temp_output_path(file_safe_name(key) + "-values.csv");
    start_task(app.tasks, std::string(translate("Counting values")),
               [snapshot = doc->tree.snapshot(), key, logfmt = kind == RecordKind::Logfmt, output,
                title = translate_format("{key} values ({name})", {{"key", key}, {"name", name}}),
                sender = app.message_sender, repaint = app.repaint](TaskEntry entry) {
                   const ProgressPair progress{entry.done, entry.total};
                   auto outcome = std::make_shared<TaskOutcome>();
                   // Every failure below goes through here, so the partial output is removed
                   // before the message is set.
                   const auto fail = [&](std::string text) {
                       remove_temp_copy(output);
                       outcome->value = TaskOutcome::Failed{std::move(text)};
                   };
                   auto counts = count_field_values(snapshot, key, logfmt, entry.cancel, &progress);
                   if (!counts) {
                       // Cancelling is an outcome of its own, without an error text, but it
                       // removes the output as a failure does.
                       if (counts.error().kind == WalkFailureKind::Cancelled) {
                           remove_temp_copy(output);
                           outcome->value = TaskOutcome::Cancelled{};
                       } else {
                           fail(counts.error().error.message);
                       }
                   } else if (auto made = create_temp_output_folder(output); !made) {
                       fail(made.error().message);
                   } else if (auto file = FileWriter::create_new(output, kValuesBuffer); !file) {
                       fail(file.error().message);
                   } else {
                       const ByteSink sink = [&](std::string_view bytes) { return file->write(bytes); };
                       if (auto wrote = write_value_row(*counts, key, sink); !wrote) {
                           fail(wrote.error().message);
                       } else if (auto flushed = file->flush(); !flushed) {
                           fail(flushed.error().message);
                       } else if (file->close(), counts->lines_with == 0) {
                           fail(translate_format("No line has the field \xE2\x80\x9C{key}\xE2\x80\x9D.", {{"key", key}}));
                       } else {
                           std::string text = translate_format(
                               "{n} values in {lines} lines; {without} lines without \xE2\x80\x9C{key}\xE2\x80\x9D.",
                               {{"n", group_thousands(counts->values.size())},
                                {"lines", group_thousands(counts->lines_with)},
                                {"without", group_thousands(counts->lines_without)},
                                {"key", key}});
                           // Lines whose value found no place in the capped list are named in the
                           // message, so the table is not taken for complete.
                           if (counts->lines_over_cap != 0) {
                               text += " " + translate_format(
                                                 "Only the first {max} different values are listed; {n} lines have "
                                                 "others.",
                                                 {{"max", group_thousands(kMaxDistinctValues)},
                                                  {"n", group_thousands(counts->lines_over_cap)}});
                           }
                           outcome->value = TaskOutcome::OpenOutput{output, title, std::move(text)};
                       }
                   }
                   (void)sender.send(msg::TaskFinished{std::move(outcome), entry.id});
                   // Comes after the message is sent, so the frame it asks for can already find
                   // the outcome.
                   notify(repaint);
               });
}

}  // namespace quorvel
