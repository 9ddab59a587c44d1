/*
 * Exercises the frame assembler that turns arbitrary socket reads into one request: a fixed-size
 * header, whose eight-digit length field announces how many data bytes follow, then exactly that
 * many data bytes. Helpers build headers with a chosen length field and command, and read the
 * collected data back through the assembler's accessors. Each test drives feed() and checks both
 * the returned event (Waiting, RequestComplete, FragmentDiscarded, BadMarkers, DataTooLong) and
 * the state left behind: the data phase, the received count, kept header bytes and whether a bad
 * header was already reported.
 */
#include "net/frame_assembler.h"

#include <gtest/gtest.h>

#include <string>

namespace karstell {
namespace {

using Event = FrameAssembler::Event;

// The length field is put in unchanged, so tests can place non-numeric or too large values into
// it.
std::string header(const std::string& lengthField, const std::string& command = "DW") {
    ApplicationHeader h;
    h.plant = "@_ANL1";
    h.date = "05.03.2024";
    h.command = command;
    h.length = lengthField;
    const HeaderBytes b = encodeHeader(h);
    return std::string(b.begin(), b.end());
}

std::string request(const std::string& data, const std::string& command = "DW") {
    return header(formatDataLength(static_cast<std::int64_t>(data.size())), command) + data;
}

// Repeating a to z makes any byte delivered at a wrong offset show up as a data mismatch.
std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
    return s;
}

FrameAssembler::Result feed(FrameAssembler& a, const std::string& bytes) {
    return a.feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// Reads exactly expectedLength() bytes from the assembler's buffer, so it only means something
// after RequestComplete.
std::string dataOf(const FrameAssembler& a) {
    return std::string(reinterpret_cast<const char*>(a.data()), static_cast<std::size_t>(a.expectedLength()));
}

std::string commandOf(const FrameAssembler& a) { return decodeHeader(a.header().data()).command; }

TEST(FrameAssembler, HeaderWithoutDataIsCompleteAtOnce) {
    FrameAssembler a;
    const auto r = feed(a, header("00000000", "DI"));
    EXPECT_EQ(r.event, Event::RequestComplete);
    EXPECT_FALSE(a.inData());
    EXPECT_EQ(a.expectedLength(), 0);
    EXPECT_EQ(commandOf(a), "DI");
}

TEST(FrameAssembler, RequestSplitAcrossReadsCompletesWithTheLastByte) {
    // Each case: the request is cut at these positions; only the last piece completes it.
    const std::string data = pattern(2024);
    // The header is 93 bytes long (see the next test), so a cut at 93 ends exactly on the header
    // and 93 + 700 falls inside the data.
    const std::string whole = request(data);
    const struct {
        const char* what;
        std::vector<std::size_t> cuts;
    } cases[] = {
        {"one read", {}},
        {"data in three pieces", {93, 93 + 700, 93 + 1400}},
        {"header with part of the data, then the rest", {500}},
        {"data one byte short, then the last byte", {whole.size() - 1}},
        {"header in two pieces", {40}},
        {"header cut inside the start marker", {2, 93}},
        {"header in three pieces, data with the last", {10, 60}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FrameAssembler a;
        std::size_t from = 0;
        for (std::size_t cut : c.cuts) {
            const auto r = feed(a, whole.substr(from, cut - from));
            EXPECT_EQ(r.event, Event::Waiting);
            from = cut;
        }
        EXPECT_EQ(feed(a, whole.substr(from)).event, Event::RequestComplete);
        EXPECT_EQ(a.expectedLength(), 2024);
        EXPECT_EQ(dataOf(a), data);
        EXPECT_FALSE(a.inData());
        // After completion the counters are back at zero, so the following read is taken as a new
        // header.
        EXPECT_EQ(a.receivedCount(), 0);
        EXPECT_EQ(a.pendingHeaderBytes(), 0u);
    }
}

TEST(FrameAssembler, DataPhaseCountsReceivedBytes) {
    FrameAssembler a;
    const std::string whole = request(pattern(300));
    // 193 bytes are the 93-byte header plus 100 data bytes, hence a count of 100; the next 150
    // bring it to 250 of the 300 announced.
    EXPECT_EQ(feed(a, whole.substr(0, 193)).event, Event::Waiting);
    EXPECT_TRUE(a.inData());
    EXPECT_EQ(a.receivedCount(), 100);
    EXPECT_EQ(feed(a, whole.substr(193, 150)).event, Event::Waiting);
    EXPECT_EQ(a.receivedCount(), 250);
}

TEST(FrameAssembler, BytesAfterACompleteRequestInTheSameReadAreIgnored) {
    FrameAssembler a;
    const std::string first = request("abc", "DW");
    // The trailing bytes look like the start of another request; they are dropped all the same.
    EXPECT_EQ(feed(a, first + request("xyz", "WM").substr(0, 50)).event, Event::RequestComplete);
    EXPECT_EQ(dataOf(a), "abc");
    EXPECT_EQ(a.pendingHeaderBytes(), 0u);
    // The next read is a new header.
    EXPECT_EQ(feed(a, request("12345", "WB")).event, Event::RequestComplete);
    EXPECT_EQ(commandOf(a), "WB");
    EXPECT_EQ(dataOf(a), "12345");

    // Same in the data phase: the surplus of the last data read is ignored.
    EXPECT_EQ(feed(a, request("abcdef").substr(0, 95)).event, Event::Waiting);
    EXPECT_EQ(feed(a, std::string("cdef") + header("00000000", "DI")).event, Event::RequestComplete);
    EXPECT_EQ(dataOf(a), "abcdef");
}

TEST(FrameAssembler, ShortReadThatIsNoHeaderBeginningIsDiscarded) {
    FrameAssembler a;
    // The 50 bytes are shorter than a header and do not begin like one, so the whole read is
    // thrown away and byteCount reports all of it.
    const auto r = feed(a, std::string(50, 'x'));
    EXPECT_EQ(r.event, Event::FragmentDiscarded);
    EXPECT_EQ(r.byteCount, 50u);
    EXPECT_EQ(a.pendingHeaderBytes(), 0u);
    // Nothing of it sticks to the next request.
    EXPECT_EQ(feed(a, header("00000000", "DI")).event, Event::RequestComplete);
}

TEST(FrameAssembler, ReassembledHeaderWithWrongEndMarkerIsDiscardedWhole) {
    FrameAssembler a;
    std::string bad = header("00000000", "DI");
    // Position 90 lies in the end marker; the first 30 bytes still look like a header start, so
    // the first read waits.
    bad[90] = 'X';
    EXPECT_EQ(feed(a, bad.substr(0, 30)).event, Event::Waiting);
    const auto r = feed(a, bad.substr(30) + "tail");
    EXPECT_EQ(r.event, Event::BadMarkers);
    EXPECT_TRUE(r.report);
    // 97 is the 93 reassembled header bytes plus the 4 bytes of "tail", all discarded together.
    EXPECT_EQ(r.byteCount, 97u);
    EXPECT_FALSE(a.inData());
    EXPECT_EQ(a.pendingHeaderBytes(), 0u);
}

TEST(FrameAssembler, OnlyTheFirstOfARunOfBadHeadersIsReported) {
    FrameAssembler a;
    std::string noStart = header("00000000");
    noStart[1] = '#';
    std::string noEnd = header("00000000");
    noEnd[89] = '#';
    const std::string garbage(500, 'g');

    auto r = feed(a, garbage);
    EXPECT_EQ(r.event, Event::BadMarkers);
    EXPECT_TRUE(r.report);
    EXPECT_EQ(r.byteCount, 500u);
    // Only the first bad header of a run has report set; headerErrorReported() keeps that state
    // until a good header arrives.
    EXPECT_TRUE(a.headerErrorReported());
    for (const std::string& bad : {noStart, noEnd, garbage}) {
        r = feed(a, bad);
        EXPECT_EQ(r.event, Event::BadMarkers);
        EXPECT_FALSE(r.report);
    }
    // A good header ends the run, also one without data.
    EXPECT_EQ(feed(a, header("00000000", "DI")).event, Event::RequestComplete);
    EXPECT_FALSE(a.headerErrorReported());
    r = feed(a, noEnd);
    EXPECT_EQ(r.event, Event::BadMarkers);
    EXPECT_TRUE(r.report);
}

TEST(FrameAssembler, AnnouncedLengthAboveTheBufferIsRefused) {
    {
        FrameAssembler a;
        // 50001 is one above the 50000-byte buffer; the refusal comes from the header alone and
        // announcedLength carries the parsed value.
        const auto r = feed(a, header("00050001") + pattern(1000));
        EXPECT_EQ(r.event, Event::DataTooLong);
        EXPECT_EQ(r.announcedLength, 50001);
        EXPECT_FALSE(a.inData());
    }
    {
        FrameAssembler a;
        const auto r = feed(a, header("99999999"));
        EXPECT_EQ(r.event, Event::DataTooLong);
    }
    {
        // Exactly the buffer size is still accepted and fills it completely.
        FrameAssembler a;
        const std::string data = pattern(50000);
        const std::string whole = request(data);
        std::size_t from = 0;
        FrameAssembler::Result r;
        // Feeding kReadChunk pieces imitates socket reads; substr shortens the last piece, and r
        // keeps the event of the final feed.
        while (from < whole.size()) {
            r = feed(a, whole.substr(from, frame::kReadChunk));
            from += frame::kReadChunk;
        }
        EXPECT_EQ(r.event, Event::RequestComplete);
        EXPECT_EQ(dataOf(a), data);
    }
}

TEST(FrameAssembler, LengthFieldThatIsNoNumberCountsAsZero) {
    // Non-digit, empty, negative and space-containing fields all parse as zero, so the request
    // completes at the header and the trailing bytes are ignored.
    for (const char* field : {"abc", "", "-20", "12 34"}) {
        FrameAssembler a;
        EXPECT_EQ(feed(a, header(field) + "ignored").event, Event::RequestComplete) << field;
        EXPECT_EQ(a.expectedLength(), 0) << field;
    }
}

TEST(FrameAssembler, ResetDropsAKeptHeaderPiece) {
    FrameAssembler a;
    // 20 bytes are less than a header but start like one, so they are kept; without reset() they
    // would be joined to the next header.
    EXPECT_EQ(feed(a, header("00000000").substr(0, 20)).event, Event::Waiting);
    EXPECT_EQ(a.pendingHeaderBytes(), 20u);
    a.reset();
    EXPECT_EQ(a.pendingHeaderBytes(), 0u);
    EXPECT_EQ(feed(a, header("00000000", "DI")).event, Event::RequestComplete);
}

}  // namespace
}  // namespace karstell
