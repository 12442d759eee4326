// Opening one plain file as the source of a document: the step shared by the "open" job (after
// any unpacking) and the "reload" job. Runs on those worker threads; reads only the first MiB.
#pragma once

#include <cstdint>
#include <filesystem>

#include "app/app_message.h"

namespace quorvel {

// Bytes read from a file's start to sniff its encoding and line breaks.
inline constexpr std::uint64_t kSniffBytes = 1'048'576;

// Refuses a folder (the folder marker as the error text), opens the file as a byte source and
// sniffs its encoding and line breaks from the first MiB. `encoding_choice` is an EncodingKind
// or 255 to detect; a byte-order mark still wins over a choice (the result names the mark).
// `growing`: the file is followed while another program appends to it, so it is read in blocks
// instead of mapped. Errors become the result's text, prefixed with the path.
OpenResult open_file_document(const std::filesystem::path& path, std::uint8_t encoding_choice, bool growing);

}  // namespace quorvel
