// The house-number screen's reading of the typed text.
#include "pathlume/search/house_number_check.h"

#include <gtest/gtest.h>

namespace {

TEST(HouseNumberCheckTest, TheFirstNumberCountsAndTheRangeEndsAreIncluded) {
    const StreetRecord street{1234, 100, 198};
    const struct {
        const char16_t* text;
        bool accepted;
        int32_t number;
    } cases[] = {
        {u"", true, -1},
        {u"B-&", true, -1},
        {u"12B", false, 12},
        {u"1 2", false, 12},
        {u"0", true, 0},
        {u"000", true, 0},
        {u"100", true, 100},
        {u"198", true, 198},
        {u"99", false, 99},
        {u"199", false, 199},
        // A range is its first number, a letter ends the number.
        {u"1-5-0", false, 1},
        {u"150-152", true, 150},
        {u"17 a", false, 17},
        {u"1 2 0b", true, 120},
        {u"150 - 152", true, 150},
        // A house is never negative; a number sign that is no digit is not dropped.
        {u"-150", false, -1},
        {u"\u2212"
         u"150",
         false, -1},
        {u"15\u00BD", false, -1},
        {u"\u00B1"
         u"150",
         false, -1},
        {u"\u767E\u4E94\u5341", false, -1},  // 150 in Han numerals
        // Digits of other scripts are digits.
        {u"\u0661\u0665\u0660", true, 150},
        {u"\uFF11\uFF15\uFF10", true, 150},
        // Only the first 19 characters are read: the 20th digit is not.
        {u"..................1", true, 1},
        {u"...................1", true, -1},
        // Past 31 bits: refused rather than wrapped round.
        {u"12345678901", false, -1},
        {u"2147483647", false, 2147483647},
        {u"2147483648", false, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        const HouseNumberEntry entry =
            CheckHouseNumber(c.text, c.text[0] == u'.' ? StreetRecord{0, 0, 10} : street);
        EXPECT_EQ(entry.accepted, c.accepted);
        EXPECT_EQ(entry.number, c.number);
    }
}

}  // namespace
