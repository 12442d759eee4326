// Release notes: the small part of Markdown they are written in (headings, bullet and numbered
// items, tables flattened into items, paragraphs, code blocks; bold, code, links and bare web
// addresses inside them) read into blocks of styled spans. The reader never fails: what it does
// not recognise stays plain text.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvel {

namespace note {
struct Text {
    std::string text;
    bool operator==(const Text&) const = default;
};
struct Bold {
    std::string text;
    bool operator==(const Bold&) const = default;
};
struct Code {
    std::string text;
    bool operator==(const Code&) const = default;
};
struct Link {
    std::string label, url;
    bool operator==(const Link&) const = default;
};
}  // namespace note
using NoteSpan = std::variant<note::Text, note::Bold, note::Code, note::Link>;

namespace note {
struct Heading {
    std::vector<NoteSpan> spans;
    bool operator==(const Heading&) const = default;
};
struct Item {
    std::vector<NoteSpan> spans;
    std::size_t indent = 0;  // nesting steps of two spaces
    bool operator==(const Item&) const = default;
};
struct Paragraph {
    std::vector<NoteSpan> spans;
    bool operator==(const Paragraph&) const = default;
};
struct CodeBlock {
    std::string text;
    bool operator==(const CodeBlock&) const = default;
};
}  // namespace note
using NoteBlock = std::variant<note::Heading, note::Item, note::Paragraph, note::CodeBlock>;

// The notes of one version.
struct NotesEntry {
    std::array<std::uint64_t, 3> version{};
    std::vector<NoteBlock> blocks;
    bool operator==(const NotesEntry&) const = default;
};

std::vector<NoteBlock> parse_notes_markdown(std::string_view text);
std::vector<NoteSpan> parse_inline_markdown(std::string_view text);

struct MarkdownLink {
    std::string label, url;
    std::size_t length = 0;  // of the text read, up to and with the ")"
};
// A link "[label](url optional-title)" at the start of `text`, or none.
std::optional<MarkdownLink> parse_markdown_link(std::string_view text);

// Whether an item shows its own number instead of a bullet: its first span is text that starts
// with ASCII digits followed by ". ".
bool is_numbered_item(const note::Item& item);

}  // namespace quorvel
