/*
 * Reads the whole file into memory and refuses it on any invalid UTF-8 before parsing, where
 * read_state_file would patch the bytes with U+FFFD and carry on.
 */
#include "state/state_file.h"

#include "state/session_state.h"
#include "state/state_store.h"
#include "utf8.h"

namespace quorvel {

IoResult<std::vector<SavedSearch>> read_saved_searches(const std::filesystem::path& path) {
    auto bytes = read_whole_file(path);
    if (!bytes) return io_fail(bytes.error());
    const std::string& all = *bytes;
    if (!utf8::is_valid(all)) {
        return io_fail(IoError{IoErrorKind::InvalidData, "stream did not contain valid UTF-8", 0});
    }
    return read_session_state(all).saved;
}

}  // namespace quorvel
