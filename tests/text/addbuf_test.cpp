/*
 * Checks the byte store that holds added text: where an append lands, when the last chunk is
 * grown, copied or left alone, and what reads give back. An append returns the offset where its
 * bytes begin, and slices and chunk starts are stated in those offsets. Sizes sit just on either
 * side of a limit, and the chunk count, start offset or data pointer then shows which way the
 * bytes went.
 */
#include "text/addbuf.h"

#include <gtest/gtest.h>

#include <string>

#include "text/text_fixture.h"

namespace quorvel {
namespace {

TEST(AddBuffer, AppendsGrowTheLastChunkUpToOneMebibyte) {
    AddBuffer buf;
    EXPECT_EQ(buf.append("0123456789"), 0u);
    EXPECT_EQ(buf.append("abcde"), 10u);
    ASSERT_EQ(buf.chunks().size(), 1u);
    EXPECT_EQ(buf.slice(8, 12), "89ab");
    EXPECT_EQ(buf.append(""), 15u);  // nothing appended, the length is returned
    EXPECT_EQ(buf.len(), 15u);

    struct Case {
        std::size_t extra;
        std::size_t chunks;
    };
    // 1'048'570 + 6 is 1'048'576, exactly 1 MiB, so the bytes still fit in the first chunk. With 7
    // the limit is passed by one byte, and the whole append moves to a new chunk starting at
    // 1'048'570 instead of being split.
    for (const Case c : {Case{6, 1}, Case{7, 2}}) {
        SCOPED_TRACE(c.extra);
        AddBuffer b;
        b.append(std::string(1'048'570, 'x'));
        EXPECT_EQ(b.append(std::string(c.extra, 'y')), 1'048'570u);
        ASSERT_EQ(b.chunks().size(), c.chunks);
        EXPECT_EQ(b.chunks().back().start, c.chunks == 1 ? 0u : 1'048'570u);
        EXPECT_EQ(b.slice(1'048'570, 1'048'570 + c.extra), std::string(c.extra, 'y'));
    }
}

TEST(AddBuffer, CopiesKeepTheBytesTheyWereTakenWith) {
    struct Case {
        std::size_t shared_len;
        std::size_t chunks_after;  // a small shared chunk is copied and grown, a large one is left alone
    };
    for (const Case c : {Case{40'000, 1}, Case{100'000, 2}}) {
        SCOPED_TRACE(c.shared_len);
        AddBuffer doc;
        doc.append(std::string(c.shared_len, 'a'));
        const AddBuffer snap = doc;
        // Taken before the append, so the comparison below shows that the snapshot still points at
        // the same storage and not merely at equal bytes.
        const char* snap_bytes = snap.chunks()[0].bytes->data();
        EXPECT_EQ(doc.append("tail"), c.shared_len);
        EXPECT_EQ(doc.chunks().size(), c.chunks_after);
        EXPECT_EQ(doc.slice(c.shared_len, c.shared_len + 4), "tail");
        EXPECT_EQ(snap.len(), c.shared_len);
        ASSERT_EQ(snap.chunks().size(), 1u);
        EXPECT_EQ(snap.chunks()[0].bytes->size(), c.shared_len);
        EXPECT_EQ(snap.chunks()[0].bytes->data(), snap_bytes);
        EXPECT_EQ(snap.copy_from(0), std::string(c.shared_len, 'a'));
    }
}

TEST(AddBuffer, BatchesOfSixtyFourKibibytesBecomeTheirOwnChunk) {
    struct Case {
        std::size_t n;
        bool adopted;
    };
    for (const Case c : {Case{65'536, true}, Case{65'535, false}, Case{3'000'000, true}}) {
        SCOPED_TRACE(c.n);
        AddBuffer buf;
        buf.append("head");
        std::string bytes(c.n, 'b');
        // A string this long lives on the heap, so moving it keeps its address; a copy would show
        // up as a different pointer.
        const char* data = bytes.data();
        EXPECT_EQ(buf.append_batch(std::move(bytes)), 4u);
        EXPECT_EQ(buf.len(), 4 + c.n);
        EXPECT_EQ(buf.chunks().size(), c.adopted ? 2u : 1u);
        if (c.adopted) {
            EXPECT_EQ(buf.chunks()[1].start, 4u);
            EXPECT_EQ(buf.chunks()[1].bytes->data(), data);  // taken over, not copied
        }
        EXPECT_EQ(buf.slice(4, 4 + c.n), std::string(c.n, 'b'));
    }
    // A chunk adopted past 1 MiB is never appended to.
    AddBuffer big;
    big.append_batch(std::string(2'000'000, 'c'));
    big.append("d");
    EXPECT_EQ(big.chunks().size(), 2u);
}

TEST(AddBuffer, SlicesAndCopies) {
    AddBuffer empty;
    // An empty range is accepted even past the end.
    EXPECT_EQ(empty.slice(7, 7), "");
    EXPECT_EQ(empty.copy_from(0), "");

    AddBuffer buf;
    buf.append(std::string(1'048'576, 'p'));
    buf.append("qrs");  // a second chunk
    ASSERT_EQ(buf.chunks().size(), 2u);
    EXPECT_EQ(buf.copy_from(1'048'574), "ppqrs");
    EXPECT_EQ(buf.copy_from(5'000'000), "");
    EXPECT_EQ(buf.slice(1'048'576, 1'048'579), "qrs");
    EXPECT_TRUE(buf.same_chunk(0, 1'048'575));
    EXPECT_FALSE(buf.same_chunk(1'048'575, 1'048'576));
    // A slice is one contiguous view, so a range over the seam at 1'048'576 is fatal, as is one
    // past the end. copy_from joins chunks and gives an empty string past the end.
    EXPECT_NE(test::fatal_message([&] { (void)buf.slice(1'048'575, 1'048'577); }), "");
    EXPECT_NE(test::fatal_message([&] { (void)buf.slice(10, 2'000'000); }), "");

    const AddBuffer restored = AddBuffer::from_bytes("journal");
    EXPECT_EQ(restored.len(), 7u);
    EXPECT_EQ(restored.slice(0, 7), "journal");
    EXPECT_TRUE(AddBuffer::from_bytes("").chunks().empty());
}

}  // namespace
}  // namespace quorvel
