/*
 * Walks delimited text with walk_records and compares the unquoted fields with hand-written
 * records, for several breaks, encodings and block sizes. A helper joins the fields of each record
 * and checks on the way that the records follow one another without gaps. The second test covers
 * the other ways a walk ends: a failed read, a cancel and a callback that refuses.
 */
#include "table_dialect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filter/filter_fixture.h"

namespace quorvel {
namespace {

using test::encoded;

// The records as their fields' decoded texts joined by "|".
std::vector<std::string> records_of(const PieceTree& text, const Dialect& dialect, std::uint64_t block,
                                    RecordWalkEnd& end) {
    std::vector<std::string> out;
    std::uint64_t last = text.encoding().content_start;
    end = walk_records(text, dialect, last, text.len(), CancelFlag(), nullptr,
                       [&](const TableRecord& r) {
                           // Each record must start where the last one ended, beginning after the
                           // mark, so no byte is skipped or handed out twice.
                           EXPECT_EQ(r.start, last);
                           last = r.end;
                           std::string joined;
                           for (const FieldSpan& f : r.fields) {
                               // Compares addresses, not values, so an empty first field is still
                               // known as the first.
                               if (&f != &r.fields.front()) joined += "|";
                               joined += unquote_field(text.encoding(), dialect, *text.read_vec(f.start, f.end));
                           }
                           out.push_back(joined);
                           return true;
                       },
                       block);
    return out;
}

TEST(TableRecords, QuotesHoldDelimitersAndBreaksAtEverySeam) {
    struct Form {
        const char* name;
        Encoding enc;
        const char* brk;
    };
    const Form forms[] = {{"lf", test::kUtf8, "\n"},
                          {"crlf", test::kUtf8, "\r\n"},
                          {"cr-only", test::kCrOnly, "\r"},
                          {"utf16le crlf", test::kLe, "\r\n"},
                          {"utf16be", test::kBe, "\n"}};
    const std::vector<std::string> expected = {"a|b", "q,1|two\nlines", "x\"y\"|", "|", "tail|end"};
    for (const Form& f : forms) {
        SCOPED_TRACE(f.name);
        const std::string b = f.brk;
        // The break inside the quotes is LF in all forms, CR-only included, and must stay in the
        // field. The third record, "x""y""" and a comma, reads as x"y" followed by an empty field.
        std::string body = "a,b" + b + "\"q,1\",\"two" + "\n" + "lines\"" + b + "\"x\"\"y\"\"\"," + b + "," + b +
                           "tail,end";
        const std::vector<std::string>& want = expected;
        const std::string bytes = encoded(f.enc, body);
        test::TextKinds texts(bytes, f.enc);
        for (const auto& [name, text] : texts.cases()) {
            // Odd blocks cut UTF-16 units in half, and a block of one byte splits a doubled quote;
            // the largest holds the whole text.
            for (const std::uint64_t block : {1, 2, 3, 5, 4'194'304}) {
                SCOPED_TRACE(name + " block " + std::to_string(block));
                // Starts as a wrong value, so Done has to come from the walk.
                RecordWalkEnd end = RecordWalkEnd::Stopped;
                EXPECT_EQ(records_of(text, Dialect{',', '"', 0}, block, end), want);
                EXPECT_EQ(end, RecordWalkEnd::Done);
            }
        }
    }
}

TEST(TableRecords, CancelStopAndReadFailure) {
    std::string bytes;
    for (int i = 0; i < 3000; ++i) bytes += std::to_string(i) + "\tv\n";
    // The rows come to 19,890 bytes, so reads fail about three quarters of the way through.
    test::FailingText failing(bytes, test::kUtf8, 15000);
    RecordWalkEnd end = RecordWalkEnd::Done;
    const auto got = records_of(failing.text, Dialect{'\t', '"', 0}, 4096, end);
    EXPECT_EQ(end, RecordWalkEnd::ReadFailed);
    EXPECT_FALSE(got.empty());
    CancelFlag cancel;
    cancel.set();
    // The range ends well before the failing offset, so a read failure cannot hide the cancel.
    EXPECT_EQ(walk_records(failing.text, Dialect{}, 0, 100, cancel, nullptr, [](const TableRecord&) { return true; }),
              RecordWalkEnd::Cancelled);
    test::set_fail_at(*failing.shared, std::nullopt);
    int n = 0;
    // The third call returns false, and n staying at 3 shows that no call follows.
    EXPECT_EQ(walk_records(failing.text, Dialect{}, 0, bytes.size(), CancelFlag(), nullptr,
                           [&](const TableRecord&) { return ++n < 3; }),
              RecordWalkEnd::Stopped);
    EXPECT_EQ(n, 3);
}

}  // namespace
}  // namespace quorvel
