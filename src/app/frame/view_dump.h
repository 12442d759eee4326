// The view dump, a test's window onto the frame: the active tab, its caret and layout, the rows
// the central view drew, the dialogs over it and every named item of the probe, in one text
// file rewritten (through a temporary file and a rename) whenever the frame it describes
// changes. Test support: an ordinary run writes none (AppFrameOptions::view_dump).
#pragma once

#include <filesystem>
#include <string>

namespace quorvel {

struct App;
struct CentralDrawn;
class Probe;

// What the window showed last, written to the dump file when it changes. The central view notes
// its tab and rows as it draws them; the file is written at the end of the frame, after the
// dialogs drawn over the view, so that it describes the frame on screen: the loop may go idle
// after any frame, and a dump a frame behind would then stay behind (a new window's buttons,
// for one, are placed in its second frame).
struct ViewDump {
    std::filesystem::path path;
    std::string last;
    std::string tab;   // the active tab as the central view drew it this frame
    std::string rows;  // the rows it showed
    bool drawn = false;
    bool unwritten = false;  // `last` changed and is written once the frame is on screen
};

// The central view's tab and rows as it drew them this frame.
void note_central_view(ViewDump& dump, const App& app, const CentralDrawn& drawn);

// At the end of a frame whose central view was drawn: its tab and rows with the question, the
// error and the recovery window's buttons as the dialogs left them.
void write_view_dump(ViewDump& dump, const App& app, const Probe* probe);

// After the frame was handed to the screen: a test that reads the dump and then looks at the
// window (a screenshot, a click) sees the frame the dump describes, even when the program then
// draws no further frame.
void flush_view_dump(ViewDump& dump);

}  // namespace quorvel
