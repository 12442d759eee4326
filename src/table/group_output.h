// Group-by output: a grouping (table/grouping.h) as comma-separated UTF-8 text, one line per
// group after a header line of titles. The export task and the command mode write the same text
// byte for byte; the titles are never translated.
#pragma once

#include "error.h"
#include "table/grouping.h"
#include "text/buffer.h"

namespace quorvel {

// Writes the whole text, one write per line; the first failing write ends it with that error.
IoStatus write_group_by(const GroupResult& result, const ByteWriter& out);
// The command mode's writer: the same text into the command's output stream.
IoStatus write_group_table(const GroupResult& result, const ByteWriter& out);

}  // namespace quorvel
