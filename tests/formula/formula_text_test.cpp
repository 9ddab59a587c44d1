/*
 * Tests the formula text helpers. Values are rendered as fixed-point text with a comma and checked
 * against a table and against printf on random values, and values that cannot fit are refused.
 * Parsing is checked for numbers, for operands with stacked signs and for index texts written
 * after a letter.
 */
#include "formula/formula_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

namespace karstell::formula {
namespace {

TEST(FormulaText, FixedTextWithFiveDecimals) {
    struct Row {
        double value;
        int decimals;
        const char* text;
    };
    // Each row gives the value, the number of decimals and the exact text. The large rows show
    // that the digits stop at twelve significant places and the rest of the decimals are filled
    // with zeros, so 12345678901.26 keeps only one decimal before the padding.
    const Row rows[] = {
        {2.5, 5, "2,50000"},
        {-999, 5, "-999,00000"},
        {0, 5, "0,00000"},
        {-0.000001, 5, "0,00000"},  // no "-0"
        {1.0 / 3.0, 5, "0,33333"},
        {1234567.123456789, 5, "1234567,12346"},
        {123456789.123456, 5, "123456789,12300"},  // only 12 significant digits
        {12345678901.26, 5, "12345678901,30000"},
        {999999999999.4, 5, "999999999999,00000"},
        {0.015625, 5, "0,01563"},  // exact tie: away from zero
        {-0.015625, 5, "-0,01563"},
        {2.5, 0, "3"},
        {0.125, 2, "0,13"},
        {6, 2, "6,00"},
        {1, 0, "1"},
    };
    // The value is streamed with the failure so that a mismatch names its row.
    for (const Row& r : rows) EXPECT_EQ(fixedText(r.value, r.decimals), r.text) << r.value;
}

TEST(FormulaText, RefusesValuesThatNoLongerFitFixedText) {
    // The buffer starts non-empty so that the final check can prove a refusal appends nothing, not
    // even part of a number.
    std::string s = "x";
    // 1e12 needs thirteen integer digits, one more than the twelve the text holds. 999999999999.4
    // in the table above is still accepted.
    EXPECT_FALSE(appendFixedText(s, 1e12, 5));
    EXPECT_FALSE(appendFixedText(s, -1e12, 5));
    EXPECT_FALSE(appendFixedText(s, std::nan(""), 5));
    EXPECT_FALSE(appendFixedText(s, HUGE_VAL, 5));
    EXPECT_EQ(s, "x");
}

// Against the C library's correctly rounded printf: the text must be the value rounded
// once, at five places or at the twelfth significant digit, whichever comes first.
// (Random values are never exact ties, where the two would round differently.)
TEST(FormulaText, RoundsOnceLikePrintf) {
    // The fixed seed makes the 20000 values the same on every run, so a failure can be reproduced.
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-6, 11);
    for (int i = 0; i < 20000; ++i) {
        // The mantissa lies in (-1, 1) and the power runs from 1e-6 to 1e11, so |v| stays below
        // 1e11 and has at most eleven integer digits.
        const double v = mantissa(rng) * std::pow(10.0, exponent(rng));
        // Counts the integer digits, with a minimum of 1. For v = 123.4, powers 10 and 100 are
        // passed but 1000 is not, so intDigits = 3.
        int intDigits = 1;
        while (intDigits < 12 && std::fabs(v) >= std::pow(10.0, intDigits)) ++intDigits;
        // Five decimals unless twelve significant digits run out first. For intDigits = 9 this
        // gives 3 places, so 123456789.123456 prints as "123456789.123" and is padded to
        // "123456789.12300", as in the table.
        const int places = std::min(5, 12 - intDigits);
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.*f", places, v);
        std::string expected(buf);
        // With zero places printf writes no decimal point, so one is added before the zeros are
        // appended.
        if (places == 0) expected += '.';
        // Pads the text to the five decimals that fixedText always writes.
        expected.append(static_cast<std::size_t>(5 - places), '0');
        std::replace(expected.begin(), expected.end(), '.', ',');
        // A negative value that rounds to all zeros, such as "-0.00000", loses its sign, because
        // fixedText never writes "-0".
        if (expected.find_first_of("123456789") == std::string::npos && expected[0] == '-') expected.erase(0, 1);
        ASSERT_EQ(fixedText(v, 5), expected) << v;
    }
}

// The table pins the number syntax. A comma is the decimal mark, surrounding spaces, a leading
// plus and an "E" exponent are accepted, and either side of the comma may be empty. A point,
// doubled signs, several commas, a bare exponent, inf, nan, hex and overflow are refused.
TEST(FormulaText, ParsesNumbersLikeTheDiary) {
    struct Row {
        const char* text;
        bool ok;
        double value;
    };
    const Row rows[] = {
        {"2,5", true, 2.5}, {"-999,00000", true, -999}, {" 7 ", true, 7},  {"+3", true, 3},   {",5", true, 0.5},
        {"5,", true, 5},    {"1,5E+3", true, 1500},     {"2.5", false, 0}, {"", false, 0},    {"-", false, 0},
        {"--5", false, 0},  {"1,2,3", false, 0},        {"1E", false, 0},  {"inf", false, 0}, {"nan", false, 0},
        {"0x10", false, 0}, {"1e999", false, 0},
    };
    for (const Row& r : rows) {
        double v = 0;
        // The value is compared only for accepted texts, because a refused parse leaves it
        // unspecified here.
        EXPECT_EQ(parseNumberText(r.text, v), r.ok) << r.text;
        if (r.ok) {
            EXPECT_DOUBLE_EQ(v, r.value) << r.text;
        }
    }
}

// Every leading sign is applied in turn. Two minus signs cancel, "-+5" ends negative and three
// minus signs stay negative. Signs with no number after them are refused.
TEST(FormulaText, OperandTextAppliesEverySign) {
    double v = 0;
    ASSERT_TRUE(parseOperandText("--5,0", v));
    EXPECT_DOUBLE_EQ(v, 5);
    ASSERT_TRUE(parseOperandText("-+5", v));
    EXPECT_DOUBLE_EQ(v, -5);
    ASSERT_TRUE(parseOperandText("---2", v));
    EXPECT_DOUBLE_EQ(v, -2);
    EXPECT_FALSE(parseOperandText("--", v));
}

// Index text is decimal with optional leading zeros or a minus sign, or hexadecimal after "$"
// ("$00FA" is 250). A trailing letter, empty text, an operator or a number beyond int is refused.
TEST(FormulaText, IndexTextAsWrittenBehindTheLetter) {
    struct Row {
        const char* text;
        bool ok;
        int value;
    };
    const Row rows[] = {
        {"00017", true, 17}, {"249", true, 249}, {"-0001", true, -1}, {"$00FA", true, 250},
        {"0001A", false, 0}, {"", false, 0},     {"1*2", false, 0},   {"99999999999", false, 0},
    };
    for (const Row& r : rows) {
        int v = 0;
        EXPECT_EQ(parseIndexText(r.text, v), r.ok) << r.text;
        if (r.ok) {
            EXPECT_EQ(v, r.value) << r.text;
        }
    }
}

}  // namespace
}  // namespace karstell::formula
