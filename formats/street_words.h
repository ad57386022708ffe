// Street-type words, and the key two spellings of one street share. The destination
// search matches typed names by it, the geocoder finds a stored name by it, and the
// data disc builder puts an address on its road by it, so that a street written
// "Edmund-Hofbauer-Straße" on its houses and "Edmund-Hofbauerstraße" on its sign is
// one street everywhere. Keys are upper-case name text (or the search's key form).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace formats::street_words {

// The key with every street-type word in one form per type ("AVINGUDA", "AVDA" and
// "AV" all read AV; "STRASSE" ends a word as STR; ST is a type only as the last word,
// before it a saint's), periods left out, and a sharp s (0xDF) as SS.
std::string StreetTypeKey(std::string_view key);

// Whether a type-word key has a street type in front or behind; `bare` (when given)
// receives the key without it ("PL MAJOR" gives MAJOR), `type` the type's form (PL).
bool HasTypeWord(std::string_view typeKey, std::string* bare, std::string* type = nullptr);

// Every spelling of the street type a word is ("BD" gives BLVD, BOULEVARD, BD, BVD),
// the form they are compared in first; none for a word that is no type word.
std::vector<std::string_view> TypeWordSpellings(std::string_view word);
// The form a type word is compared in ("AVENUE" and "AVE" give AV); empty for a word
// that is no type word.
std::string TypeWordForm(std::string_view word);

// The key of the street a name spells: its type-word key with blanks and dashes left
// out, so that names differing only in those and in a type word joined to the name or
// apart from it ("EDMUND-HOFBAUER-STRASSE", "EDMUND HOFBAUERSTR") read alike.
std::string SameStreetKey(std::string_view key);
// The same of a key already in its type-word form (StreetTypeKey).
std::string SameStreetOfTypeKey(std::string_view typeKey);

}  // namespace formats::street_words
