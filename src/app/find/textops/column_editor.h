// The column editor: fills one column of the active tab's block (or the caret's column on its
// row) with a number sequence or with the same text on every row, as one undo step.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/ui/confirm.h"
#include "app/kit/question_row.h"
#include "app/ui/window.h"
#include "table/column_edit.h"

namespace quorvel {

struct App;
class Document;

// A whole number: White_Space around it, an optional sign and decimal digits within the signed
// 64-bit range; anything else (a number beyond the range too) gives "{what} is not a whole
// number." with `what`, the field's translated name.
std::expected<std::int64_t, std::string> parse_whole_number(std::string_view text, std::string_view what);

struct ColumnEditorFields {
    std::string first = "1";
    std::string step = "1";
    std::string digits;
    std::string text;
    bool numbers = true;
    bool hexadecimal = false;
};

// The fill the fields describe, or the text that says which field cannot be read (the width,
// then the first number, then the step). The width is capped at 64.
std::expected<ColumnFill, std::string> parse_number_sequence_fields(const ColumnEditorFields& fields);

// The values of the first `count` rows, or the text that says which field cannot be read.
std::expected<std::vector<std::string>, std::string> column_values(const ColumnEditorFields& fields,
                                                                    std::size_t count);

// Fills the rows of the tab's block (or the caret's row) with the values; false when the tab
// refuses or a read fails. The rows' count is known only here, so the values come as a maker.
bool fill_block_column(Document& doc, const ColumnEditorFields& fields, std::string* error);

// The column editor's fill of the active tab: the block's rows (or the caret's row) as one undo
// step, or, `to_end`, every line from the block's first row (or the caret's row) to the end of
// the file, which is rewritten on disk after a question (unsaved edits included). True when the
// fill was made or waits for the answer; false when there is nothing to fill (no tab, a read
// failure, a refusal, fields that cannot be read, or a tab without a file).
bool apply_column_editor(App& app, const ColumnEditorFields& fields, bool to_end);

namespace confirm {
// The column editor's fill of every line from the block's first row to the end of the file:
// the file is rewritten with the column put in.
struct FillColumnOnDisk {
    static constexpr std::string_view kKind = "fill column on disk";
    static const QuestionRow kRow;  // its row, after the answers below
    std::uint64_t document_id = 0;
    std::shared_ptr<const ColumnFillEdit> edit;
};
}  // namespace confirm

// The confirmed rewrite of the file with the column put in (a backup kept when asked).
void fill_column_on_disk(App& app, const confirm::FillColumnOnDisk& fill, bool keep_backup);

inline constexpr QuestionRow confirm::FillColumnOnDisk::kRow =
    confirmed_question_of<confirm::FillColumnOnDisk, fill_column_on_disk>("Fill on disk");
inline constexpr QuestionRow kColumnEditorQuestions[] = {
    confirm::FillColumnOnDisk::kRow,
};

class ColumnEditorWindow : public Window {
public:
    std::string_view id() const override { return "column-editor"; }
    bool shown(const App&) const override { return open_; }
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;

    // The `ColumnEditor` command: opens with the fields reset, unless the tab cannot be edited.
    void open(App& app);

private:
    bool open_ = false;
    ColumnEditorFields fields_;
    std::optional<std::string> error_;
    bool to_end_ = false;  // every line from there to the end of the file, on disk
    struct Fill {};
    struct Close {};
    std::optional<std::variant<Fill, Close>> choice_;  // what the last frame chose
};

}  // namespace quorvel
