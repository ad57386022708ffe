// How a typed street name finds its row in the street list: as written, with its
// type word ("PLACA MAJOR", "BAHNHOFSTRASSE"), without it ("MAJOR"), or with the type
// word abbreviated ("AVDA MERITXELL", "BAHNHOFSTR"), or with blanks and dashes
// written otherwise and the type word joined or apart (formats/street_words.h). Rows and typed text
// are compared in their search-key form (MakeSearchKey). No window here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "pathlume/foundation/name_text.h"

// The key with every street-type word in one form per type ("AVINGUDA", "AVDA" and
// "AV" all read AV; "STRASSE" ends a word as STR), and a typed sharp s as SS.
std::string StreetTypeKey(std::string_view searchKey);
// The type-word form without its street type in front or behind ("PL MAJOR" gives
// MAJOR), or the key itself when it has none.
std::string WithoutStreetType(std::string_view typeKey);

// The street type the typed text asks for where the chosen row keeps its type apart
// from the name (typed "OAK AVENUE", row OAK: AV, in the form type words are compared
// in, formats/street_words.h); empty when the typed text has no type word or the row
// is not the typed name without it (its name holds a type of its own, joined or
// apart: "EDMUND HOFBAUER STR" for EDMUND-HOFBAUERSTRASSE). Both texts in search-key
// form.
std::string TypedStreetType(std::string_view typedKey, std::string_view rowKey);

// One street list's matching: the rows' type-word forms are worked out once, the
// typed text's once per change.
class StreetMatcher {
  public:
    void SetRows(const std::vector<const char*>& rows);
    // Whether the row's search key holds the typed key as written, or as type words
    // read alike. A row without a type word of its own (a map whose lists keep the
    // type apart: MAIN for MAIN ST) also matches the typed name without its type,
    // when the row is that name.
    bool Matches(size_t row, const std::string& rowKey, const std::string& typedKey);

  private:
    struct Row {
        std::string key;     // type-word form
        std::string same;    // the same without blanks and dashes
        bool typed = false;  // the row has a type word of its own
    };
    std::vector<Row> rows_;
    std::string typed_;
    std::string typedTypeKey_;
    std::string typedBare_;  // empty when the typed text has no type word
    std::string typedSame_;
};
