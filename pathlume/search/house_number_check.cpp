/*
 * Reads the house-number field as code points, lets the geocoder's reader pick the number, and
 * judges it against the street's range. The result says whether the entry is accepted and which
 * number was read.
 */
#include "pathlume/search/house_number_check.h"

#include "formats/street_words.h"

HouseNumberEntry CheckHouseNumber(std::u16string_view text, const StreetRecord& street) {
    text = text.substr(0, kHouseNumberChars);
    // The field holds UTF-16: a character beyond the basic plane comes as two halves.
    std::u32string read;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A high surrogate followed by a low one becomes one code point. For example, 0xD83D,
        // 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A lone half is kept as it stands.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        read.push_back(c);
    }
    using formats::street_words::HouseNumberReading;
    const HouseNumberReading reading = formats::street_words::ReadHouseNumber(read);
    if (reading.kind == HouseNumberReading::kNone)
        return {true, -1};
    if (reading.kind == HouseNumberReading::kRefused)
        return {false, -1};
    const int32_t number = reading.number;
    if (number == 0 || (number >= street.lowest && number <= street.highest))
        return {true, number};
    return {false, number};
}
