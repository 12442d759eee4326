/*
 * Counts the cells of one table column in a single walk and turns the counts into bars. The walk
 * first gathers a sample, from which the kind of chart and the starting bin width are chosen; the
 * sample is then replayed through the same counting routine that takes the later cells, so both
 * follow the same rules. The kind stays fixed from then on, and a cell that does not fit it is
 * counted as skipped. Making bars only reads the accumulator, which is why a partial chart can be
 * produced in the middle of the walk.
 */
#include "table/chart.h"

#include <algorithm>
#include <chrono>

#include "codec.h"
#include "log/timestamp.h"
#include "table/fields.h"
#include "text/tree.h"
#include "utf8.h"

namespace quorvel {
namespace {

// Bin widths in milliseconds, from one second to seven days. They must stay in ascending order,
// because the search takes the first one that is large enough.
constexpr std::int64_t kTimeWidths[] = {1'000,     2'000,     5'000,      10'000,     15'000,     30'000,    60'000,
                                        120'000,   300'000,   600'000,    900'000,    1'800'000,  3'600'000, 7'200'000,
                                        10'800'000, 21'600'000, 43'200'000, 86'400'000, 604'800'000};

std::optional<Timestamp> time_of(std::string_view text) { return scan_timestamp(ascii_window(text).view()); }

// An empty line arrives as one field without bytes. A record of two empty fields is not blank and
// still counts.
bool blank(const WalkRecord& r) { return r.fields.size() == 1 && r.fields[0].end <= r.fields[0].start; }

}  // namespace

// Only the choice of kind uses these texts, so offsets are dropped and empty cells get no vote.
std::vector<std::string> chart_text_values(const ChartSample& sample) {
    std::vector<std::string> out;
    for (const auto& [text, offset] : sample) {
        const std::string_view t = utf8::trim_white_space(text);
        if (!t.empty()) out.emplace_back(t);
    }
    return out;
}

std::vector<double> chart_number_values(const std::vector<std::string>& texts) {
    std::vector<double> out;
    for (const std::string& t : texts) {
        if (const auto x = parse_number_field(t); x && std::isfinite(*x)) out.push_back(*x);
    }
    return out;
}

// `all_dated` turns false as soon as one recognised time lacks a date; texts that are no time do
// not affect it. With no times at all it is true, so look at the result first.
std::vector<std::int64_t> chart_time_values(const std::vector<std::string>& texts, bool* all_dated) {
    std::vector<std::int64_t> out;
    bool dated = true;
    for (const std::string& t : texts) {
        if (const auto ts = time_of(t)) {
            out.push_back(ts->ms);
            dated &= ts->has_date;
        }
    }
    if (all_dated) *all_dated = dated;
    return out;
}

// Bin k covers values from k * width up to, but not including, (k + 1) * width. With width 5, the
// value 12 goes to bin 2 (10 to 15) and -3 to bin -1 (-5 to 0).
void add_to_bin(ChartAccumulator& acc, double value, std::uint64_t offset) {
    double k = std::isnan(value) ? 0 : std::floor(value / acc.width);
    // Converting a double outside the 64-bit range to an integer is undefined, so the key is held
    // within about ±9e18 first.
    k = std::clamp(k, -9e18, 9e18);
    ChartBin& bin = acc.bins[static_cast<std::int64_t>(k)];
    // A new bin starts with offset 0, which the minimum below would keep for good; the first value
    // must therefore set it before the count goes up.
    if (bin.count == 0) bin.first_offset = offset;
    ++bin.count;
    bin.first_offset = std::min(bin.first_offset, offset);
    // Doubling once can leave more than 400 sparse bins; keep doubling until it does not.
    while (acc.bins.size() > kChartBins) {
        acc.width *= 2;
        std::map<std::int64_t, ChartBin> merged;
        for (const auto& [key, b] : acc.bins) {
            // Halving has to round down, as the division by the doubled width would: -1 stays -1
            // and -3 becomes -2. Plain integer division would turn -1 into 0 and mix values below
            // zero with those above. Repeated halving leaves at most the keys -1 and 0, so the
            // loop ends.
            const std::int64_t half = key >= 0 ? key / 2 : -((-key + 1) / 2);
            ChartBin& m = merged[half];
            m.first_offset = m.count == 0 ? b.first_offset : std::min(m.first_offset, b.first_offset);
            m.count += b.count;
        }
        acc.bins = std::move(merged);
    }
}

// A kind needs at least 80% of the non-empty sample: 8 of 10 is enough (80 >= 80), 7 of 9 is not
// (70 < 72). Numbers are tried before times, so texts that parse as both make a number chart.
ChartAccumulator chart_from_sample(const ChartSample& sample) {
    ChartAccumulator acc;
    const std::vector<std::string> texts = chart_text_values(sample);
    const std::size_t t = texts.size();
    const std::vector<double> numbers = chart_number_values(texts);
    bool dated = false;
    const std::vector<std::int64_t> times = chart_time_values(texts, &dated);
    if (t == 0) {
        acc.kind = ChartKind::Text;
    } else if (numbers.size() * 10 >= t * 8) {
        acc.kind = ChartKind::Numbers;
        const auto [lo, hi] = std::minmax_element(numbers.begin(), numbers.end());
        const double step = (*hi - *lo) / 50;
        // The step is zero when all numbers are equal and infinite when the range overflows; no
        // logarithm helps there, so the width stays 1.
        if (step > 0 && std::isfinite(step)) {
            const double p = std::pow(10.0, std::floor(std::log10(step)));
            // Rounds the step up to 1, 2, 5 or 10 times a power of ten. For 0 to 730 the step is
            // 14.6, p is 10 and the ratio 1.46, so the width becomes 20 and the keys run from 0 to
            // 36. A ratio above 5 keeps the 10.
            double m = 10;
            for (const double c : {1.0, 2.0, 5.0}) {
                if (c >= step / p) {
                    m = c;
                    break;
                }
            }
            acc.width = p * m;
        }
    } else if (times.size() * 10 >= t * 8) {
        acc.kind = ChartKind::Times;
        acc.all_dated = dated;
        const auto [lo, hi] = std::minmax_element(times.begin(), times.end());
        const double step = static_cast<double>(*hi - *lo) / 60;
        // Thirty days, kept when even the widest entry is below the step. A range of 24 hours
        // gives a step of 1,440,000 ms and so half-hour bins.
        acc.width = 2'592'000'000.0;
        for (const std::int64_t w : kTimeWidths) {
            if (static_cast<double>(w) >= step) {
                acc.width = static_cast<double>(w);
                break;
            }
        }
    }
    for (const auto& [text, offset] : sample) chart_add_value(acc, text, offset);
    return acc;
}

// Each call adds one to either `values` or `skipped`. In a text chart `values` also includes the
// cells counted in `overflow`.
void chart_add_value(ChartAccumulator& acc, std::string_view cell, std::uint64_t offset) {
    const std::string_view t = utf8::trim_white_space(cell);
    if (t.empty()) {
        ++acc.skipped;
        return;
    }
    switch (acc.kind) {
    case ChartKind::Numbers:
        if (const auto x = parse_number_field(t); x && std::isfinite(*x)) {
            add_to_bin(acc, *x, offset);
            ++acc.values;
        } else {
            ++acc.skipped;
        }
        return;
    case ChartKind::Times:
        if (const auto ts = time_of(t)) {
            add_to_bin(acc, static_cast<double>(ts->ms), offset);
            ++acc.values;
        } else {
            ++acc.skipped;
        }
        return;
    case ChartKind::Text: {
        ++acc.values;
        const auto it = acc.texts.find(std::string(t));
        if (it != acc.texts.end()) {
            ++it->second.count;
        } else if (acc.texts.size() >= kChartTexts) {
            // Once the table of distinct texts is full, new ones are only tallied here, while
            // texts already in it go on counting.
            ++acc.overflow;
        } else {
            acc.texts.emplace(std::string(t), ChartBin{1, offset});
        }
        return;
    }
    }
}

ColumnChart finish_column_chart(const ChartAccumulator& acc) {
    ColumnChart chart;
    chart.values = acc.values;
    chart.skipped = acc.skipped;
    chart.overflow = acc.overflow;
    chart.kind = acc.kind;
    if (acc.kind == ChartKind::Text) {
        // Points at the keys inside the accumulator, so sorting moves no strings; `acc` must not
        // change until the bars are built.
        std::vector<std::pair<const std::string*, ChartBin>> texts;
        for (const auto& [text, bin] : acc.texts) texts.emplace_back(&text, bin);
        // The hash map has no dependable order, so equal counts are settled by which text came
        // first.
        std::sort(texts.begin(), texts.end(), [](const auto& a, const auto& b) {
            if (a.second.count != b.second.count) return a.second.count > b.second.count;
            return a.second.first_offset < b.second.first_offset;
        });
        for (std::size_t i = 0; i < texts.size() && i < kChartTextBars; ++i)
            chart.bars.push_back({*texts[i].first, texts[i].second.count, NAN, NAN, texts[i].second.first_offset});
        return chart;
    }
    // The ordered map yields bars from low to high. Bins without values have no entry and leave a
    // gap instead of a zero bar.
    for (const auto& [k, bin] : acc.bins) {
        ChartBar bar;
        bar.count = bin.count;
        bar.first_offset = bin.first_offset;
        bar.start = static_cast<double>(k) * acc.width;
        bar.end = static_cast<double>(k + 1) * acc.width;
        if (acc.kind == ChartKind::Numbers) {
            bar.label = format_bin_bound(bar.start) + " \u2013 " + format_bin_bound(bar.end);
        } else {
            bar.label = format_timestamp(static_cast<std::int64_t>(bar.start), acc.all_dated, true);
        }
        chart.bars.push_back(std::move(bar));
    }
    return chart;
}

std::expected<ColumnChart, WalkOutcome> column_chart_scan(const PieceTree& tree, const Dialect& dialect,
                                                          std::uint64_t column, bool header, const CancelFlag& cancel,
                                                          const ProgressPair* progress,
                                                          const std::function<void(const ColumnChart&)>& publish,
                                                          std::uint64_t window) {
    ChartSample sample;
    std::optional<ChartAccumulator> acc;
    bool header_pending = header;
    CellReader cells(tree, dialect);
    CellReads reads;
    auto last = std::chrono::steady_clock::now();
    const WalkOutcome walked = for_each_record(
        tree, dialect, 0, tree.len(), cancel, progress,
        [&](const WalkRecord& r) {
            if (blank(r)) return true;
            // The header is the first record that is not blank, so empty lines above it do no
            // harm.
            if (header_pending) {
                header_pending = false;
                return true;
            }
            const std::string_view cell = cells.text(r.fields, column, r.window, r.window_start, reads);
            // Returning false only stops the walk; the flag in `reads` is what tells a failed read
            // apart afterwards.
            if (reads.read_failed) return false;
            if (!acc) {
                // The sample owns a copy of the cell and counts empty cells too, so a sparse
                // column still leaves this phase after the same number of records.
                sample.emplace_back(cell, r.start);
                if (sample.size() < kChartSample) return true;
                acc = chart_from_sample(sample);
                sample.clear();
            } else {
                chart_add_value(*acc, cell, r.start);
            }
            // While the sample is still filling, the callback has already returned, so `acc` is
            // set whenever this is reached.
            if (publish) {
                const auto now = std::chrono::steady_clock::now();
                if (now - last >= std::chrono::milliseconds(250)) {
                    last = now;
                    publish(finish_column_chart(*acc));
                }
            }
            return true;
        },
        window);
    if (walked == WalkOutcome::Cancelled) return std::unexpected(WalkOutcome::Cancelled);
    if (reads.read_failed || walked != WalkOutcome::Done) return std::unexpected(WalkOutcome::ReadFailed);
    // A table with fewer records than the sample size gets its kind only here; without any records
    // it becomes a text chart with no bars.
    if (!acc) acc = chart_from_sample(sample);
    return finish_column_chart(*acc);
}

}  // namespace quorvel
