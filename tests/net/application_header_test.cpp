/*
 * Pins down the binary layout of the application header and the helpers around it. A 93-byte
 * request built by hand is compared byte for byte with encodeHeader, and decodeHeader is checked
 * to round-trip and to cut texts at each field's capacity. The marker, prefix, data-length,
 * byte-sum and tolerance helpers are each fed their edge cases. Every text field is a length byte
 * followed by a zero-filled area, and the checksum is a little-endian double at offset 80; the
 * tests that poke single bytes rely on this.
 */
#include "net/application_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace karstell {
namespace {

// A field written by hand: length byte, characters, zero fill up to the capacity.
void put(std::vector<std::uint8_t>& out, std::size_t capacity, const char* text) {
    // The length byte holds the full text length while only capacity characters are written, so
    // the two agree only for texts that fit, which is all these tests pass.
    const std::size_t n = std::strlen(text);
    out.push_back(static_cast<std::uint8_t>(n));
    for (std::size_t i = 0; i < capacity; ++i) out.push_back(i < n ? static_cast<std::uint8_t>(text[i]) : 0);
}

TEST(ApplicationHeader, DayInfoRequestIsEncodedByteForByte) {
    std::vector<std::uint8_t> expected;
    put(expected, 4, "$US$");
    put(expected, 7, "@_ANL1");
    put(expected, 10, "05.03.2024");
    put(expected, 2, "DI");
    expected.insert(expected.end(), 3, 0);  // status: unused
    put(expected, 8, "00000000");
    expected.insert(expected.end(), 41, 0);  // empty name
    expected.insert(expected.end(), 8, 0);   // checksum 0.0
    put(expected, 4, "$VS$");
    // The fields add up as 5 + 8 + 11 + 3 + 3 + 9 + 41 + 8 + 5 = 93: byte 80 is the first checksum
    // byte and byte 88 is the end marker's length byte 4.
    ASSERT_EQ(expected.size(), 93u);
    ASSERT_EQ(expected[80], 0);
    ASSERT_EQ(expected[88], 4);

    ApplicationHeader h;
    h.plant = "@_ANL1";
    h.date = "05.03.2024";
    h.command = "DI";
    h.length = formatDataLength(0);
    const HeaderBytes bytes = encodeHeader(h);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), expected);
}

TEST(ApplicationHeader, ChecksumIsLittleEndianDoubleAtOffset80) {
    ApplicationHeader h;
    h.checksum = 7.0;  // 0x401C000000000000
    const HeaderBytes bytes = encodeHeader(h);
    const std::uint8_t expected[8] = {0, 0, 0, 0, 0, 0, 0x1C, 0x40};
    EXPECT_EQ(std::memcmp(bytes.data() + 80, expected, 8), 0);
    EXPECT_EQ(readChecksum(bytes.data()), 7.0);

    // A value with many significant digits must come back bit-identical, so encoding and decoding
    // may not round it.
    h.checksum = 33172.9359999999;
    EXPECT_EQ(decodeHeader(encodeHeader(h).data()).checksum, 33172.9359999999);
}

TEST(ApplicationHeader, DecodeRoundTripsAllFieldsAndCutsLongTexts) {
    ApplicationHeader h;
    h.plant = "@_ANL12345";  // 10 characters, field holds 7
    h.date = "31.12.2024";
    h.command = "RX";
    h.status = "OK";
    h.length = "00058696";
    h.name = std::string(50, 'n');
    h.checksum = 6391948.0;
    const ApplicationHeader back = decodeHeader(encodeHeader(h).data());
    EXPECT_EQ(back.startMarker, "$US$");
    // The plant keeps its first 7 characters and the 50-character name its first 40, the
    // capacities of those fields.
    EXPECT_EQ(back.plant, "@_ANL12");
    EXPECT_EQ(back.date, "31.12.2024");
    EXPECT_EQ(back.command, "RX");
    EXPECT_EQ(back.status, "OK");
    EXPECT_EQ(back.length, "00058696");
    EXPECT_EQ(back.name, std::string(40, 'n'));
    EXPECT_EQ(back.checksum, 6391948.0);
    EXPECT_EQ(back.endMarker, "$VS$");
}

TEST(ApplicationHeader, LengthByteAboveCapacityReadsOnlyTheField) {
    HeaderBytes bytes = encodeHeader(ApplicationHeader{});
    // The decoder must clamp the length byte to the field's capacity of 2, so only 'D' and 'R' are
    // read and nothing of the status field behind it.
    bytes[frame::kCommand.offset] = 200;  // would run into status and beyond
    bytes[frame::kCommand.offset + 1] = 'D';
    bytes[frame::kCommand.offset + 2] = 'R';
    EXPECT_EQ(decodeHeader(bytes.data()).command, "DR");
}

TEST(ApplicationHeader, MarkersAreComparedWithTheirLengthByte) {
    HeaderBytes bytes = encodeHeader(ApplicationHeader{});
    EXPECT_TRUE(hasStartMarker(bytes.data()));
    EXPECT_TRUE(hasEndMarker(bytes.data()));
    bytes[0] = 5;  // "$US$" with a wrong length byte
    EXPECT_FALSE(hasStartMarker(bytes.data()));
    bytes[0] = 4;
    // Byte 91 is the third character of the end marker, whose length byte sits at 88.
    bytes[91] = 'X';
    EXPECT_FALSE(hasEndMarker(bytes.data()));
}

TEST(ApplicationHeader, BeginsLikeHeaderMatchesPrefixesOfTheStartMarker) {
    const std::uint8_t good[] = {4, '$', 'U', 'S', '$', 'x'};
    const std::uint8_t bad[] = {4, '$', 'V'};
    // A prefix as short as the length byte alone matches, and bytes past the marker's five are
    // ignored; a wrong character, a first byte other than 4 or an empty buffer fail.
    EXPECT_TRUE(beginsLikeHeader(good, 1));
    EXPECT_TRUE(beginsLikeHeader(good, 3));
    EXPECT_TRUE(beginsLikeHeader(good, 6));
    EXPECT_FALSE(beginsLikeHeader(bad, 3));
    EXPECT_FALSE(beginsLikeHeader(good + 1, 5));
    EXPECT_FALSE(beginsLikeHeader(good, 0));
}

TEST(ApplicationHeader, DataLengthIsParsedLeniently) {
    const struct {
        const char* text;
        std::int64_t expected;
    } cases[] = {
        {"00002024", 2024},
        {"0", 0},
        {"", 0},
        {"abc", 0},
        {"12x", 0},
        {"  42", 42},
        {"42 ", 0},
        {"+7", 7},
        {"-5", -5},
        {"99999999", 99999999},
        {"2147483647", 2147483647},
        {"2147483648", 0},
        {"99999999999", 0},
        {"-", 0},
    };
    // Leading spaces and a sign are accepted, but a trailing character, a lone sign or a value
    // above 2147483647 gives 0 rather than a partial or wrapped number.
    for (const auto& c : cases) EXPECT_EQ(parseDataLength(c.text), c.expected) << '"' << c.text << '"';
}

TEST(ApplicationHeader, DataLengthIsWrittenWithEightDigits) {
    EXPECT_EQ(formatDataLength(0), "00000000");
    EXPECT_EQ(formatDataLength(1), "00000001");
    EXPECT_EQ(formatDataLength(2024), "00002024");
    EXPECT_EQ(formatDataLength(62744), "00062744");
    EXPECT_EQ(formatDataLength(99999999), "99999999");
    EXPECT_EQ(formatDataLength(-3), "00000000");
}

TEST(ApplicationHeader, ByteSumTakesBytesAsUnsigned) {
    const std::uint8_t data[] = {0xFF, 0x80, 0x01, 0x00};
    // The bytes count as unsigned: 255 + 128 + 1 + 0 = 384, where signed chars would give -128.
    EXPECT_EQ(byteSum(data, sizeof data), 384.0);
    EXPECT_EQ(byteSum(data, 0), 0.0);
    EXPECT_EQ(byteSum(std::string_view("Fehler in CheckData !")), 1798.0);
}

// Long blocks are summed eight bytes at a time: all bytes at their largest, lengths around
// the word and fold boundaries, and a start that is not word-aligned.
TEST(ApplicationHeader, ByteSumOfLongBlocksIsExact) {
    // The extra byte lets each block start at offset 1, off an eight-byte boundary.
    std::vector<std::uint8_t> ones(62744 + 1, 0xFF);
    std::vector<std::uint8_t> mixed(62744 + 1);
    for (std::size_t i = 0; i < mixed.size(); ++i) mixed[i] = static_cast<std::uint8_t>(i * 37 + i / 251);
    for (const std::size_t n : {7u, 8u, 9u, 1023u, 1024u, 1025u, 2024u, 58696u, 62744u}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(byteSum(ones.data() + 1, n), 255.0 * static_cast<double>(n));
        std::uint64_t expected = 0;
        for (std::size_t i = 1; i <= n; ++i) expected += mixed[i];
        // The reference sums bytewise in a 64-bit integer, so a carry lost in the word-wise sum
        // shows as a mismatch.
        EXPECT_EQ(byteSum(mixed.data() + 1, n), static_cast<double>(expected));
    }
}

TEST(ApplicationHeader, ChecksumToleranceIsOneTenThousandth) {
    EXPECT_TRUE(checksumAccepted(1000.0, 1000.0));
    // Differences of 0.00005 either way pass and 0.001 fail, so the accepted distance lies between
    // the two.
    EXPECT_TRUE(checksumAccepted(1000.0, 1000.00005));
    EXPECT_TRUE(checksumAccepted(1000.0, 999.99995));
    EXPECT_FALSE(checksumAccepted(1000.0, 1000.001));
    EXPECT_FALSE(checksumAccepted(1000.0, 999.999));
}

}  // namespace
}  // namespace karstell
