// Saved searches in command mode: `saved` lists those of the state file (or of a settings file
// given with --settings), and `--saved NAME` turns one into the pattern and flags of filter,
// count or grep. Command mode only reads the file.
#include <array>

#include <fmt/format.h>

#include "file/paths.h"
#include "headless/commands.h"
#include "state/state_file.h"

namespace quorvel {
namespace {

constexpr std::array<std::string_view, 1> kSavedValues = {"--settings"};

// An explicit settings path is used as given; the process's own state file is looked up only
// without one, and that lookup may yield no path. A read error carries the path in front, so the
// user sees which of the two files failed.
std::expected<std::vector<SavedSearch>, std::string> load_saved(const std::optional<std::string>& settings) {
    std::optional<std::filesystem::path> source;
    if (settings) {
        source = std::filesystem::path(*settings);
    } else {
        source = state_file_path(StateEnvironment::from_process());
    }
    if (!source) return std::unexpected(std::string("no settings file (give --settings FILE)"));
    auto searches = read_saved_searches(*source);
    if (!searches) return std::unexpected(fmt::format("{}: {}", display_path(*source), cli_error_text(searches.error())));
    // Moved out of the expected, so the list isn't copied.
    return std::move(*searches);
}

}  // namespace

// Rewrites the arguments before the command parses them. For a case-sensitive regex search "errs"
// that is negated, `--saved errs app.log` becomes `-E -v -e PATTERN app.log`: the saved flags
// first, then the caller's other arguments in their order.
std::expected<Args, std::string> expand_saved_search(const Args& arguments) {
    const auto at = std::find(arguments.begin(), arguments.end(), "--saved");
    // Without --saved nothing is read from disk, and a --settings stays in the arguments.
    if (at == arguments.end()) return arguments;
    if (at + 1 == arguments.end()) return std::unexpected(std::string("--saved needs a NAME"));
    const std::string name = *(at + 1);
    const auto saved_index = static_cast<std::size_t>(at - arguments.begin());

    Args rest;
    std::optional<std::string> settings;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // This step and the loop's own pass over both --saved and NAME: with --saved at 1, the
        // next index looked at is 3. A NAME that looks like an option is therefore never examined
        // as one.
        if (i == saved_index) {
            ++i;
            continue;
        }
        // Used up here along with its value, so neither reaches the expanded arguments; a later
        // value replaces an earlier one.
        if (arguments[i] == "--settings") {
            if (i + 1 < arguments.size()) {
                settings = arguments[i + 1];
                ++i;
            } else {
                settings.reset();
            }
            continue;
        }
        rest.push_back(arguments[i]);
    }

    auto searches = load_saved(settings);
    if (!searches) return std::unexpected(searches.error());
    // Names must match exactly, case included; among duplicates the first in the list wins.
    const auto found = std::find_if(searches->begin(), searches->end(), [&](const SavedSearch& s) { return s.name == name; });
    if (found == searches->end()) return std::unexpected(fmt::format("no saved search named \u201c{}\u201d", name));

    Args expanded;
    if (found->query.regex) expanded.push_back("-E");
    // The stored setting is the opposite of the flag: -i appears when case_sensitive is false.
    if (!found->query.case_sensitive) expanded.push_back("-i");
    if (found->query.whole_word) expanded.push_back("-w");
    if (found->negate) expanded.push_back("-v");
    expanded.push_back("-e");
    // One argument of its own, so spaces in the pattern need no quoting.
    expanded.push_back(found->query.pattern);
    expanded.insert(expanded.end(), rest.begin(), rest.end());
    return expanded;
}

// Gathers the whole listing and writes it once. The result is 1 for an empty list, 0 otherwise.
CommandResult saved_command(const Args& args, CliStream& out) {
    auto parsed = parse_cli_options(args, {}, kSavedValues);
    if (!parsed) return command_error(parsed.error());
    auto searches = load_saved(cli_option_value(*parsed, {"--settings"}));
    if (!searches) return command_error(searches.error());
    std::string text;
    for (const SavedSearch& s : *searches) {
        if (json_output()) {
            text += json_record({{"case_sensitive", s.query.case_sensitive},
                                 {"invert", s.negate},
                                 {"name", s.name},
                                 {"pattern", s.query.pattern},
                                 {"regex", s.query.regex},
                                 {"whole_word", s.query.whole_word}});
            continue;
        }
        // A negated search "errs" for timeout without flag letters prints errs, a tab, then
        // `timeout  (lines without)`.
        const std::string letters = flag_letters(s.query);
        text += fmt::format("{}\t{}{}{}\n", s.name, s.query.pattern, letters.empty() ? "" : fmt::format("  ({})", letters),
                            s.negate ? "  (lines without)" : "");
    }
    if (auto w = out.write(text); !w) return command_error(cli_error_text(w.error()));
    return searches->empty() ? 1 : 0;
}

}  // namespace quorvel
