/*
 * Tests the framing and parsing pieces of the control protocol. LineReader takes bytes in any
 * chunking and hands out complete lines without their terminator, refusing lines past its byte
 * bound. parseRequestLine accepts only a JSON object with a non-empty string command. encodeLine
 * always yields exactly one newline-terminated line. The tests split input across chunks, push the
 * byte bound, and round-trip an encoded result through the reader and parser.
 */
#include "control/control_protocol.h"

#include <gtest/gtest.h>

namespace karstell {
namespace {

TEST(LineReader, HandsOutCompleteLinesHoweverTheBytesArrive) {
    struct Case {
        std::vector<QByteArray> chunks;
        std::vector<QByteArray> lines;
    };
    // The cases split a line inside a JSON token, spread three lines over two chunks, strip a CR
    // before the LF, leave an unterminated line unreported, and turn a lone newline into one empty
    // line.
    const Case cases[] = {
        {{"{\"a\":1}\n"}, {"{\"a\":1}"}},
        {{"{\"a\"", ":1}", "\n"}, {"{\"a\":1}"}},
        {{"one\ntwo\nthr", "ee\n"}, {"one", "two", "three"}},
        {{"crlf\r\n"}, {"crlf"}},
        {{"no end yet"}, {}},
        {{"\n"}, {""}},
    };
    for (const Case& c : cases) {
        LineReader reader;
        std::vector<QByteArray> got;
        for (const QByteArray& chunk : c.chunks) {
            // Draining after each chunk shows that a line spanning chunks appears only once its
            // newline has arrived.
            reader.append(chunk);
            while (auto line = reader.nextLine()) got.push_back(*line);
        }
        // The first chunk is printed on failure to tell the cases apart.
        EXPECT_EQ(got, c.lines) << c.chunks.front().toStdString();
        EXPECT_FALSE(reader.overflowed());
    }
}

TEST(LineReader, ALineWithoutEndBeyondTheBoundOverflowsAndIsDropped) {
    LineReader reader;
    // Each half is just over half the bound, so one half alone stays within kMaxLineBytes while
    // both together exceed it.
    const QByteArray half(control::kMaxLineBytes / 2 + 1, 'x');
    reader.append(half);
    EXPECT_FALSE(reader.overflowed());
    reader.append(half);
    EXPECT_TRUE(reader.overflowed());
    // Overflow discards what was buffered.
    EXPECT_TRUE(reader.empty());
    reader.append("\n{\"command\":\"status\"}\n");
    // Once overflowed, the reader withholds even the complete request that follows.
    EXPECT_FALSE(reader.nextLine().has_value());
}

TEST(LineReader, AnOverlongCompleteLineIsNotHandedOut) {
    LineReader reader;
    // The line is complete but one byte over the bound; it and the "next" line after it are both
    // withheld.
    reader.append(QByteArray(control::kMaxLineBytes + 1, 'x') + "\nnext\n");
    EXPECT_FALSE(reader.nextLine().has_value());
    EXPECT_TRUE(reader.overflowed());
}

TEST(LineReader, AReplyReaderTakesALongResultArrivingInPieces) {
    // A recalculation's result carries its whole protocol in one line.
    LineReader reader(control::kMaxReplyLineBytes);
    const QByteArray piece(64 * 1024, 'p');
    // With 64 KiB pieces the total passes three times kMaxLineBytes, so this only passes while
    // kMaxReplyLineBytes is larger than the whole line.
    const int pieces = 3 * control::kMaxLineBytes / piece.size() + 7;
    for (int i = 0; i < pieces; ++i) {
        reader.append(piece);
        EXPECT_FALSE(reader.nextLine().has_value());
    }
    reader.append("\n{\"next\":1}\n");
    const auto line = reader.nextLine();
    ASSERT_TRUE(line.has_value());
    // The full length shows no piece was dropped or cut.
    EXPECT_EQ(line->size(), pieces * piece.size());
    EXPECT_EQ(reader.nextLine(), QByteArray("{\"next\":1}"));
    EXPECT_FALSE(reader.overflowed());
}

TEST(ParseRequestLine, AcceptsAnObjectWithACommandOnly) {
    // Extra fields and non-ASCII text pass through unchanged into request.
    const ParsedRequest ok = parseRequestLine(R"({"command":"plants-create","name":"Klärwerk Süd","yes":true})");
    ASSERT_TRUE(ok.ok()) << ok.error.toStdString();
    EXPECT_EQ(ok.request.value("name").toString(), QStringLiteral("Klärwerk Süd"));

    // Rejected: empty, non-JSON, an array, a bare string, an object without command, an empty or
    // non-string command, and an unterminated object.
    const char* bad[] = {
        "", "not json", "[1,2]", "\"status\"", "{}", R"({"command":""})", R"({"command":7})", R"({"command":"status")"};
    for (const char* line : bad) {
        const ParsedRequest parsed = parseRequestLine(line);
        EXPECT_FALSE(parsed.ok()) << line;
        // Every rejection shares one message prefix.
        EXPECT_TRUE(parsed.error.startsWith(QStringLiteral("Ungültige Anfrage"))) << line;
    }
}

TEST(EncodeLine, IsOneLineEvenForTextsWithLineBreaks) {
    // The CR LF inside the text must be escaped by the encoding, or the reader would split the
    // reply.
    const QByteArray line = encodeLine(resultError(QStringLiteral("eins\r\nzwei")));
    EXPECT_TRUE(line.endsWith('\n'));
    EXPECT_EQ(line.count('\n'), 1);
    LineReader reader;
    reader.append(line);
    const auto back = reader.nextLine();
    ASSERT_TRUE(back.has_value());
    const ParsedRequest parsed = parseRequestLine(*back);
    EXPECT_FALSE(parsed.ok());  // no command, but valid JSON: the text survives the trip
    // A missing command is reported with its own wording.
    EXPECT_TRUE(parsed.error.contains("kein Kommando"));
}

}  // namespace
}  // namespace karstell
