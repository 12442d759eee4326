// The help text of command mode, written unchanged by `help`, `-h`, `--help` and an empty
// command line.
#pragma once

#include <string_view>

namespace quorvel {

// Holds the whole help text as one constant that the command line prints as it stands. The raw
// string ends only at its closing parenthesis followed by HELP and a quote, so the quotes,
// backslashes (\b, \n) and parentheses inside need no escaping, and a backslash added for escaping
// would be printed. The text begins right after the opening parenthesis, so the output has no
// empty first line, and it ends with a line break. The view points at static storage and can be
// kept for the whole run. Options and exit codes are restated here by hand, so a change in a
// handler needs the same change here.
inline constexpr std::string_view kCommandHelpText = R"HELP(quorvel-cli: Quorvel's tools for scripts (quorvel --COMMAND works too)

  filter [-v] [-i] [-w] [-E] [CONTEXT] PATTERN FILE [-o OUT]
        Lines with a match (-v: without one; -i: ignore case; -w: whole words;
        -E: regular expression). To OUT in the file's encoding, or to the
        console. Exit code 1 when no line matched.
        More patterns: -e PAT (each must match; with --any, one of them does),
        --not PAT (must not match); all can be repeated.
        -w is \b…\b round PATTERN (grep -w differs for a PATTERN like -x or x.).
        On the console: UTF-8 text, LF breaks (grep writes the bytes as read).
  levels ERROR,WARN,INFO,DEBUG [CONTEXT] FILE [-o OUT]
        Lines of these log levels.
        CONTEXT: -A N / -B N / -C N lines after / before / around each line,
        --entries the whole log entry (a stack trace under the line), -n line
        numbers ("12:" a match, "13-" context); "--" between groups;
        --from TIME / --to TIME only the lines between those times ("14:30",
        "2024-05-01 14:30:00"; --to includes its second).
  extract [-i] [-w] [-E] [-g N] [--count] PATTERN FILE [-o OUT]
        Only the matched texts (or capture group N), one per line; with
        --count, each different one with how often it matched, most first.
  count [-v] [-i] [-w] [-E] PATTERN FILE
        The number of lines with a match.
  split (--size 100MB | --lines 1000000) FILE [--out-dir DIR]
        [--gz|--zst|--xz|--bz2]
        Parts name.part001.ext, … cut at line breaks (compressed: .ext.gz,
        …);
        prints their paths.
  stats [--fields] FILE...
        Size, lines, encoding, line breaks by kind, the longest line, NUL and
        non-UTF-8 bytes, and the first and last times;
        with --fields, the key paths of JSON records (JSON Lines or an array's
        items) with their types, counts, nulls, numbers and examples, as CSV.
  merge FILE FILE... [-o OUT]
        Log lines of all files in time order, each labelled with its file.
  gaps FILE [--min 30s]
        Places where the next timestamp is at least that much later (or
        earlier: the clock went back), with line numbers. Exit code 1 when
        there are none.
  patterns FILE [--top N] [--rare] [-o OUT]
        The log's message templates (numbers, ids, IPs and paths replaced by
        <n>, <hex>, <ip>, <path>) with how many lines each has, as CSV, most
        lines first (--rare: fewest first).
  join LEFT RIGHT (--on COL | --left-on COL --right-on COL) [--inner] [-o OUT]
        Each row of the LEFT table with the other columns of the RIGHT table's
        rows with the same key (COL: a header name or a 1-based number), as
        CSV; rows without a match get empty fields, or are left out (--inner).
  jsonl FILE [-q QUERY] [-v] [--fields a,b.c] [--to jsonl|csv] [--count]
        [-o OUT]
  query FILE -q QUERY ... (the same)
        Lines that meet a field query: JSON Lines, logfmt (key=value), or a web
        server or syslog log by its columns (.status >= 500 and .method = POST).
        ==, !=, <, >, <=, >=, in (a, b), contains, ~ regex, exists, missing,
        joined with and, or, not and parentheses; a time value without a date
        compares with the time of day (.time >= 10:00). As they are, only some
        fields (--fields), or as CSV; --count prints how many.
  jsondiff A B
        Two JSON files compared by structure, whatever the key order and the
        formatting: path: old -> new, path: added, path: removed. Exit code 0
        when they are the same, 1 when they differ.
  diff A B [-w] [-i] [-t] [--mask RE] [-U N] [-q] [-o OUT]
        A unified diff (diff -u) with N lines of context (3), of files of any
        size; -w ignores white space, -i case, -t the timestamp at the start
        of each line, --mask what RE matches (ids, durations); -q only says
        whether they differ. Exit code 0 when they are the same, 1 when they
        differ.
  only-in A B [-w] [-i] [-t] [--mask RE] [--count] [-o OUT]
        The lines of A that occur nowhere in B, whatever their order, in A's
        order (files of any size); -w, -i, -t and --mask as for diff; --count
        prints how many. Exit code 0 when there are none, 1 when there are.
  diff-table A B --key COL [--key-b COL] [--all] [-o OUT]
        Two tables compared by a key column whatever their row order, as CSV:
        status (changed, removed, added; same with --all), the key, the
        changed columns, and A's columns with "old → new" where a value
        changed. Columns pair up by header name. Exit code 0 when they are the
        same, 1 when they differ.
  csv FILE cut COLS | drop COLS | sort --by COL [--desc] | where COND... |
           stats COL | group COL [--sum COL]
           [-o OUT] [--delimiter X] [--no-header]
        The table view's column tools, streamed: keep or delete columns, sort
        rows (files up to 1 GB), keep the rows where every condition holds
        (col=v, col!=v, col~v contains, col>n, col<n; or col eq|ne|has|gt|lt v,
        col empty, col nonempty — quote > and < for cmd.exe), a column's
        statistics, or rows per value. Columns are header names or 1-based
        numbers; --delimiter , ; | or tab.
  replace [-i] [-w] [-E] PATTERN REPLACEMENT FILE [-o OUT | --in-place [--bak]]
        Every match replaced by REPLACEMENT as written (with -E: $1, ${name},
        \n and \t in it), streamed, keeping the encoding and line breaks;
        --in-place swaps the file atomically (--bak keeps the old one).
        Exit code 1 when nothing matched.
  saved [--settings FILE]
        The searches saved in Quorvel (the search bar's star menu);
        filter, count and grep --saved NAME run one.
  --json on filter, levels, grep, count, stats, replace (with -o or
  --in-place), saved and csv stats gives one JSON record per line ({file,
  line, offset, text, context}; errors as {"error": …}).
  -- ends the options: a pattern after it may start with a dash.

  grep [-i] [-w] [-E] PATTERN FILES... | -r DIR [--names '*.log;*.gz']
        Find in files without a window: file:line:text for every line with a
        match, over files, *.log patterns or a folder (compressed files are
        unpacked on the way).
  filter, count and levels take several FILES, patterns and -r DIR [--names]
  too (file: before each output line; count gives each file's count and a
  total), and --out-dir DIR for one name.filtered.ext per input.
  A context line is then file:13-text, where grep writes file-13-text.

  head [-n N] FILE [-o OUT]
  tail [-n N] FILE [-o OUT]
        The first or last N lines (10), read from that end only.
        +N counts like N (tail -n +5: the last 5 lines, not from line 5 on).
  slice FILE (--lines A-B | --bytes A-B | --from TIME [--to TIME])
        [--header] [-o OUT]
        Lines A to B (1-based, inclusive), the lines around bytes A to B, or
        the lines from one time to another (inclusive to the second; a --to
        without a date is on --from's day), found by binary search in a time-
        ordered log; --header puts line 1 first. Exit code 1 when nothing is
        in the range.
  sort [-r] [-n] [-i] [-u] FILE [-o OUT]
        The lines sorted (-r reversed, -n by the number at their start, -i
        ignoring case, -u each once), of a file of any size (temporary runs
        and a merge). -c is accepted and ignored: it does not check the order.
  uniq [-c] FILE [-o OUT]
        Each line once, sorted; with -c, count<TAB>line, most frequent first.
        -u is accepted and changes nothing (it does not keep unrepeated lines).
  transform --op upper|lower|trim|tabs|untabs FILE [-o OUT]
        The file in UPPERCASE or lowercase, with trailing white space trimmed,
        tabs as spaces or leading spaces as tabs (width 4), streamed.
  format FILE --json pretty|minify [-o OUT]
        JSON (or JSON Lines, a value per line) indented by two spaces or with
        all insignificant white space removed; key order, numbers and escapes
        stay as written.
  derive FILE --name NAME --expr EXPR [-o OUT]
        The table with a new last column computed per row, like {price} * {qty},
        substr({ts}, 0, 10) or if({status} = "ok", 1, 0).
  pivot FILE --rows COL --cols COL [--value COL --agg sum|mean|min|max]
        [--by hour|day|month] [-o OUT]
        A pivot table as CSV: a row per value of --rows (or per hour, day or
        month of a time column), a column per value of --cols, row counts or
        the aggregated --value in the cells, and a Total column.
  validate FILE [--no-header] [--numeric 3,5] [--json | --lines]
        Checks a CSV / TSV table: rows with another field count, stray or
        unclosed quotes, control characters, and (--numeric) text in number
        columns (1-based). JSON files (or --json) are checked strictly as
        one value, JSON Lines (or --lines) line by line. Prints
        line: problem; exit code 1 when any.
  report FILE [--urls | --minutes | --slow] [--top N] [-o OUT]
        Reports of a web server log (nginx / Apache, AWS ALB or Classic ELB,
        IIS): requests by status, the top URLs, the minutes with the most 5xx
        errors and the slowest requests, as text (the first 10 of each, or
        N); or one of them in full as CSV: --urls (requests, 4xx, 5xx, bytes
        and times per URL), --minutes (requests, 4xx and 5xx per minute),
        --slow (the 1,000 slowest requests with their line numbers).
  redact FILE [-o OUT] [--ips] [--pattern RE]... [--no-tokens] [--no-urls]
          [--no-keys] [--no-emails]
        The file with secrets and personal data hidden, to share it: tokens,
        Authorization and Cookie headers, secrets in URLs, password= and
        "secret": values, e-mail addresses, with --ips IP addresses, with
        --pattern more (its first group, or the match). Each becomes a label
        like <email-3f9a2c>, the same for the same value in one run. What was
        hidden is counted on stderr. The rules find common secrets, not every
        one: look at the result before you share it.
  sqldump FILE [tables | extract TABLE[,TABLE...] | split] [-o OUT]
          [--out-dir DIR] [--no-settings]
        A SQL dump (mysqldump, pg_dump's plain format, SQLite's .dump), read in
        one pass: tables lists its tables with their rows and bytes as CSV;
        extract writes those tables (CREATE, rows, keys, indexes, triggers and
        for PostgreSQL their sequences) with the dump's opening and closing
        settings, so the file restores on its own (--no-settings: without
        them); split writes into --out-dir (the dump's folder) the files that
        restore the dump in the order of their names: NAME.0-before-tables.sql
        (functions, types), NAME.1-TABLE.sql per table, NAME.2-after-tables.sql
        (views, routines, foreign keys added after the data).
  values FIELD FILE [-o OUT]
        The values of a JSON Lines or logfmt (key=value) field with how many
        lines have each and their first and last time, as CSV, most frequent
        first. Nested JSON keys: user.id.
  convert FILE --to json|jsonl|md|xlsx|csv [--from KIND] [--path $.a] [-o OUT]
        A CSV / TSV table as JSON, JSON Lines, Markdown or Excel (.xlsx needs
        -o); JSON Lines as CSV or one JSON array; a JSON array (or the one at
        --path, or the first under the top object) as JSON Lines; logfmt
        (key=value) lines, and nginx / Apache, AWS load balancer (ALB, Classic),
        IIS and syslog logs, as CSV with a column per field. --from
        json|jsonl|logfmt|log|csv when the kind is not what it looks like.
        The header and lines before the table (sep=;, comments) are detected;
        --header / --no-header, --skip N and --quote ' override that (also
        for validate).

-o OUT ending in .gz, .zst, .xz or .bz2 is written compressed.

Exit codes: 0 done, 1 nothing matched, 2 error.
)HELP";

}  // namespace quorvel
