// The Find All results' "Copy lines" and "Save lines…": every line of the document that holds a
// match of the run's query (the whole document, even when the run covered only a selection),
// copied to the clipboard or saved to a file on a worker.
#pragma once

namespace quorvel {

struct App;

// Copies (save false) or saves the lines of the active tab's current Find All run; a query that
// no longer compiles for the document becomes the App's notice.
void copy_find_all_lines(App& app, bool save);

}  // namespace quorvel
