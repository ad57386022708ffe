/*
 * Builds the installer's fixed region numbering from a built-in table of states and provinces.
 * From it come the region page's 64-record table, the city page's state rows and the marking of
 * chosen regions. Disc-supplied UTF-8 names replace built-in ones where a disc region's number
 * matches, always composed through ComposedName. Names bound for the desktop's single-byte code
 * page are tested with CodePageHolds, which round-trips a text through the code page. A name that
 * fails the test gives way to another name, to base letters or to '?'.
 */
#include "mapferry/convert/region_names.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>

#include <algorithm>
#include <cctype>

#include "formats/names.h"
#include "platform/kernel/late_icu.h"
#include "platform/kernel/text.h"

namespace {

// One built-in row; province rows are numbered apart from the state rows (see InstallerStates).
struct Row {
    const char* name;
    const char* code;
    bool province;
};

// Order matters: InstallerStates numbers rows by their position, so inserting or moving a row
// renumbers every later row of its kind.
const Row kRows[] = {
    {"Alabama", "AL", false},
    {"Alaska", "AK", false},
    {"Alberta", "AB", true},
    {"Arizona", "AZ", false},
    {"Arkansas", "AR", false},
    {"British Columbia", "BC", true},
    {"California", "CA", false},
    {"Colorado", "CO", false},
    {"Connecticut", "CT", false},
    {"Delaware", "DE", false},
    {"District of Columbia", "DC", false},
    {"Florida", "FL", false},
    {"Georgia", "GA", false},
    {"Idaho", "ID", false},
    {"Illinois", "IL", false},
    {"Indiana", "IN", false},
    {"Iowa", "IA", false},
    {"Kansas", "KS", false},
    {"Kentucky", "KY", false},
    {"Louisiana", "LA", false},
    {"Maine", "ME", false},
    {"Manitoba", "MB", true},
    {"Maryland", "MD", false},
    {"Massachusetts", "MA", false},
    {"Michigan", "MI", false},
    {"Minnesota", "MN", false},
    {"Mississippi", "MS", false},
    {"Missouri", "MO", false},
    {"Montana", "MT", false},
    {"Nebraska", "NE", false},
    {"Nevada", "NV", false},
    {"New Brunswick", "NB", true},
    {"New Hampshire", "NH", false},
    {"New Jersey", "NJ", false},
    {"New Mexico", "NM", false},
    {"New York", "NY", false},
    {"Newfoundland and Labrador", "NL", true},
    {"North Carolina", "NC", false},
    {"North Dakota", "ND", false},
    {"Northwest Territories", "NT", true},
    {"Nova Scotia", "NS", true},
    {"Nunavut", "NU", true},
    {"Ohio", "OH", false},
    {"Oklahoma", "OK", false},
    {"Ontario", "ON", true},
    {"Oregon", "OR", false},
    {"Pennsylvania", "PA", false},
    {"Prince Edward Island", "PE", true},
    {"Quebec", "QC", true},
    {"Rhode Island", "RI", false},
    {"Saskatchewan", "SK", true},
    {"South Carolina", "SC", false},
    {"South Dakota", "SD", false},
    {"Tennessee", "TN", false},
    {"Texas", "TX", false},
    {"Utah", "UT", false},
    {"Vermont", "VT", false},
    {"Virginia", "VA", false},
    {"Washington", "WA", false},
    {"West Virginia", "WV", false},
    {"Wisconsin", "WI", false},
    {"Wyoming", "WY", false},
    {"Yukon Territory", "YT", true},
};

// The halves in sub-area index order: bit 0 of a choice word chooses "North", bit 1 "South".
constexpr const char* kSubAreaNames[] = {"North", "South"};

// The list's name of a region the disc names: the built-in state's of its code where
// the region is filed under that state, else its code.
std::u16string ListNameOf(const formats::source_disc::RegionName& region) {
    // A code the built-in list has but files under another number keeps its code as list name, so
    // a built-in name never labels a different region.
    const InstallerState* state = FindInstallerState(region.code);
    return platform::AnsiToWide(state && state->region == region.number ? std::string(state->name)
                                                                        : region.code);
}

}  // namespace

// Example: (11, 11) combines, (11, 5) does not, (5, 20) does.
bool RegionsCombine(int region, int other) {
    return region == other || (region != kPrebuiltRegionNumber && other != kPrebuiltRegionNumber);
}

const std::vector<InstallerState>& InstallerStates() {
    // Built once, on first call, under the language's rules for function statics.
    static const std::vector<InstallerState> states = [] {
        std::vector<InstallerState> out;
        uint16_t state = 0;      // 0-50, skipping the prebuilt region's number
        uint16_t province = 51;  // 51-63 in list order
        for (const Row& row : kRows) {
            uint16_t number;
            if (row.province) {
                number = province++;
            } else {
                // Example: Alabama 0 through Georgia 10, then Idaho 12; the 50 state rows end at
                // Wyoming 50, and the 13 provinces take 51-63 from Alberta to Yukon Territory.
                if (state == kPrebuiltRegionNumber)
                    ++state;
                number = state++;
            }
            // Numbers 4 and 43 (California and Texas in this numbering) are the regions chosen by
            // halves; mask 3 is one bit per half.
            uint16_t mask = (number == 4 || number == 43) ? 3 : 1;
            out.push_back({row.name, row.code, number, mask});
        }
        return out;
    }();
    return states;
}

const InstallerState* FindInstallerState(const std::string& code) {
    // Upper-cased byte by byte with toupper, so "ca" and "Ca" both match; then a linear search
    // over the 63 rows.
    std::string upper;
    for (char c : code)
        upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const InstallerState& state : InstallerStates()) {
        if (upper == state.code)
            return &state;
    }
    return nullptr;
}

RegionTable ProgramRegionTable() {
    // Indexed by region number; every slot gets a name, 11 directly and the rest from the 63
    // states.
    RegionTable table(kInstallerRegionCount);
    table[kPrebuiltRegionNumber].name = u"Hawaii";
    for (const InstallerState& state : InstallerStates()) {
        RegionRecord& record = table[state.region];
        // Widens each byte as its own code point, not through the code page; the built-in names
        // are ASCII, so both give the same text.
        for (const char* c = state.name; *c; ++c)
            record.name += static_cast<char16_t>(static_cast<unsigned char>(*c));
        // A region chosen by halves gets sub-areas "North" and "South" and a list panel 200 wide.
        if (state.subAreaMask != 1) {
            record.panelWidth = 200;
            for (const char* name : kSubAreaNames) {
                SubAreaRecord sub;
                sub.name = std::u16string(name, name + std::char_traits<char>::length(name));
                record.subAreas.push_back(std::move(sub));
            }
        }
    }
    return table;
}

RegionTable& ProgramRegions() {
    // Built from ProgramRegionTable on first call and held through a pointer that is never
    // deleted, so the reference stays valid to the end of the process.
    static RegionTable* regions = new RegionTable(ProgramRegionTable());
    return *regions;
}

void ChooseRegions(RegionTable* table, const std::vector<DWORD>& choiceWords) {
    for (DWORD word : choiceWords) {
        // Example: 0x00040002 marks region 4 and its sub-area 1 ("South"). Choices only add:
        // nothing is unmarked, and bits beyond the region's sub-areas are ignored.
        size_t region = word >> 16;
        if (region >= table->size())
            continue;
        RegionRecord& record = (*table)[region];
        record.chosen = 1;
        for (size_t k = 0; k < record.subAreas.size() && k < 16; ++k) {
            if (word & (1u << k))
                record.subAreas[k].chosen = 1;
        }
    }
}

namespace {

// The text in the normal form of `normalizer` (ICU's NFC or NFD instance); the text
// itself when ICU fails.
std::u16string Normalized(const UNormalizer2* normalizer, std::u16string_view text) {
    // Room for most normalizations at first. On overflow ICU reports the needed length, and the
    // second attempt uses exactly that; a result that fills the buffer without a terminator is a
    // warning and still counts as success.
    std::u16string normal(text.size() * 3 + 4, u'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length = PLATFORM_ICU_CALL(unorm2_normalize)(
            normalizer, text.data(), static_cast<int32_t>(text.size()), normal.data(),
            static_cast<int32_t>(normal.size()), &status);
        if (U_SUCCESS(status)) {
            normal.resize(static_cast<size_t>(length));
            return normal;
        }
        // Any other error, or an overflow with no usable length, gives up and returns the text
        // unchanged.
        if (status != U_BUFFER_OVERFLOW_ERROR || length <= 0)
            break;
        normal.assign(static_cast<size_t>(length), u'\0');
    }
    return std::u16string(text);
}

}  // namespace

std::u16string ComposedName(std::u16string_view name) {
    std::u16string composed(name);
    // Below U+0300 every character is composed already (no combining mark, no
    // singleton), so a Latin-1 name never opens ICU.
    if (std::any_of(name.begin(), name.end(), [](char16_t c) { return c >= 0x300; })) {
        UErrorCode status = U_ZERO_ERROR;
        const UNormalizer2* nfc = PLATFORM_ICU_CALL(unorm2_getNFCInstance)(&status);
        if (U_SUCCESS(status))
            composed = Normalized(nfc, name);
    }
    // Removed even when ICU failed and the text came back unnormalized.
    std::erase(composed, u'\uFEFF');
    return composed;
}

std::string ComposedName(std::string_view utf8) {
    // A round trip through UTF-16, giving the UTF-8 form of the composed name.
    return platform::WideToUtf8(ComposedName(platform::Utf8ToWide(utf8)));
}

namespace {

// Whether the desktop's single-byte code page has a byte for every character.
bool CodePageHolds(std::u16string_view text) {
    // A character the code page lacks comes back as a substitute, so the round trip then differs
    // from the text.
    return platform::AnsiToWide(platform::WideToAnsi(text)) == text;
}

// The name in the code page, each character the code page lacks as its base letter
// (decomposed, its marks dropped; Latin Extended-A by the name alphabet's table, so
// "ł" is "l") or '?'; *whole tells whether every character was its own.
std::string CodePageLetters(std::string_view utf8, bool* whole) {
    const std::u16string name = ComposedName(platform::Utf8ToWide(utf8));
    *whole = CodePageHolds(name);
    if (*whole)
        return platform::WideToAnsi(name);
    // Opened once per call. Should it fail, every character the code page lacks outside Latin
    // Extended-A becomes '?'.
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfd = PLATFORM_ICU_CALL(unorm2_getNFDInstance)(&status);
    std::u16string letters;
    for (size_t i = 0; i < name.size(); ++i) {
        const char16_t c = name[i];
        // A character beyond the first plane (an emoji) is one '?'.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < name.size() && name[i + 1] >= 0xDC00 &&
            name[i + 1] <= 0xDFFF) {
            ++i;
            letters += u'?';
            continue;
        }
        if (CodePageHolds(std::u16string_view(&c, 1))) {
            letters += c;
            continue;
        }
        char16_t base = u'?';
        // Latin Extended-A (U+0100-U+017F) goes by the table, where '#' marks a letter with no
        // base. The table gives upper case, and ICU's case test lowers it for a lower-case
        // character.
        if (c >= 0x100 && c <= 0x17F) {
            const char upper = formats::names::text_detail::kExtendedA[c - 0x100];
            if (upper != '#')
                base = static_cast<char16_t>(PLATFORM_ICU_CALL(u_islower)(c) ? std::tolower(upper)
                                                                             : upper);
        } else if (U_SUCCESS(status)) {
            // Otherwise the decomposition decides: a base below U+0100 followed by marks gives
            // that base ("ṡ" gives 's'). A character that does not decompose stays '?'.
            const std::u16string parts = Normalized(nfd, std::u16string_view(&c, 1));
            if (parts.size() > 1 && parts[0] < 0x100)
                base = parts[0];
        }
        letters += base;
    }
    return platform::WideToAnsi(letters);
}

}  // namespace

std::string SingleByteName(std::u16string_view name, std::u16string_view fallback) {
    // An empty fallback leaves the name itself, converted with whatever the code page substitutes.
    return platform::WideToAnsi(CodePageHolds(name) || fallback.empty() ? name : fallback);
}

std::string CityListName(std::string_view utf8, const std::vector<std::string>& otherNames) {
    bool whole = false;
    // whole is reused for each other name. Only a non-empty name held whole wins, the first in
    // list order.
    const std::string own = CodePageLetters(utf8, &whole);
    if (whole)
        return own;
    for (const std::string& other : otherNames) {
        std::string text = CodePageLetters(other, &whole);
        if (whole && !text.empty())
            return text;
    }
    return own;
}

void NameRegionsAfterDisc(RegionTable& table,
                          const std::vector<formats::source_disc::RegionName>& disc) {
    for (const formats::source_disc::RegionName& region : disc) {
        // Disc regions outside the table are ignored; a number named twice ends with the later
        // entry.
        if (region.number < 0 || static_cast<size_t>(region.number) >= table.size())
            continue;
        RegionRecord& record = table[region.number];
        record.name = ComposedName(platform::Utf8ToWide(region.name));
        record.listName = ListNameOf(region);
    }
}

std::vector<StateListRow> StateRows(const std::vector<formats::source_disc::RegionName>& disc) {
    std::vector<StateListRow> rows;
    for (const InstallerState& state : InstallerStates()) {
        // Starts from the built-in name, code and number, with no list name. Each disc region of
        // the same number overwrites name, list name and code, the last such entry winning, so the
        // city list file can be named by the disc's code.
        StateListRow row{platform::AnsiToWide(state.name), state.code, state.region};
        for (const formats::source_disc::RegionName& region : disc) {
            if (region.number == state.region) {
                row.name = ComposedName(platform::Utf8ToWide(region.name));
                row.listName = ListNameOf(region);
                row.code = region.code;
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}
