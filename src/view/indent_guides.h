// Indent guides of the code languages: thin vertical lines at every indentation level inside
// indented blocks, computed from the visible rows alone. The indentation step is guessed once
// per document version from the first 64 KiB.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "text/rows.h"
#include "view/text_rows.h"

struct ImDrawList;

namespace quorvel {

class Document;
struct CodePaint;

inline constexpr std::uint64_t kIndentSample = 65'536;

// The indentation step of a text sample in columns (4 when nothing decides it).
std::uint32_t guess_indent_unit(std::string_view bytes);

// The document's indentation step: the one cached for its version, else guessed from its first
// kIndentSample bytes and cached (Enter indents by it, the guides are drawn at it); 4 while the
// text is not loaded or its start cannot be read yet, which is then not cached.
std::uint32_t document_indent_unit(Document& doc);

struct GuideEntry {
    bool has_content = false;
    std::uint32_t indent = 0;  // display columns
};

// One depth per entry: a blank row takes the smaller indent of its nearest rows with content.
std::vector<std::uint32_t> fill_blank_depths(const std::vector<GuideEntry>& entries);

struct GuideSegment {
    float x = 0, top = 0, bottom = 0;
    friend bool operator==(const GuideSegment&, const GuideSegment&) = default;
};

struct GuideGeometry {
    float text_left = 0;
    float char_width = 8;
    float hscroll = 0;
    float row_height = 16;
    float first_top = 0;
    float pixels_per_point = 1;
};

// The vertical lines of the guides for the depths of the visible rows.
std::vector<GuideSegment> guide_segments(const std::vector<std::uint32_t>& depths, std::uint32_t step,
                                         const GuideGeometry& geometry);

// Collects the entries of one frame's rows while the text view lays them out and draws the
// guides after the text; does nothing unless the paint asks for guides.
class IndentGuides {
public:
    IndentGuides(const CodePaint* paint, Document& doc, const TextViewLayout& layout, std::uint32_t first_column,
                 std::uint32_t columns);
    void add_row(std::size_t index, const VisualLine& row, const RowCells& cells, std::uint64_t text_length);
    void draw(ImDrawList* list, float hscroll, float char_width, float row_height, float pixels_per_point);

private:
    const CodePaint* paint_ = nullptr;
    Document& doc_;
    TextViewLayout layout_;
    std::uint32_t limit_ = 0;
    std::uint32_t step_ = 4;
    std::vector<GuideEntry> entries_;
};

}  // namespace quorvel
