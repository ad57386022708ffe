/*
 * Checks DecimalDigitValue and IsOtherNumber in two ways. The first is a hand-picked table of
 * digits from several scripts, number signs and code points at or past the top of the Unicode
 * range. The second compares them with ICU's own character data for every code point. When the
 * table's Unicode version and ICU's differ, only characters assigned in both versions are
 * compared.
 */
#include <gtest/gtest.h>

#include <unicode/uchar.h>
#include <unicode/uversion.h>

#include <cstring>

#include "formats/unicode_numbers.h"

namespace {

using formats::unicode_numbers::DecimalDigitValue;
using formats::unicode_numbers::IsOtherNumber;

TEST(UnicodeNumbersTest, DigitsOfEveryScriptAndOtherNumberSigns) {
    struct Case {
        char32_t c;
        int digit;
        bool other;
    };
    // Each case gives the digit value, -1 for a non-digit, and whether the character counts as an
    // other number; the last three rows are the highest code point and two values past it, all -1
    // and false.
    const Case cases[] = {
        {U'0', 0, false},      {U'9', 9, false},      {U'a', -1, false},
        {U'/', -1, false},     {U':', -1, false},     {0x00B2, -1, true},   // superscript two
        {0x00BD, -1, true},    {0x0660, 0, false},    {0x0669, 9, false},   // Arabic-Indic
        {0x066A, -1, false},   {0x06F4, 4, false},    {0x0967, 1, false},   // Devanagari
        {0x0E53, 3, false},    {0xFF10, 0, false},    {0xFF19, 9, false},   // Thai, fullwidth
        {0xFF1A, -1, false},   {0x2160, -1, true},    {0x216B, -1, true},   // Roman numerals
        {0x2460, -1, true},    {0x3007, -1, true},    {0x4E09, -1, false},  // circled 1, CJK
        {0x1D7CE, 0, false},   {0x1D7D7, 9, false},   {0x1D7D8, 0, false},  // maths bold
        {0x1D7FF, 9, false},   {0x1E950, 0, false},   {0x1FBF9, 9, false},  // Adlam, segmented
        {0x10FFFF, -1, false}, {0x110000, -1, false}, {0xFFFFFFFF, -1, false},
    };
    for (const Case& c : cases) {
        // The code point is streamed in hex so a failing row names its character.
        EXPECT_EQ(DecimalDigitValue(c.c), c.digit) << std::hex << static_cast<uint32_t>(c.c);
        EXPECT_EQ(IsOtherNumber(c.c), c.other) << std::hex << static_cast<uint32_t>(c.c);
    }
}

// The table made from the Unicode data answers as ICU does for every character both
// versions know.
TEST(UnicodeNumbersTest, AgreesWithIcuOnEveryCharacter) {
    UVersionInfo table{};
    u_versionFromString(table, formats::unicode_numbers::TableVersion());
    UVersionInfo icu{};
    u_getUnicodeVersion(icu);
    // UVersionInfo is four bytes, major first, so memcmp equality means the same version down to
    // the last field.
    const bool sameVersion = memcmp(table, icu, sizeof table) == 0;
    int digits = 0;
    int others = 0;
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
        if (!sameVersion) {
            UVersionInfo age{};
            u_charAge(c, age);
            // u_charAge gives all zeros for an unassigned code point, and a byte-wise memcmp above
            // zero means the character arrived after that version, so those are skipped.
            if (age[0] == 0 || memcmp(age, table, sizeof age) > 0 ||
                memcmp(age, icu, sizeof age) > 0)
                continue;
        }
        const int8_t type = u_charType(c);
        // Only characters of general category Nd have a digit value; every other character must
        // give -1.
        const int expected = type == U_DECIMAL_DIGIT_NUMBER ? u_charDigitValue(c) : -1;
        // Both No and Nl count as other numbers, so letter numbers such as the Roman numerals in
        // the first test answer true.
        const bool other = type == U_OTHER_NUMBER || type == U_LETTER_NUMBER;
        ASSERT_EQ(DecimalDigitValue(static_cast<char32_t>(c)), expected) << std::hex << c;
        ASSERT_EQ(IsOtherNumber(static_cast<char32_t>(c)), other) << std::hex << c;
        // The counts guard against a loop that compared nothing, for instance if every character
        // were skipped by the age check.
        digits += expected >= 0;
        others += other;
    }
    // Unicode 15.0 has 680 decimal digits and 1,151 other number signs (No, Nl).
    EXPECT_GT(digits, 600);
    EXPECT_GT(others, 1000);
}

}  // namespace
