// Street-type words, and the key two spellings of one street share. The destination
// search matches typed names by it, the geocoder finds a stored name by it, and the
// data disc builder puts an address on its road by it, so that a street written
// "Edmund-Hofbauer-Straße" on its houses and "Edmund-Hofbauerstraße" on its sign is
// one street everywhere. Keys are upper-case name text (or the search's key form).
// Also how a house number as written reads, one reading for the house-number screen
// and the geocoder.
#pragma once

#include <cstddef>
#include <cstdint>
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

// A house number as written: nothing that reads as one, a number, or a text that
// cannot be read as one and is refused.
struct HouseNumberReading {
    enum Kind { kNone, kNumber, kRefused };
    Kind kind = kNone;
    int32_t number = -1;
};

// The first number of the text: its digits, of any script ("٢٥٠" and "２５０" are
// 250), blanks between them passed over ("1 2" is 12), up to the first other
// character ("17a" and "17 a" are 17, the range "4-6" and "4 - 6" are 4). Refused: a
// dash, minus or plus-minus sign before the digits (a house is never negative), a
// sign of a number that is no decimal digit anywhere ("25½", "²", the Han "二百五十";
// '?' stands for one in address text), a number past 31 bits. No digit at all: kNone.
HouseNumberReading ReadHouseNumber(std::u32string_view text);
// The same of single-byte name text.
HouseNumberReading ReadHouseNumber(std::string_view nameText);

// An address part (UTF-8) as name text (formats/names.h, ToNameText), with the
// digits of every script written as ASCII digits and a minus sign as '-'; a sign of
// a number that is no decimal digit ("½", "²", "Ⅻ") is written '?', which no name
// holds and ReadHouseNumber refuses, so that a number is refused rather than read
// without it.
std::string ToAddressText(std::string_view utf8, size_t maxLength);

// The text (UTF-8) with the digits of every script written as ASCII digits and a dash
// or minus sign beyond Latin-1 as '-', the rest as it is, so that a number shows in
// single-byte text ("Hauptstraße １６" reads "Hauptstraße 16", not "Hauptstraße ??").
std::string WithDigitsReadable(std::string_view utf8);

}  // namespace formats::street_words
