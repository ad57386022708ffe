// What the house-number screen makes of the typed text: only its digits count, and
// the number must lie in the street's range.
#pragma once

#include <cstdint>
#include <string_view>

#include "pathlume/search/street_list.h"

// The field's characters that are read.
inline constexpr size_t kHouseNumberChars = 19;
// The message for a refused number.
inline constexpr unsigned kMsgInvalidHouseNumber = 6129;
// The highest number that is not shown as a range (the large-bucket range).
inline constexpr int32_t kUnshownRangeHighest = kLargeBucketHighest;

struct HouseNumberEntry {
    bool accepted = false;
    int32_t number = -1;  // -1: none typed
};

// Of the first 19 characters the first number counts, read as the geocoder reads a
// house number (formats::street_words::ReadHouseNumber): its digits of any script,
// blanks between them passed over ("1 2" is 12), up to the first other character
// ("12B" and "12 b" are 12, the ranges "4-6" and "4 - 6" are 4). No digits: accepted
// as no number. Refused: a dash or minus sign before the digits ("-5"), a sign of a
// number that is no digit ("25½"), a number past 31 bits. 0 is accepted whatever the
// range; another number only within the range, both ends included.
HouseNumberEntry CheckHouseNumber(std::u16string_view text, const StreetRecord& street);
