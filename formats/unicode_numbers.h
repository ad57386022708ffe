// The characters that are numbers in every script, from a table the build makes from
// the Unicode Character Database (cmake/unicode_numbers.cmake).
#pragma once

#include <cstdint>

namespace formats::unicode_numbers {

// The value of a decimal digit of any script (Arabic-Indic, Devanagari, fullwidth,
// mathematical bold...), else -1.
int DecimalDigitValue(char32_t c);

// A sign of a number that is no decimal digit: a superscript, a fraction, a circled
// number, a Roman numeral.
bool IsOtherNumber(char32_t c);

// The version of the Unicode Character Database the table was made from ("15.0.0").
const char* TableVersion();

}  // namespace formats::unicode_numbers
