#include "formats/unicode_numbers.h"

#include <algorithm>
#include <iterator>

namespace formats::unicode_numbers {
namespace {

// A run of code points that are numbers: decimal digits whose values climb one by one
// from firstDigit, or, with firstDigit -1, other number signs.
struct NumberRun {
    char32_t first;
    char32_t last;
    int8_t firstDigit;
};

#include "formats/unicode_number_runs.inc"

// The run holding c, or nullptr.
const NumberRun* RunOf(char32_t c) {
    const NumberRun* end = std::end(kNumberRuns);
    const NumberRun* run = std::upper_bound(
        std::begin(kNumberRuns), end, c,
        [](char32_t point, const NumberRun& candidate) { return point < candidate.first; });
    if (run == std::begin(kNumberRuns))
        return nullptr;
    --run;
    return c <= run->last ? run : nullptr;
}

}  // namespace

int DecimalDigitValue(char32_t c) {
    if (c >= '0' && c <= '9')
        return static_cast<int>(c - '0');
    if (c < 0x80)
        return -1;
    const NumberRun* run = RunOf(c);
    if (!run || run->firstDigit < 0)
        return -1;
    return run->firstDigit + static_cast<int>(c - run->first);
}

bool IsOtherNumber(char32_t c) {
    if (c < 0x80)
        return false;
    const NumberRun* run = RunOf(c);
    return run && run->firstDigit < 0;
}

const char* TableVersion() {
    return kNumberTableVersion;
}

}  // namespace formats::unicode_numbers
