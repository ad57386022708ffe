#include "pathlume/search/street_match.h"

#include "formats/street_words.h"

#include "pathlume/foundation/name_text.h"

namespace sw = formats::street_words;

std::string StreetTypeKey(std::string_view searchKey) {
    return sw::StreetTypeKey(searchKey);
}

std::string WithoutStreetType(std::string_view typeKey) {
    std::string bare;
    return sw::HasTypeWord(typeKey, &bare) ? bare : std::string(typeKey);
}

std::string TypedStreetType(std::string_view typedKey, std::string_view rowKey) {
    const std::string row = StreetTypeKey(rowKey);
    std::string bare;
    std::string type;
    if (sw::HasTypeWord(row, nullptr) || !sw::HasTypeWord(StreetTypeKey(typedKey), &bare, &type) ||
        row != bare)
        return {};
    return type;
}

void StreetMatcher::SetRows(const std::vector<const char*>& rows) {
    rows_.clear();
    rows_.reserve(rows.size());
    for (const char* row : rows) {
        Row made;
        made.key = StreetTypeKey(SearchKeyOf(row));
        made.typed = sw::HasTypeWord(made.key, nullptr);
        made.same = sw::SameStreetOfTypeKey(made.key);
        rows_.push_back(std::move(made));
    }
    typed_.clear();
}

bool StreetMatcher::Matches(size_t row, const std::string& rowKey, const std::string& typedKey) {
    if (rowKey.find(typedKey) != std::string::npos)
        return true;
    if (row >= rows_.size())
        return false;
    if (typedKey != typed_) {
        typed_ = typedKey;
        typedTypeKey_ = StreetTypeKey(typedKey);
        typedBare_.clear();
        sw::HasTypeWord(typedTypeKey_, &typedBare_);
        typedSame_ = sw::SameStreetOfTypeKey(typedTypeKey_);
    }
    const Row& candidate = rows_[row];
    if (candidate.key.find(typedTypeKey_) != std::string::npos)
        return true;
    // Blanks and dashes aside, with the type word joined or apart ("EDMUND-HOFBAUER-
    // STRASSE" finds EDMUND-HOFBAUERSTRASSE).
    if (!typedSame_.empty() && candidate.same.find(typedSame_) != std::string::npos)
        return true;
    // The name without its type matches a row that keeps its type apart (MAIN for MAIN
    // ST) when the row is that name: a row with more words (WIENER BRUCKE for WIENER
    // STR) is another road, and one with a word in front that the table does not know
    // ("QUAI ALBERT 1ER" for RUE ALBERT 1ER) has a type of its own.
    return !candidate.typed && !typedBare_.empty() && candidate.key == typedBare_;
}
