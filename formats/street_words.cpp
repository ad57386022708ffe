#include "formats/street_words.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <vector>

#include "formats/names.h"
#include "formats/unicode_numbers.h"

namespace formats::street_words {

namespace {

// Street-type words of the languages the maps are made for, each group one type
// written in full and abbreviated; the first word is the form they are compared in.
// Where a word stands (front, behind, either) decides whether a typed name may drop it.
enum Place { kFront = 1, kBehind = 2, kEither = 3 };
struct TypeGroup {
    Place place;
    std::vector<std::string_view> words;
};
const std::vector<TypeGroup>& TypeGroups() {
    static const std::vector<TypeGroup> groups = {
        {kEither, {"AV", "AVINGUDA", "AVENIDA", "AVENUE", "AVDA", "AVGDA", "AVE"}},
        {kFront, {"CARRER"}},
        {kFront, {"CALLE", "CL"}},
        {kEither, {"PL", "PLACA", "PLAZA", "PZA", "PLACE", "PLATZ", "PLZ", "PIAZZA", "PZZA"}},
        {kFront, {"RUE"}},
        {kFront, {"VIA"}},
        {kFront, {"VIALE"}},
        {kFront, {"CAMI", "CAMINO"}},
        {kFront, {"CTRA", "CARRETERA", "CRTA"}},
        {kFront, {"PG", "PASSEIG"}},
        {kFront, {"PASEO"}},
        {kFront, {"TRAV", "TRAVESSIA", "TRAVESIA"}},
        {kFront, {"RUA"}},
        {kFront, {"CORSO"}},
        // French words that begin a name: a row without a type word of its own is
        // taken to keep its type apart from the name (an American map's MAIN for MAIN
        // ST) and matches any typed type.
        {kFront, {"QUAI"}},
        {kFront, {"IMPASSE", "IMP"}},
        {kFront, {"CHEMIN", "CHE"}},
        {kFront, {"ROUTE", "RTE"}},
        {kFront, {"COURS"}},
        {kFront, {"ESPLANADE"}},
        {kFront, {"PROMENADE"}},
        {kFront, {"PASSAGE"}},
        {kFront, {"ESCALIER", "ESCALIERS"}},
        {kFront, {"RAMPE"}},
        {kFront, {"SENTIER"}},
        {kFront, {"TRAVERSE"}},
        {kEither, {"BLVD", "BOULEVARD", "BD", "BVD"}},
        {kBehind, {"STR", "STRASSE", "STREET", "ST"}},
        {kBehind, {"WEG"}},
        {kBehind, {"GASSE"}},
        {kBehind, {"ALLEE"}},
        {kBehind, {"RD", "ROAD"}},
        {kBehind, {"DR", "DRIVE"}},
        {kBehind, {"LN", "LANE"}},
        {kBehind, {"WAY"}},
        {kBehind, {"CT", "COURT"}},
        {kBehind, {"SQ", "SQUARE"}},
        {kBehind, {"HWY", "HIGHWAY"}},
        {kBehind, {"TER", "TERRACE"}},
        {kBehind, {"CIR", "CIRCLE"}},
        {kBehind, {"PKWY", "PARKWAY"}},
    };
    return groups;
}

struct TypeWord {
    std::string_view form;
    Place place;
};
const std::map<std::string_view, TypeWord, std::less<>>& TypeWords() {
    static const std::map<std::string_view, TypeWord, std::less<>> words = [] {
        std::map<std::string_view, TypeWord, std::less<>> table;
        for (const TypeGroup& group : TypeGroups())
            for (std::string_view word : group.words)
                table.emplace(word, TypeWord{group.words.front(), group.place});
        return table;
    }();
    return words;
}

// Endings that carry a German street type glued to the name ("BAHNHOFSTRASSE",
// "AUSTRASSE"), longest first, with the form they are compared in. The name before
// one has at least two letters: "ASTR" is no street type.
constexpr std::pair<std::string_view, std::string_view> kGluedEndings[] = {
    {"STRASSE", "STR"}, {"STR", "STR"}, {"PLATZ", "PL"}};
constexpr size_t kGluedBaseLetters = 2;

bool IsWordByte(char c) {
    return c != ' ' && c != '-' && c != '/' && c != ',';
}

const TypeWord* FindTypeWord(std::string_view word) {
    const auto found = TypeWords().find(word);
    return found == TypeWords().end() ? nullptr : &found->second;
}

// ST ends a name as its type ("MAIN ST") but begins or joins one as a saint's
// ("ST GEORGEN-STRASSE", "AM ST-GEORGEN-WEG"), which is written as often "ST.GEORGEN"
// and then loses the word to the period: elsewhere than last it is kept as written.
constexpr std::string_view kSaintOrStreet = "ST";

std::string WordForm(std::string_view word, bool last) {
    if (word == kSaintOrStreet && !last)
        return std::string(word);
    if (const TypeWord* type = FindTypeWord(word))
        return std::string(type->form);
    for (const auto& [ending, form] : kGluedEndings) {
        if (word.size() >= ending.size() + kGluedBaseLetters && word.ends_with(ending))
            return std::string(word.substr(0, word.size() - ending.size())).append(form);
    }
    return std::string(word);
}

}  // namespace

std::string StreetTypeKey(std::string_view key) {
    // Names are kept without periods, the letters around one joined ("DR. JOSEF" is
    // DR JOSEF, "ST.PAULI" STPAULI), as the data disc builder writes them.
    std::string text(key);
    std::erase(text, '.');
    size_t lastWord = text.size();
    while (lastWord > 0 && !IsWordByte(text[lastWord - 1]))
        --lastWord;
    std::string typeKey;
    typeKey.reserve(text.size() + 4);
    for (size_t at = 0; at < text.size();) {
        if (!IsWordByte(text[at])) {
            typeKey += text[at++];
            continue;
        }
        size_t end = at;
        std::string word;
        for (; end < text.size() && IsWordByte(text[end]); ++end) {
            // The sharp s the keyboard's symbols page types; the maps spell it SS.
            if (static_cast<unsigned char>(text[end]) == 0xDF)
                word += "SS";
            else
                word += text[end];
        }
        typeKey += WordForm(word, end >= lastWord);
        at = end;
    }
    return typeKey;
}

bool HasTypeWord(std::string_view typeKey, std::string* bare, std::string* type) {
    const size_t firstEnd = typeKey.find(' ');
    const size_t lastStart = typeKey.rfind(' ');
    if (firstEnd == std::string_view::npos)
        return false;
    const TypeWord* front = FindTypeWord(typeKey.substr(0, firstEnd));
    if (front && (front->place & kFront)) {
        if (bare)
            *bare = std::string(typeKey.substr(firstEnd + 1));
        if (type)
            *type = std::string(front->form);
        return true;
    }
    const TypeWord* behind = FindTypeWord(typeKey.substr(lastStart + 1));
    if (behind && (behind->place & kBehind)) {
        if (bare)
            *bare = std::string(typeKey.substr(0, lastStart));
        if (type)
            *type = std::string(behind->form);
        return true;
    }
    return false;
}

std::vector<std::string_view> TypeWordSpellings(std::string_view word) {
    const TypeWord* type = FindTypeWord(word);
    if (!type)
        return {};
    for (const TypeGroup& group : TypeGroups()) {
        if (group.words.front() == type->form)
            return group.words;
    }
    return {};
}

std::string TypeWordForm(std::string_view word) {
    const TypeWord* type = FindTypeWord(word);
    return type ? std::string(type->form) : std::string();
}

std::string SameStreetOfTypeKey(std::string_view typeKey) {
    std::string same(typeKey);
    std::erase_if(same, [](char c) { return c == ' ' || c == '-'; });
    return same;
}

std::string SameStreetKey(std::string_view key) {
    return SameStreetOfTypeKey(StreetTypeKey(key));
}

namespace {

// A dash or minus sign; a plus-minus sign too, which may stand for minus.
bool IsMinusSign(char32_t c) {
    return c == '-' || (c >= 0x2010 && c <= 0x2015) || c == 0x2212 || c == 0xFE63 || c == 0xFF0D ||
           c == 0xB1 || c == 0x2213;
}

// A dash or minus sign the single-byte code page holds no sign for.
bool IsWideMinusSign(char32_t c) {
    return c >= 0x100 && IsMinusSign(c);
}

// The Han numerals ("二百五十" is 250), which are letters to Unicode, not numbers.
bool IsHanNumeral(char32_t c) {
    static constexpr char32_t kNumerals[] = {0x3007, 0x4E00, 0x4E03, 0x4E07, 0x4E09, 0x4E24,
                                             0x4E5D, 0x4E8C, 0x4E94, 0x4EBF, 0x5104, 0x5146,
                                             0x5169, 0x516B, 0x516D, 0x5341, 0x5343, 0x5345,
                                             0x56DB, 0x5EFF, 0x767E, 0x842C, 0x96F6};
    return std::binary_search(std::begin(kNumerals), std::end(kNumerals), c);
}

// The value of a decimal digit of any script, else -1.
int DigitValue(char32_t c) {
    return unicode_numbers::DecimalDigitValue(c);
}

// A sign of a number that is no decimal digit: a fraction, a superscript, a Roman
// or Han numeral; '?' stands for one in address text.
bool IsOtherNumberSign(char32_t c) {
    return c == '?' || IsHanNumeral(c) || unicode_numbers::IsOtherNumber(c);
}

}  // namespace

HouseNumberReading ReadHouseNumber(std::u32string_view text) {
    HouseNumberReading reading;
    int64_t value = 0;
    bool digits = false;
    bool ended = false;
    bool minus = false;  // a dash before the digits
    for (const char32_t c : text) {
        if (IsOtherNumberSign(c))
            return {HouseNumberReading::kRefused, -1};
        if (ended)
            continue;
        const int digit = DigitValue(c);
        if (digit < 0) {
            // A range or a letter ends the number; blanks between its digits do not.
            if (digits && c != ' ')
                ended = true;
            minus = minus || (!digits && IsMinusSign(c));
            continue;
        }
        digits = true;
        value = value * 10 + digit;
        if (value > INT32_MAX)
            return {HouseNumberReading::kRefused, -1};
    }
    if (!digits)
        return reading;
    if (minus)
        return {HouseNumberReading::kRefused, -1};
    return {HouseNumberReading::kNumber, static_cast<int32_t>(value)};
}

HouseNumberReading ReadHouseNumber(std::string_view nameText) {
    std::u32string wide;
    for (const char c : nameText)
        wide.push_back(static_cast<unsigned char>(c));
    return ReadHouseNumber(wide);
}

std::string ToAddressText(std::string_view utf8, size_t maxLength) {
    std::string text;
    for (const char32_t c : names::text_detail::DecodeUtf8(utf8)) {
        const int digit = DigitValue(c);
        const char sign = digit >= 0                         ? static_cast<char>('0' + digit)
                          : IsMinusSign(c)                   ? '-'
                          : IsOtherNumberSign(c) && c != '?' ? '?'
                                                             : '\0';
        const std::string_view spelled =
            sign != '\0' ? std::string_view(&sign, 1) : names::text_detail::Spelling(c);
        for (const char letter : spelled) {
            if (letter == ' ' && (text.empty() || text.back() == ' '))
                continue;
            text += letter;
        }
    }
    if (text.size() > maxLength)
        text.resize(maxLength);
    return names::text_detail::Trimmed(std::move(text));
}

std::string WithDigitsReadable(std::string_view utf8) {
    std::string text;
    text.reserve(utf8.size());
    for (char32_t c : names::text_detail::DecodeUtf8(utf8)) {
        if (const int digit = DigitValue(c); digit >= 0)
            c = static_cast<char32_t>('0' + digit);
        else if (IsWideMinusSign(c))
            c = '-';
        if (c < 0x80) {
            text += static_cast<char>(c);
            continue;
        }
        const int tail = c < 0x800 ? 1 : c < 0x10000 ? 2 : 3;
        static constexpr uint8_t kLead[] = {0, 0xC0, 0xE0, 0xF0};
        text += static_cast<char>(kLead[tail] | (c >> (6 * tail)));
        for (int i = tail - 1; i >= 0; --i)
            text += static_cast<char>(0x80 | ((c >> (6 * i)) & 0x3F));
    }
    return text;
}

}  // namespace formats::street_words
