// The street list's match: names typed as the sign writes them, without their type
// word, with it abbreviated or with accents, with blanks and dashes otherwise, find their
// row and no other.
#include "pathlume/search/street_match.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/street_words.h"
#include "pathlume/foundation/name_text.h"

namespace {

// The row the list selects for the typed text: the first that begins with it, else
// the first that matches; "" for none.
std::string Found(StreetMatcher& matcher, const std::vector<const char*>& rows,
                  const std::string& typed) {
    const std::string key = SearchKeyOf(typed);
    for (const char* row : rows)
        if (SearchKeyOf(row).rfind(key, 0) == 0)
            return row;
    for (size_t i = 0; i < rows.size(); ++i)
        if (matcher.Matches(i, SearchKeyOf(rows[i]), key))
            return rows[i];
    return "";
}

TEST(StreetMatchTest, TypedNamesFindTheirStreetWithOrWithoutTheTypeWord) {
    // MAIN stands for a map whose list keeps the type (ST) apart from the name.
    const std::vector<const char*> rows = {"AVINGUDA MERITXELL",
                                           "BAHNHOFSTRASSE",
                                           "CARRER DE LA GRAU",
                                           "CARRER MAJOR",
                                           "EDMUND-HOFBAUERSTRASSE",
                                           "HOHLWEG",
                                           "KIRCHGASSE",
                                           "MAIN",
                                           "OAK AVE",
                                           "PLACA MAJOR",
                                           "RUE GRIMALDI",
                                           "ST-GEORGEN-STRASSE",
                                           "STPAULI-STRASSE",
                                           "UNTERE LANDSTRASSE",
                                           "VIA ROMA",
                                           "WIENER BRUCKE",
                                           "WIENER STRASSE"};
    StreetMatcher matcher;
    matcher.SetRows(rows);
    struct Case {
        const char* typed;
        const char* row;
    };
    const Case cases[] = {
        // Type word in front, as written, left out and abbreviated.
        {"PLACA MAJOR", "PLACA MAJOR"},
        {"PLA\xC7"
         "A MAJOR",
         "PLACA MAJOR"},  // typed with the symbols page's Ç
        {"PL MAJOR", "PLACA MAJOR"},
        {"CARRER MAJOR", "CARRER MAJOR"},
        {"MAJOR", "CARRER MAJOR"},
        {"AVINGUDA MERITXELL", "AVINGUDA MERITXELL"},
        {"AVDA MERITXELL", "AVINGUDA MERITXELL"},
        {"AV MERITXELL", "AVINGUDA MERITXELL"},
        {"MERITXELL", "AVINGUDA MERITXELL"},
        {"CARRER DE LA GRAU", "CARRER DE LA GRAU"},
        {"RUE GRIMALDI", "RUE GRIMALDI"},
        {"GRIMALDI", "RUE GRIMALDI"},
        {"VIA ROMA", "VIA ROMA"},
        // Type word behind, apart or glued, in full and abbreviated.
        {"UNTERE LANDSTRASSE", "UNTERE LANDSTRASSE"},
        {"UNTERE LANDSTR", "UNTERE LANDSTRASSE"},
        {"UNTERE LANDSTRA\xDF"
         "E",
         "UNTERE LANDSTRASSE"},
        {"BAHNHOFSTRASSE", "BAHNHOFSTRASSE"},
        {"BAHNHOFSTR", "BAHNHOFSTRASSE"},
        {"BAHNHOFSTRA\xDF"
         "E",
         "BAHNHOFSTRASSE"},
        {"HOHLWEG", "HOHLWEG"},
        {"KIRCHGASSE", "KIRCHGASSE"},
        {"ST.-GEORGEN-STR.", "ST-GEORGEN-STRASSE"},  // periods as typed, the map has none
        // ST in front is the saint's, however it is joined to the name.
        {"ST.GEORGEN-STRASSE", "ST-GEORGEN-STRASSE"},
        {"ST.GEORGEN-STR.", "ST-GEORGEN-STRASSE"},
        {"STGEORGEN-STRASSE", "ST-GEORGEN-STRASSE"},
        {"ST GEORGEN-STRASSE", "ST-GEORGEN-STRASSE"},
        {"ST.-GEORGEN-STRASSE", "ST-GEORGEN-STRASSE"},
        {"ST.PAULI-STR.", "STPAULI-STRASSE"},  // the letters around one joined
        {"OAK AVE", "OAK AVE"},
        {"OAK AVENUE", "OAK AVE"},
        // Blanks and dashes otherwise, the type word joined or apart.
        {"EDMUND-HOFBAUER-STRASSE", "EDMUND-HOFBAUERSTRASSE"},
        {"EDMUND HOFBAUER STR", "EDMUND-HOFBAUERSTRASSE"},
        {"ST GEORGENSTRASSE", "ST-GEORGEN-STRASSE"},
        {"KIRCH GASSE", "KIRCHGASSE"},
        // The type kept apart from the name: the typed type word is passed over.
        {"MAIN ST", "MAIN"},
        {"MAIN STREET", "MAIN"},
        // Another street's type word does not make a match.
        {"CARRER GRIMALDI", ""},
        {"PLACA MERITXELL", ""},
        {"RUE MAJOR", ""},
        {"BAHNHOFWEG", ""},
        // Nor does a road whose name only begins with the typed name (a bridge).
        {"WIENER STR.", "WIENER STRASSE"},
        {"WIENER WEG", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Found(matcher, rows, c.typed), c.row) << c.typed;
}

TEST(StreetMatchTest, TypeWordsReadAlikeAndComeOff) {
    EXPECT_EQ(StreetTypeKey("AVINGUDA MERITXELL"), StreetTypeKey("AVDA MERITXELL"));
    EXPECT_EQ(StreetTypeKey("BAHNHOFSTRASSE"), "BAHNHOFSTR");
    // A word that only ends like a type keeps its letters ("STR" needs a name before it).
    EXPECT_EQ(StreetTypeKey("ASTR"), "ASTR");
    EXPECT_EQ(WithoutStreetType(StreetTypeKey("PLACA MAJOR")), "MAJOR");
    EXPECT_EQ(WithoutStreetType(StreetTypeKey("MAIN STREET")), "MAIN");
    EXPECT_EQ(WithoutStreetType("BROADWAY"), "BROADWAY");
    // The typed type keeps the address list to it only for a row that is the typed name
    // without it: a row whose name holds a type, glued or apart, is the street chosen.
    EXPECT_EQ(TypedStreetType("OAK AVENUE", "OAK"), "AV");
    for (const char* typed : {"EDMUND HOFBAUER STR", "EDMUND HOFBAUER STRASSE"})
        EXPECT_EQ(TypedStreetType(typed, "EDMUND-HOFBAUERSTRASSE"), "") << typed;
    EXPECT_EQ(TypedStreetType("KIRCH GASSE", "KIRCHGASSE"), "");
    // A street as its houses tag it and as the map keeps its name (no periods) is one
    // street: the disc builder puts a place on its road by this.
    EXPECT_EQ(formats::street_words::SameStreetKey("ST.PAULI-STR."),
              formats::street_words::SameStreetKey("STPAULI-STR"));
    // So is a saint's street however the period joins ST to the name; ST ending a name
    // is still its type.
    for (const char* written : {"ST.GEORGEN-STRASSE", "ST.GEORGEN-STR.", "STGEORGEN-STRASSE",
                                "ST GEORGEN-STRASSE", "ST.-GEORGEN-STRASSE"})
        EXPECT_EQ(formats::street_words::SameStreetKey(written),
                  formats::street_words::SameStreetKey("ST-GEORGEN-STRASSE"))
            << written;
    EXPECT_EQ(formats::street_words::SameStreetKey("MAIN ST"),
              formats::street_words::SameStreetKey("MAIN STREET"));
}

}  // namespace
