/*
 * Sorts an error by its kind into one of two texts: the given file with the error's own message,
 * or the shared sentence about the folder of unpacked copies.
 */
#include "app/tabs/unpack_errors.h"

#include <fmt/format.h>

#include "decompress/unpacked.h"
#include "file/paths.h"
#include "i18n.h"

namespace quorvel {

namespace {

std::string copy_error_message(const IoError& error) {
    return translate_format("Could not unpack into {dir}: {e}",
                            {{"dir", display_path(unpacked_folder())}, {"e", error.message}});
}

}  // namespace

std::string archive_error_message(const std::filesystem::path& archive, const IoError& error) {
    if (error.kind == IoErrorKind::InvalidData || error.kind == IoErrorKind::NotFound)
        return fmt::format("{}: {}", display_path(archive), error.message);
    return copy_error_message(error);
}

std::string unpack_error_message(const std::filesystem::path& path, const IoError& error) {
    // NotFound is not singled out here as it is for an archive, so it gets the folder text.
    if (error.kind == IoErrorKind::InvalidData) return fmt::format("{}: {}", display_path(path), error.message);
    return copy_error_message(error);
}

}  // namespace quorvel
