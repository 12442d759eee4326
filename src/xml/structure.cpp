/*
 * Finds elements in an XML text by scanning its bytes through a window, without building a tree.
 * XmlCursor reads the windows, skip_xml_markup and read_xml_tag move it over one construct each,
 * and list_xml_children combines them into batches of an element's direct children with their byte
 * ranges. The path functions go down from the root through those batches, one from an offset to a
 * path, the other from a path to a range. Each step leaves the cursor just behind what it read,
 * because the next one starts there.
 */
#include "xml/structure.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "utf8.h"

namespace quorvel {
namespace {

std::string lossy(std::string_view bytes) {
    std::string out;
    std::size_t i = 0;
    while (i < bytes.size()) utf8::append(out, utf8::next(bytes, i));
    return out;
}

bool ascii_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// Moves the cursor to the next '<', reading windows as needed; false at the end of the text.
JsonResult<bool> next_open(XmlCursor& c) {
    for (;;) {
        auto f = c.fill();
        if (!f) return json_fail(f.error());
        if (!*f) return false;
        if (c.seek_in_window('<')) return true;
    }
}

}  // namespace

// The window is at least one byte, because with none fill would read nothing and still answer
// true.
XmlCursor::XmlCursor(PieceTree text, CancelFlag cancel, std::uint64_t offset, std::size_t window)
    : text_(std::move(text)), cancel_(std::move(cancel)), window_start_(offset),
      window_size_(std::max<std::size_t>(window, 1)) {}

// Makes sure there is a byte at pos_: true when there is, false at the end of the text. Callers go
// through it before they advance. The cancel flag is looked at only when a new window is needed,
// so the window's size decides how soon a scan stops.
JsonResult<bool> XmlCursor::fill() {
    if (pos_ < window_len_) return true;
    if (cancel_.is_set()) return json_fail(JsonError::cancelled());
    const std::uint64_t at = window_start_ + pos_;
    if (at >= text_.len()) return false;
    const std::uint64_t end = std::min<std::uint64_t>(at + window_size_, text_.len());
    const auto [ok, n] = text_.read_into(at, end, window_);
    if (!ok) return json_fail(JsonError::read_failed());
    window_start_ = at;
    window_len_ = n;
    pos_ = 0;
    return true;
}

JsonResult<std::optional<unsigned char>> XmlCursor::peek() {
    auto f = fill();
    if (!f) return json_fail(f.error());
    if (!*f) return std::optional<unsigned char>{};
    return std::optional<unsigned char>{static_cast<unsigned char>(window_[pos_])};
}

JsonResult<bool> XmlCursor::starts_with(std::string_view bytes) {
    auto f = fill();
    if (!f) return json_fail(f.error());
    if (!*f) return false;
    if (window_len_ - pos_ >= bytes.size()) return std::string_view(window_.data() + pos_, bytes.size()) == bytes;
    // The bytes run past the window. They are read into a string of their own, so that "<!--"
    // split between two windows is still recognised and the cursor does not move.
    std::string direct;
    const auto [ok, n] = text_.read_into(offset(), offset() + bytes.size(), direct);
    return ok && n == bytes.size() && std::string_view(direct.data(), n) == bytes;
}

bool XmlCursor::seek_in_window(char byte) {
    const void* p = std::memchr(window_.data() + pos_, byte, window_len_ - pos_);
    if (!p) {
        pos_ = window_len_;
        return false;
    }
    pos_ = static_cast<std::size_t>(static_cast<const char*>(p) - window_.data());
    return true;
}

JsonResult<void> xml_expect_until(XmlCursor& c, std::string_view t) {
    for (;;) {
        auto f = c.fill();
        if (!f) return json_fail(f.error());
        if (!*f) return json_fail(JsonErrorKind::Syntax, fmt::format("{} is missing at the end of the file", t));
        auto s = c.starts_with(t);
        if (!s) return json_fail(s.error());
        if (*s) {
            // The terminator may run past the window: consume it byte by byte.
            for (std::size_t k = 0; k < t.size(); ++k) {
                auto g = c.fill();
                if (!g) return json_fail(g.error());
                c.advance();
            }
            return {};
        }
        // Stepping past the failed byte keeps seek_in_window from finding it again. The step is a
        // single byte so that "--->" works for "-->": the first '-' fails and the second one
        // matches. `t` must not be empty, since its first byte is what is sought.
        c.advance();
        c.seek_in_window(t.front());
    }
}

// Answers true with the cursor behind a comment, CDATA section, processing instruction or
// declaration, and false with the cursor unmoved when something else starts there. The openings in
// the table are tried before the plain "<!", which "<!--" and "<![CDATA[" would match as well.
JsonResult<bool> skip_xml_markup(XmlCursor& c) {
    struct Markup {
        std::string_view open;
        std::string_view close;
    };
    static constexpr Markup kMarkups[] = {{"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}};
    for (const auto& m : kMarkups) {
        auto s = c.starts_with(m.open);
        if (!s) return json_fail(s.error());
        if (!*s) continue;
        // The opening is consumed first so that its own characters cannot close it: in "<!-->" the
        // two dashes do not serve for "-->".
        for (std::size_t k = 0; k < m.open.size(); ++k) {
            auto g = c.fill();
            if (!g) return json_fail(g.error());
            c.advance();
        }
        if (auto e = xml_expect_until(c, m.close); !e) return json_fail(e.error());
        return true;
    }
    auto decl = c.starts_with("<!");
    if (!decl) return json_fail(decl.error());
    if (!*decl) return false;
    // Brackets hold a DOCTYPE's inner declarations: in "<!DOCTYPE a [<!ELEMENT a ANY>]>" the first
    // '>' comes at depth 1 and is passed over, and the second, at depth 0, ends it.
    std::int64_t depth = 0;
    for (;;) {
        auto p = c.peek();
        if (!p) return json_fail(p.error());
        if (!*p) return json_fail(JsonErrorKind::Syntax, "a declaration does not end");
        c.advance();
        if (**p == '[') ++depth;
        else if (**p == ']') --depth;
        else if (**p == '>' && depth <= 0) return true;
    }
}

// The cursor must stand on the '<', which is passed without a check, and ends up behind the '>'.
// The text kept is what lies between, up to kXmlTagCap bytes; a longer tag is still read to its
// end.
JsonResult<XmlTag> read_xml_tag(XmlCursor& c) {
    if (auto f = c.fill(); !f) return json_fail(f.error());
    c.advance();  // '<'
    XmlTag tag;
    char quote = 0;
    char last = 0;
    bool first = true;
    for (;;) {
        auto p = c.peek();
        if (!p) return json_fail(p.error());
        if (!*p) return json_fail(JsonErrorKind::Syntax, "a tag does not end");
        const char b = static_cast<char>(**p);
        c.advance();
        if (quote) {
            if (b == quote) quote = 0;
        } else if (b == '"' || b == '\'') {
            quote = b;
        } else if (b == '>') {
            // Taken from the last byte read and not from the text, which may have been cut. In "<a
            // b="/">" that byte is the closing quote, so the tag is not self-closing.
            tag.self_closing = last == '/';
            return tag;
        }
        if (first) tag.end_tag = b == '/';
        first = false;
        last = b;
        if (tag.text.size() < kXmlTagCap) tag.text.push_back(b);
    }
}

std::string xml_element_name(std::string_view text) {
    if (!text.empty() && text.front() == '/') text.remove_prefix(1);
    std::size_t i = 0;
    while (i < text.size() && !ascii_space(text[i]) && text[i] != '/' && text[i] != '>') ++i;
    return lossy(text.substr(0, i));
}

// Runs of white space become one blank, and those at the ends vanish, because a blank is written
// only when a character follows it. A label of 100 characters stays whole; one of 101 is cut to 99
// and gets "…", which makes 100 again. The cut is a byte length noted at a character's end, so no
// UTF-8 sequence is split.
std::string xml_child_label(std::string_view text) {
    if (!text.empty() && text.back() == '/') text.remove_suffix(1);
    const std::string decoded = lossy(text);
    std::string joined;
    std::size_t chars = 0;
    std::size_t cut = std::string::npos;  // byte length after 99 characters
    bool pending_blank = false;
    std::size_t i = 0;
    while (i < decoded.size()) {
        const std::size_t at = i;
        const char32_t ch = utf8::next(decoded, i);
        if (utf8::is_white_space(ch)) {
            pending_blank = !joined.empty();
            continue;
        }
        if (pending_blank) {
            joined.push_back(' ');
            if (++chars == 99) cut = joined.size();
            pending_blank = false;
        }
        joined.append(decoded, at, i - at);
        if (++chars == 99) cut = joined.size();
    }
    if (chars > 100) return joined.substr(0, cut) + "…";
    return joined;
}

JsonResult<std::uint64_t> open_xml_root(const PieceTree& text, const CancelFlag& cancel, std::size_t window) {
    // The cursor compares single bytes, and UTF-16 writes '<' in two.
    if (text.encoding().utf16()) return json_fail(JsonErrorKind::Invalid, "XML in UTF-16 is not supported here");
    XmlCursor c(text, cancel, std::min(text.encoding().content_start, text.len()), window);
    for (;;) {
        auto open = next_open(c);
        if (!open) return json_fail(open.error());
        if (!*open) return json_fail(JsonErrorKind::Empty, "no element in the file");
        const std::uint64_t at = c.offset();
        auto skipped = skip_xml_markup(c);
        if (!skipped) return json_fail(skipped.error());
        if (!*skipped) return at;
    }
}

// Lists up to `max` direct children of the element whose '<' is at `element`. A cursor with
// container Boundary starts behind the element's own tag; any other resumes at its offset, the '<'
// where the last batch stopped, and goes on with its ordinal.
JsonResult<ChildBatch> list_xml_children(const PieceTree& text, std::uint64_t element, const ChildCursor& from,
                                         std::size_t max, const CancelFlag& cancel, std::size_t window) {
    ChildBatch batch;
    batch.next = ChildCursor::fresh();
    const bool fresh = from.container == ChildContainer::Boundary;
    XmlCursor c(text, cancel, fresh ? element : from.offset, window);
    std::uint64_t ordinal = fresh ? 0 : from.ordinal;
    if (fresh) {
        auto own = read_xml_tag(c);
        if (!own) return json_fail(own.error());
        if (own->self_closing) return batch;
    }
    for (;;) {
        auto open = next_open(c);
        if (!open) return json_fail(open.error());
        if (!*open) return batch;
        const std::uint64_t s = c.offset();
        auto skipped = skip_xml_markup(c);
        if (!skipped) return json_fail(skipped.error());
        if (*skipped) continue;
        // Checked before the tag is read, so that the next call can begin at this '<'. It may be
        // the parent's closing tag: with max 2 and exactly two children, the next batch is empty
        // and ends the list.
        if (batch.children.size() >= max) {
            batch.next = ChildCursor{s, ordinal, ChildContainer::Array};
            return batch;
        }
        auto tag = read_xml_tag(c);
        if (!tag) return json_fail(tag.error());
        // Children are consumed whole, so an end tag met here closes the element itself.
        if (tag->end_tag) return batch;
        StructureChild child;
        child.name = xml_child_label(tag->text);
        child.ordinal = ordinal++;
        child.start = s;
        child.kind = ChildKind::Other;
        if (!tag->self_closing) {
            const std::string name = xml_element_name(tag->text);
            // The names still open, innermost last; a list instead of recursion, so deep nesting
            // does not grow the call stack. For "<a><b/><c>t</c></a>" it holds a, then a and c,
            // then a, then nothing, and the child ends behind "</a>".
            std::vector<std::string> open_names{name};
            while (!open_names.empty()) {
                auto next = next_open(c);
                if (!next) return json_fail(next.error());
                if (!*next) return json_fail(JsonErrorKind::Syntax, fmt::format("<{}> is never closed", name));
                auto markup = skip_xml_markup(c);
                if (!markup) return json_fail(markup.error());
                if (*markup) continue;
                auto inner = read_xml_tag(c);
                if (!inner) return json_fail(inner.error());
                if (inner->end_tag) {
                    const std::string closing = xml_element_name(inner->text);
                    if (closing != open_names.back()) {
                        return json_fail(JsonErrorKind::Syntax, fmt::format("</{}> does not match <{}> at byte {}", closing,
                                                                            open_names.back(), c.offset()));
                    }
                    open_names.pop_back();
                    continue;
                }
                child.kind = ChildKind::Object;
                if (!inner->self_closing) open_names.push_back(xml_element_name(inner->text));
            }
        }
        child.end = c.offset();
        batch.children.push_back(std::move(child));
    }
}

namespace {

// The root's offset and its own tag.
JsonResult<std::pair<std::uint64_t, XmlTag>> root_tag(const PieceTree& text, const CancelFlag& cancel,
                                                      std::size_t window) {
    auto root = open_xml_root(text, cancel, window);
    if (!root) return json_fail(root.error());
    XmlCursor c(text, cancel, *root, window);
    auto tag = read_xml_tag(c);
    if (!tag) return json_fail(tag.error());
    return std::pair{*root, std::move(*tag)};
}

}  // namespace

// Goes down one level per round to the child whose range holds `x`, start included and end
// excluded. In "<r><a/><b/><a>x</a></r>" offset 14 gives r, then the second a: /r/a[2]. The root
// is in the path even when `x` lies outside it.
JsonResult<std::vector<XmlPathStep>> xml_path_at_offset(const PieceTree& text, std::uint64_t x,
                                                        const CancelFlag& cancel, std::size_t window) {
    auto root = root_tag(text, cancel, window);
    if (!root) return json_fail(root.error());
    std::vector<XmlPathStep> steps{{xml_element_name(root->second.text), 1}};
    std::uint64_t current = root->first;
    bool descended = true;
    while (descended) {
        descended = false;
        // Positions count siblings of the same name, so the counts start anew on each level but
        // last over its batches.
        std::map<std::string, std::uint64_t> counts;
        ChildCursor from = ChildCursor::fresh();
        bool done = false;
        // A finished list hands back the same fresh cursor that starts one, so is_end is asked
        // only after a call.
        do {
            auto batch = list_xml_children(text, current, from, 10'000, cancel, window);
            if (!batch) return json_fail(batch.error());
            for (const StructureChild& child : batch->children) {
                const std::string name = xml_element_name(child.name.value_or(""));
                const std::uint64_t count = ++counts[name];
                if (child.start > x) {
                    done = true;
                    break;
                }
                if (x < child.end) {
                    steps.push_back({name, count});
                    current = child.start;
                    descended = true;
                    done = true;
                    break;
                }
            }
            from = batch->next;
        } while (!done && !from.is_end());
    }
    return steps;
}

JsonResult<std::pair<std::uint64_t, std::uint64_t>> find_xml_path(const PieceTree& text,
                                                                  const std::vector<XmlPathStep>& steps,
                                                                  const CancelFlag& cancel, std::size_t window) {
    auto root = root_tag(text, cancel, window);
    if (!root) return json_fail(root.error());
    if (steps.empty()) return json_fail(JsonErrorKind::Invalid, "the path is empty");
    const std::string root_name = xml_element_name(root->second.text);
    if (steps.front().name != root_name || steps.front().position != 1) {
        return json_fail(JsonErrorKind::NotFound, fmt::format("the root element is <{}>", root_name));
    }
    // Start and end hold the range of the element reached so far. For a root that is not
    // self-closing the end is the end of the text, without a search for its closing tag.
    std::uint64_t start = root->first;
    std::uint64_t end = text.len();
    if (root->second.self_closing) {
        XmlCursor c(text, cancel, start, window);
        (void)read_xml_tag(c);
        end = c.offset();
    }
    for (std::size_t k = 1; k < steps.size(); ++k) {
        const XmlPathStep& step = steps[k];
        std::uint64_t count = 0;
        bool found = false;
        ChildCursor from = ChildCursor::fresh();
        do {
            auto batch = list_xml_children(text, start, from, 10'000, cancel, window);
            if (!batch) return json_fail(batch.error());
            for (const StructureChild& child : batch->children) {
                if (xml_element_name(child.name.value_or("")) != step.name) continue;
                if (++count == step.position) {
                    start = child.start;
                    end = child.end;
                    found = true;
                    break;
                }
            }
            from = batch->next;
        } while (!found && !from.is_end());
        if (!found) {
            return json_fail(JsonErrorKind::NotFound, fmt::format("no {} in {}", format_element_path({step}),
                                                                  format_element_path({steps.front()})));
        }
    }
    return std::pair{start, end};
}

// Splits "a/b[2]" into a at position 1 and b at position 2. The text has to come without a leading
// '/', which would yield a first step with an empty name.
JsonResult<std::vector<XmlPathStep>> parse_xml_path(std::string_view rest) {
    std::vector<XmlPathStep> steps;
    std::size_t i = 0;
    for (;;) {
        const std::size_t slash = rest.find('/', i);
        const std::string_view piece = rest.substr(i, slash == std::string_view::npos ? std::string_view::npos : slash - i);
        const std::size_t bracket = piece.find('[');
        if (bracket == std::string_view::npos) {
            steps.push_back({std::string(piece), 1});
        } else {
            const std::string_view after = piece.substr(bracket + 1);
            std::optional<std::uint64_t> position;
            if (after.size() >= 2 && after.back() == ']') {
                std::string_view digits = after.substr(0, after.size() - 1);
                if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
                std::uint64_t v = 0;
                bool ok = !digits.empty();
                for (char ch : digits) {
                    // The limit is tested before multiplying: 18446744073709551615 still passes,
                    // and one more fails at its last digit.
                    if (ch < '0' || ch > '9' || v > (UINT64_MAX - static_cast<std::uint64_t>(ch - '0')) / 10) {
                        ok = false;
                        break;
                    }
                    v = v * 10 + static_cast<std::uint64_t>(ch - '0');
                }
                if (ok && v > 0) position = v;
            }
            if (!position) return json_fail(JsonErrorKind::Invalid, fmt::format("not an index: [{}", after));
            steps.push_back({std::string(piece.substr(0, bracket)), *position});
        }
        if (slash == std::string_view::npos) break;
        i = slash + 1;
    }
    return steps;
}

void append_element_path(const XmlPathStep& step, std::string& text) {
    text += '/';
    text += step.name;
    // Position 1 is left out, and parse_xml_path reads a missing index as 1.
    if (step.position >= 2) text += fmt::format("[{}]", step.position);
}

std::string format_element_path(const std::vector<XmlPathStep>& steps) {
    std::string text;
    for (const XmlPathStep& s : steps) append_element_path(s, text);
    return text;
}

}  // namespace quorvel
