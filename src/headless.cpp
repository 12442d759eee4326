#include "headless.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>

#include <fmt/format.h>

#include "cli/interrupt_cleanup.h"
#include "cli/temp_copies.h"
#include "decompress/kinds.h"
#include "fatal.h"
#include "file/file_set.h"
#include "file/paths.h"
#include "find_files.h"
#include "headless/commands.h"
#include "headless/help_text.h"
#include "headless/line_commands.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 35> kCommandWords = {
    "filter", "levels",   "count",   "split",    "stats",      "merge",     "convert", "report",  "sqldump",
    "redact", "values",   "gaps",    "patterns", "extract",    "validate",  "join",    "pivot",   "derive",
    "jsonl",  "query",    "jsondiff", "diff",    "only-in",    "diff-table", "transform", "format", "sort",
    "uniq",   "head",     "tail",    "slice",    "grep",       "replace",   "saved",   "csv"};

constexpr std::array<std::string_view, 8> kJsonWords = {"csv", "grep", "count", "stats", "saved", "filter", "levels",
                                                        "replace"};

std::string_view strip_dashes(std::string_view s) {
    while (s.starts_with('-')) s.remove_prefix(1);
    return s;
}

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view w) {
    return std::find(list.begin(), list.end(), w) != list.end();
}

CommandResult run_handler(std::string_view word, const Args& args, CliStream& out) {
    if (word == "filter" || word == "grep") return filter_command(args, out, FilterMode::Filter);
    if (word == "count") return filter_command(args, out, FilterMode::Count);
    if (word == "levels") return levels_command(args, out);
    if (word == "head") return head_tail_command(args, out, LineEnd::Head);
    if (word == "tail") return head_tail_command(args, out, LineEnd::Tail);
    if (word == "slice") return slice_command(args, out);
    if (word == "stats") return stats_command(args, out);
    if (word == "diff") return diff_command(args, out);
    if (word == "only-in") return only_in_command(args, out);
    if (word == "sort") return sort_command(args, out, false);
    if (word == "uniq") return sort_command(args, out, true);
    if (word == "replace") return replace_command(args, out);
    if (word == "format") return format_command(args, out);
    if (word == "transform") return transform_command(args, out);
    if (word == "redact") return redact_command(args, out);
    if (word == "extract") return extract_command(args, out);
    if (word == "merge") return merge_command(args, out);
    if (word == "gaps") return gaps_command(args, out);
    if (word == "patterns") return patterns_command(args, out);
    if (word == "report") return report_command(args, out);
    if (word == "values") return values_command(args, out);
    if (word == "jsonl" || word == "query") return jsonl_command(args, out);
    if (word == "jsondiff") return jsondiff_command(args, out);
    if (word == "sqldump") return sqldump_command(args, out);
    if (word == "csv") return csv_command(args, out);
    if (word == "convert") return convert_command(args, out);
    if (word == "split") return split_command(args, out);
    if (word == "saved") return saved_command(args, out);
    if (word == "join") return join_command(args, out);
    if (word == "pivot") return pivot_command(args, out);
    if (word == "diff-table") return diff_table_command(args, out);
    if (word == "derive") return derive_command(args, out);
    if (word == "validate") return validate_command(args, out);
    // Every word of the table has its handler above.
    fatal(fmt::format("command word {} has no handler", word));
}

// The output name of one input under --out-dir: NAME.filtered.EXT, numbered when taken.
std::string out_dir_name(const fs::path& input, std::vector<std::string>& taken) {
    std::string name = input.filename().string();
    if (compression_kind(input) != Compression::None) name = input.stem().string();
    std::string stem = name;
    std::string ext;
    if (const auto dot = name.rfind('.'); dot != std::string::npos && dot != 0) {
        stem = name.substr(0, dot);
        ext = name.substr(dot);
    }
    std::string candidate = stem + ".filtered" + ext;
    for (int n = 2; std::find(taken.begin(), taken.end(), candidate) != taken.end(); ++n) {
        candidate = fmt::format("{}.filtered-{}{}", stem, n, ext);
    }
    taken.push_back(candidate);
    return candidate;
}

struct SeveralFiles {
    std::vector<std::string> passed;      // options passed on, in order
    std::vector<std::string> positionals;
    std::vector<std::size_t> positional_at;  // where each positional stands in the arguments
    bool saw_double_dash = false;
    std::optional<std::string> recursive;
    std::optional<std::string> names;
    std::optional<std::string> out_dir;
};

void write_error(CliStream& err, std::string_view word, std::string_view message) {
    (void)err.write(fmt::format("quorvel {}: {}\n", word, message));
}

// Puts "PATH:" in front of every line of a file's output, also of the lines cut where a write
// ends, gathering what goes out into blocks rather than writing a line at a time.
class PathPrefixer {
public:
    explicit PathPrefixer(std::string path) : prefix_(std::move(path) + ":") {}
    const std::string& prefix() const { return prefix_; }
    // Hands `piece` on through `send` in blocks; the first failure of `send` is returned.
    template <class Send>
    IoStatus put(std::string_view piece, Send&& send) {
        while (!piece.empty()) {
            if (line_start_) block_ += prefix_;
            const std::size_t nl = piece.find('\n');
            const std::size_t end = nl == std::string_view::npos ? piece.size() : nl + 1;
            block_.append(piece.substr(0, end));
            line_start_ = nl != std::string_view::npos;
            piece.remove_prefix(end);
            if (block_.size() >= 65'536) {
                if (auto st = flush(send); !st) return st;
            }
        }
        return {};
    }
    template <class Send>
    IoStatus flush(Send&& send) {
        if (block_.empty()) return {};
        const IoStatus st = send(std::string_view(block_));
        block_.clear();
        return st;
    }

private:
    std::string prefix_;
    std::string block_;
    bool line_start_ = true;
};

// The output of the only file of a run, passed on as it comes (with the path in front of every
// line unless the records are JSON): nothing of another file can come between, so holding it
// back would only delay it. The first failure to write is kept, so that the pre-pass reports it
// once, in place of the command's own message.
class PassOnStream final : public CliStream {
public:
    PassOnStream(CliStream& out, std::string path, bool prefix) : out_(out), prefixer_(std::move(path)), prefix_(prefix) {}
    IoStatus write(std::string_view bytes) override {
        if (failed_) return io_fail(*failed_);
        IoStatus st;
        if (prefix_) {
            // Each write is a whole buffer of the command's: it goes on at once, not when a
            // block of the prefixed lines is full.
            st = prefixer_.put(bytes, send());
            if (st) st = prefixer_.flush(send());
        } else {
            st = out_.write(bytes);
        }
        if (!st) failed_ = st.error();
        return st;
    }
    std::optional<std::string_view> line_prefix() const override {
        if (!prefix_) return std::nullopt;
        return std::string_view(prefixer_.prefix());
    }
    IoStatus write_prefixed(std::string_view bytes) override {
        if (failed_) return io_fail(*failed_);
        IoStatus st = prefixer_.flush(send());
        if (st) st = out_.write(bytes);
        if (!st) failed_ = st.error();
        return st;
    }
    IoStatus flush() override {
        if (failed_) return io_fail(*failed_);
        IoStatus st = prefixer_.flush(send());
        if (st) st = out_.flush();
        if (!st) failed_ = st.error();
        return st;
    }
    const std::optional<IoError>& failed() const { return failed_; }

private:
    std::function<IoStatus(std::string_view)> send() {
        return [this](std::string_view block) { return out_.write(block); };
    }
    CliStream& out_;
    PathPrefixer prefixer_;
    bool prefix_;
    std::optional<IoError> failed_;
};

// The arguments of the command read apart for the several-files pre-pass; none when an
// option is one the pre-pass does not know (the handler's own check reports it).
std::optional<SeveralFiles> read_several_files_args(std::string_view word, const Args& args) {
    const bool is_levels = word == "levels";
    SeveralFiles walk;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") {
            walk.saw_double_dash = true;
            for (std::size_t k = i + 1; k < args.size(); ++k) {
                walk.positionals.push_back(args[k]);
                walk.positional_at.push_back(k);
            }
            break;
        }
        auto take_slot = [&](std::optional<std::string>& slot) {
            if (i + 1 < args.size()) {
                slot = args[++i];
            } else {
                slot.reset();
            }
        };
        if (a == "-r" || a == "--recursive") {
            take_slot(walk.recursive);
            continue;
        }
        if (a == "--names") {
            take_slot(walk.names);
            continue;
        }
        if (a == "--out-dir") {
            take_slot(walk.out_dir);
            continue;
        }
        const bool flag = is_levels ? contains(kLevelsFlags, a) : contains(kFilterFlags, a);
        const bool value = is_levels ? contains(kLevelsValues, a) : contains(kFilterValues, a);
        if (flag) {
            walk.passed.push_back(a);
            continue;
        }
        if (value) {
            walk.passed.push_back(a);
            if (i + 1 < args.size()) walk.passed.push_back(args[++i]);
            continue;
        }
        if (a.size() > 1 && a.front() == '-') {
            if (reads_as_number(a)) {
                walk.positionals.push_back(a);
                walk.positional_at.push_back(i);
                continue;
            }
            return std::nullopt;
        }
        walk.positionals.push_back(a);
        walk.positional_at.push_back(i);
    }
    return walk;
}

bool passes_option(const SeveralFiles& walk, std::string_view short_name, std::string_view long_name) {
    return std::find(walk.passed.begin(), walk.passed.end(), short_name) != walk.passed.end() ||
           std::find(walk.passed.begin(), walk.passed.end(), long_name) != walk.passed.end();
}

bool is_name_pattern(const std::string& p) {
    std::error_code ec;
    return p.find_first_of("*?") != std::string::npos && !fs::exists(p, ec);
}

// The files a name pattern finds in its folder, sorted, written with the pattern's own folder
// spelling ("./" is not added).
std::vector<std::string> name_pattern_files(const std::string& p) {
    const fs::path as_path(p);
    const fs::path folder = as_path.has_parent_path() ? as_path.parent_path() : fs::path(".");
    auto found = collect_folder_files(folder, {as_path.filename().string()}, false, CancelFlag{});
    std::vector<fs::path> matches = found ? *found : std::vector<fs::path>{};
    std::sort(matches.begin(), matches.end(), folder_path_less);
    std::vector<std::string> files;
    for (const auto& m : matches) files.push_back(as_path.has_parent_path() ? m.string() : m.filename().string());
    return files;
}

// How many positionals stand before the files: the pattern, unless -e gave it and the first
// positional is a file that exists, or is the only positional and a name pattern that finds
// files (read as a pattern, the command would have no file).
std::size_t leading_positionals(std::string_view word, const SeveralFiles& walk) {
    if (word == "levels" || !passes_option(walk, "-e", "--pattern")) return 1;
    if (walk.positionals.empty()) return 1;
    const std::string& first = walk.positionals.front();
    std::error_code ec;
    if (fs::exists(first, ec)) return 0;
    const bool only = walk.positionals.size() == 1;
    return only && is_name_pattern(first) && !name_pattern_files(first).empty() ? 0 : 1;
}

struct InputFiles {
    std::vector<std::string> files;
    bool expanded = false;  // a pattern was expanded
};

// The files of the run: the positionals after the leading ones, a pattern that names no file
// expanded in its folder, then the files under --recursive's folder. Exit code 2 when a
// pattern matches nothing or the folder cannot be listed.
std::expected<InputFiles, int> input_files(std::string_view word, const SeveralFiles& walk, std::size_t leading,
                                           CliStream& err) {
    InputFiles in;
    for (std::size_t i = leading; i < walk.positionals.size(); ++i) {
        const std::string& p = walk.positionals[i];
        if (!is_name_pattern(p)) {
            in.files.push_back(p);
            continue;
        }
        const std::vector<std::string> matches = name_pattern_files(p);
        if (matches.empty()) {
            write_error(err, word, fmt::format("no files match {}", p));
            return std::unexpected(2);
        }
        in.files.insert(in.files.end(), matches.begin(), matches.end());
        in.expanded = true;
    }
    if (walk.recursive) {
        std::vector<std::string> patterns = walk.names ? split_glob_list(*walk.names) : std::vector<std::string>{};
        auto found = collect_folder_files(*walk.recursive, patterns, true, CancelFlag{});
        if (!found) {
            write_error(err, word, fmt::format("{}: {}", *walk.recursive, cli_error_text(found.error())));
            return std::unexpected(2);
        }
        std::vector<fs::path> listed = *found;
        std::sort(listed.begin(), listed.end(), folder_path_less);
        for (const auto& f : listed) in.files.push_back(f.string());
    }
    return in;
}

// A name pattern that found exactly one file: the single command, with the file in the place
// of the pattern's argument (`at`), whatever other arguments read the same (the search pattern
// can be the very same text).
int run_with_the_one_file(std::string_view word, const Args& args, std::size_t at, const std::string& file,
                          CliStream& out, CliStream& err) {
    Args single;
    single.push_back(std::string(word));
    for (std::size_t i = 0; i < args.size(); ++i) single.push_back(i == at ? file : args[i]);
    if (json_output()) single.push_back("--json");
    return dispatch_command(single, out, err);
}

// Exit code 2 when the outputs cannot be written as asked: -o with several files, or an
// --out-dir folder that cannot be made.
std::optional<int> refuse_outputs(std::string_view word, const SeveralFiles& walk, std::size_t files, CliStream& err) {
    if (files >= 2 && passes_option(walk, "-o", "--output")) {
        write_error(err, word,
                    "-o writes one file; with several input files use --out-dir DIR (a NAME.filtered.EXT per file)");
        return 2;
    }
    if (walk.out_dir) {
        std::error_code ec;
        fs::create_directories(*walk.out_dir, ec);
        if (ec) {
            write_error(err, word, fmt::format("{}: {}", *walk.out_dir, cli_error_text(IoError::from_errno(ec.value()))));
            return 2;
        }
    }
    return std::nullopt;
}

// The command run on each file in turn, its output passed on with the file's path (held back
// until the file is done when several files run), and the combined exit code: 2 when any file
// failed, else 0 when any matched, else 1.
class SeveralFilesRun {
public:
    SeveralFilesRun(std::string_view word, const SeveralFiles& walk, std::size_t leading, CliStream& out, CliStream& err)
        : word_(word),
          walk_(walk),
          leading_(leading),
          out_(out),
          err_(err),
          run_word_(word == "grep" ? "filter" : std::string(word)),
          has_n_(passes_option(walk, "-n", "--line-numbers")) {}

    int run(const std::vector<std::string>& files) {
        for (const auto& file : files) {
            const Args run = command_for(file);
            const std::string path = display_path(file);
            if (files.size() == 1 && word_ != "count") {
                run_passed_on(run, path);
                continue;
            }
            run_held(run, path);
            if (out_error_) return output_failed();
        }
        if (word_ == "count") {
            if (json_output()) {
                (void)pass_on(json_record({{"total", total_}}));
            } else {
                (void)pass_on(fmt::format("total: {}\n", total_));
            }
        }
        if (auto flushed = out_.flush(); !flushed && !out_error_) out_error_ = flushed.error();
        if (out_error_) return output_failed();
        if (any_failed_) return 2;
        return any_matched_ ? 0 : 1;
    }

private:
    Args command_for(const std::string& file) {
        Args run{run_word_};
        run.insert(run.end(), walk_.passed.begin(), walk_.passed.end());
        if (json_output()) run.push_back("--json");
        if (word_ == "grep" && !has_n_) run.push_back("-n");
        if (walk_.out_dir) {
            run.push_back("-o");
            run.push_back((fs::path(*walk_.out_dir) / out_dir_name(file, taken_)).string());
        }
        if (walk_.saw_double_dash) run.push_back("--");
        run.insert(run.end(), walk_.positionals.begin(), walk_.positionals.begin() + static_cast<long>(leading_));
        run.push_back(file);
        return run;
    }

    void note_code(int code) {
        if (code == 0) any_matched_ = true;
        if (code != 0 && code != 1) any_failed_ = true;
    }

    // The only file of the run: its output goes on as it comes.
    void run_passed_on(const Args& run, const std::string& path) {
        BufferStream file_err;
        PassOnStream passed(out_, path, !json_output());
        const int code = dispatch_command(run, passed, file_err);
        if (const auto& failed = passed.failed()) {
            // The failure is standard output's, as for several files: the input is not named.
            write_error(err_, word_, cli_error_text(*failed));
            any_failed_ = true;
        } else {
            (void)err_.write(file_err.text());
        }
        note_code(code);
    }

    // One of several files: its output is held until it is done, then passed on.
    void run_held(const Args& run, const std::string& path) {
        BufferStream file_err;
        HeldStream file_out;
        const int code = dispatch_command(run, file_out, file_err);
        (void)err_.write(file_err.text());
        note_code(code);

        IoStatus replayed;
        if (word_ == "count") {
            replayed = pass_on_count(file_out, path);
        } else if (json_output()) {
            replayed = file_out.replay([&](std::string_view piece) { return pass_on(piece); });
        } else {
            PathPrefixer prefixer(path);
            const auto send = [&](std::string_view block) { return pass_on(block); };
            replayed = file_out.replay([&](std::string_view piece) { return prefixer.put(piece, send); });
            (void)prefixer.flush(send);  // after a failed write this sends nothing
        }
        if (out_error_) return;
        if (!replayed) {
            write_error(err_, word_, fmt::format("{}: {}", path, cli_error_text(replayed.error())));
            any_failed_ = true;
        }
    }

    // One short line: the file's count, or its JSON record; the count goes into the total.
    IoStatus pass_on_count(HeldStream& file_out, const std::string& path) {
        IoStatus replayed;
        auto held = file_out.text();
        const std::string text = held ? *held : std::string();
        if (!held) replayed = io_fail(held.error());
        if (json_output()) {
            (void)pass_on(text);
            const auto value = nlohmann::json::parse(text, nullptr, false);
            if (value.is_object() && value.contains("count") && value["count"].is_number_unsigned()) {
                total_ += value["count"].get<std::uint64_t>();
            }
            return replayed;
        }
        std::string_view t = text;
        while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
        while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
        std::string_view digits = t.starts_with('+') ? t.substr(1) : t;
        std::uint64_t n = 0;
        if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos) {
            n = std::strtoull(std::string(digits).c_str(), nullptr, 10);
        }
        total_ += n;
        (void)pass_on(fmt::format("{}: {}\n", path, n));
        return replayed;
    }

    // A write to standard output that fails (a full disk, a reader that went away) ends the run:
    // what the following files would give has nowhere to go, and the run must not look done.
    IoStatus pass_on(std::string_view bytes) {
        if (out_error_) return io_fail(*out_error_);
        auto wrote = out_.write(bytes);
        if (!wrote) out_error_ = wrote.error();
        return wrote;
    }

    int output_failed() {
        write_error(err_, word_, cli_error_text(*out_error_));
        return 2;
    }

    std::string_view word_;
    const SeveralFiles& walk_;
    const std::size_t leading_;
    CliStream& out_;
    CliStream& err_;
    const std::string run_word_;
    const bool has_n_;
    bool any_matched_ = false;
    bool any_failed_ = false;
    std::uint64_t total_ = 0;
    std::vector<std::string> taken_;
    std::optional<IoError> out_error_;
};

// The several-files pre-pass: the combined exit code, or none when this is a single command.
std::optional<int> run_on_several_files(std::string_view word, const Args& args, CliStream& out, CliStream& err) {
    const std::optional<SeveralFiles> walk = read_several_files_args(word, args);
    if (!walk) return std::nullopt;
    const std::size_t leading = leading_positionals(word, *walk);
    if (walk->positionals.size() < leading) return std::nullopt;
    const std::expected<InputFiles, int> in = input_files(word, *walk, leading, err);
    if (!in) return in.error();
    const std::vector<std::string>& files = in->files;

    const bool alone = word != "grep" && !walk->recursive && !walk->out_dir;
    if (alone && files.size() <= 1 && !in->expanded) return std::nullopt;
    if (alone && files.size() == 1)
        return run_with_the_one_file(word, args, walk->positional_at[leading], files.front(), out, err);
    if (auto refused = refuse_outputs(word, *walk, files.size(), err)) return *refused;
    return SeveralFilesRun(word, *walk, leading, out, err).run(files);
}

// What the start did to a set that a killed command left behind, told on standard error.
std::string interrupted_set_line(const InterruptedSet& set) {
    const std::string folder = display_path(set.folder);
    switch (set.how) {
    case SetUndo::Undone:
        break;
    case SetUndo::Completed:
        return fmt::format("quorvel: an interrupted split into {} was completed: an earlier version had begun it, and "
                           "its remaining parts were moved into place.\n",
                           folder);
    case SetUndo::PartsLeft:
        return fmt::format("quorvel: an interrupted split into {} could not be undone: its list of parts cannot be "
                           "read, so the parts it had moved there were left; what it had not moved yet was removed.\n",
                           folder);
    }
    return fmt::format("quorvel: an interrupted split into {} was undone; the folder holds what it held before.\n",
                       folder);
}

}  // namespace

std::span<const std::string_view> command_mode_words() { return kCommandWords; }

std::optional<std::string> command_word(std::string_view argument) {
    const std::string_view word = strip_dashes(argument);
    if (contains(kCommandWords, word)) return std::string(word);
    return std::nullopt;
}

std::vector<std::string> split_glob_list(std::string_view text) {
    std::vector<std::string> out;
    std::string piece;
    auto push = [&] {
        std::string_view t = piece;
        while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
        while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
        if (!t.empty()) out.emplace_back(t);
        piece.clear();
    };
    for (const char c : text) {
        if (c == ';' || c == ',' || c == ' ') {
            push();
        } else {
            piece += c;
        }
    }
    push();
    return out;
}

int dispatch_command(const std::vector<std::string>& arguments, CliStream& out, CliStream& err) {
    if (arguments.empty()) {
        (void)err.write(kCommandHelpText);
        return 2;
    }
    const std::string word(strip_dashes(arguments.front()));
    Args args(arguments.begin() + 1, arguments.end());
    if (contains(kJsonWords, word)) {
        const bool on = std::find(args.begin(), args.end(), "--json") != args.end();
        set_json_output(on);
        if (on) std::erase(args, std::string("--json"));
    } else {
        set_json_output(false);
    }

    // A saved search that cannot be expanded is reported below like a handler's failure.
    CommandResult result = 0;
    if (word == "count" || word == "filter" || word == "grep") {
        auto expanded = expand_saved_search(args);
        if (expanded) {
            args = std::move(*expanded);
        } else {
            result = command_error(expanded.error());
        }
    }

    if (result && (word == "count" || word == "filter" || word == "grep" || word == "levels")) {
        if (auto code = run_on_several_files(word, args, out, err)) return *code;
    }

    if (!result) {
        // nothing runs
    } else if (contains(kCommandWords, word)) {
        result = run_handler(word, args, out);
    } else if (word == "help" || word == "h") {
        (void)out.write(kCommandHelpText);
        result = 0;
    } else {
        result = command_error(fmt::format("unknown command {}", word));
    }
    (void)out.flush();
    if (result) return *result;
    const std::string message = one_line_message(result.error());
    if (json_output()) {
        (void)out.write(json_record({{"error", message}}));
    } else {
        write_error(err, word, message);
    }
    return 2;
}

int run_cli(const std::vector<std::string>& arguments, CliStream& out, CliStream& err) {
    const int code = dispatch_command(arguments, out, err);
    remove_remembered_temp_copies();
    return code;
}

int run_command_mode(const std::vector<std::string>& args) {
    install_interrupt_cleanup();
    FdStream out(STDOUT_FILENO);
    FdStream err(STDERR_FILENO);
    // A split killed while it wrote or moved its parts is undone before anything else runs, so
    // that the same command run again finds the folder as it was.
    for (const InterruptedSet& set : undo_interrupted_sets()) (void)err.write(interrupted_set_line(set));
    return run_cli(args, out, err);
}

}  // namespace quorvel
