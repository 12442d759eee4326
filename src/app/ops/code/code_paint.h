// The code view's side of the frame: the colours the text view paints a tab's spans in, the
// hex view painter.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "view/highlight/paint.h"

namespace quorvel {

struct App;
class Document;
struct FrameContext;
struct CentralArea;

// Whether the interface theme in force is a dark one.
bool interface_dark(const App& app);

// What the text view needs to highlight `doc` this frame; none with highlighting off or for
// plain text.
std::optional<CodePaint> code_paint_for(const App& app, Document& doc);

// The view dump's lines about the code view of a tab: "hex <top row> <rows> <digits>" while the
// hex view shows it, "guides <lines drawn>" otherwise.
std::string code_view_dump_lines(const Document& doc);

// The central view's hex painter.
void paint_hex_view(App& app, Document& doc, const CentralArea& area, FrameContext& ctx);

}  // namespace quorvel
