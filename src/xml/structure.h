// The element structure of an XML document of any size, read without loading it: the root
// element, the child elements of one element in resumable batches, the element path of an
// offset and the element an element path names ("/catalog/item[2]/price", positions counted
// from 1 among same-named siblings and written from the second on).
//
// Not a validating or namespace-aware parser: it looks only at markup (tags, comments, CDATA,
// processing instructions, declarations) and never decodes text, entities or attribute values,
// so nothing is expanded. Windows of at most 1 MiB; tag texts capped at 4,096 bytes. Nesting
// inside a listed child is tracked with an explicit stack of names, never by recursion.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jobs.h"
#include "json/children.h"
#include "json/error.h"
#include "text/tree.h"

namespace quorvel {

inline constexpr std::size_t kXmlWindow = 1'048'576;
inline constexpr std::size_t kXmlTagCap = 4'096;

struct XmlTag {
    std::string text;  // the bytes between '<' and '>', at most the first 4,096
    bool self_closing = false;
    bool end_tag = false;
};

class XmlCursor {
public:
    XmlCursor(PieceTree text, CancelFlag cancel, std::uint64_t offset, std::size_t window = kXmlWindow);

    JsonResult<bool> fill();
    JsonResult<std::optional<unsigned char>> peek();
    // Whether the text at the cursor begins with `bytes`; never moves.
    JsonResult<bool> starts_with(std::string_view bytes);
    // Moves to the next '<' in the window (or the window's end); true when one was found.
    bool seek_in_window(char byte);

    std::uint64_t offset() const { return window_start_ + pos_; }
    void advance(std::size_t n = 1) { pos_ += n; }
    std::size_t window_available() const { return window_len_ - pos_; }
    const char* window_data() const { return window_.data() + pos_; }

private:
    std::string window_;
    std::size_t window_len_ = 0;
    PieceTree text_;
    CancelFlag cancel_;
    std::uint64_t window_start_ = 0;
    std::size_t pos_ = 0;
    std::size_t window_size_;
};

// Consumes everything up to and including `terminator`; "{} is missing at the end of the file".
JsonResult<void> xml_expect_until(XmlCursor& cursor, std::string_view terminator);
// At a '<': consumes a comment, CDATA section, processing instruction or declaration (true), or
// nothing (false).
JsonResult<bool> skip_xml_markup(XmlCursor& cursor);
// At a '<': consumes one tag; "a tag does not end".
JsonResult<XmlTag> read_xml_tag(XmlCursor& cursor);

// The element name of a tag text: up to white space, '/' or '>' (after the '/' of an end tag).
std::string xml_element_name(std::string_view tag_text);
// The label of a child: its tag text without a trailing '/', white space runs as one blank, at
// most 100 characters (99 and "…").
std::string xml_child_label(std::string_view tag_text);

// The offset of the root element's '<'.
JsonResult<std::uint64_t> open_xml_root(const PieceTree& text, const CancelFlag& cancel,
                                        std::size_t window = kXmlWindow);

JsonResult<ChildBatch> list_xml_children(const PieceTree& text, std::uint64_t element, const ChildCursor& from,
                                         std::size_t max, const CancelFlag& cancel, std::size_t window = kXmlWindow);

struct XmlPathStep {
    std::string name;
    std::uint64_t position = 1;  // among the siblings with that name, from 1
    friend bool operator==(const XmlPathStep&, const XmlPathStep&) = default;
};

JsonResult<std::vector<XmlPathStep>> xml_path_at_offset(const PieceTree& text, std::uint64_t offset,
                                                        const CancelFlag& cancel, std::size_t window = kXmlWindow);
// The start and end of the element a path names.
JsonResult<std::pair<std::uint64_t, std::uint64_t>> find_xml_path(const PieceTree& text,
                                                                  const std::vector<XmlPathStep>& steps,
                                                                  const CancelFlag& cancel,
                                                                  std::size_t window = kXmlWindow);
// The steps of the text after the leading "/"; "not an index: [{}".
JsonResult<std::vector<XmlPathStep>> parse_xml_path(std::string_view rest);

std::string format_element_path(const std::vector<XmlPathStep>& steps);
void append_element_path(const XmlPathStep& step, std::string& text);

}  // namespace quorvel
