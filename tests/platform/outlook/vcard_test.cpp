// The vCard reader: versions, folding, groups, escapes, encodings, names and the
// three kinds of address, and broken or cut-off cards.
#include "platform/outlook/vcard.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/kernel/text.h"

namespace {

using platform::outlook::AddressKind;
using platform::outlook::Card;
using platform::outlook::ReadVCards;

// Turns the reader's UTF-16 fields into UTF-8 so they can be compared with the narrow literals in
// the cases.
std::string Utf8(const std::u16string& text) {
    return platform::WideToUtf8(text);
}

// One name case: a label for the failure trace, the raw card text given to the reader, and the
// name expected back.
struct NameCase {
    const char* what;
    std::string text;
    const char* name;  // UTF-8
};

TEST(VCardTest, TheNameIsFnElseGivenAndFamilyElseOrganisation) {
    // The cases follow the fallback order in the test's name. FN wins over N; N gives the given
    // name, a space, then the family name; a family name alone stands by itself; ORG's first
    // component is used when there is no name at all. The remaining cases check reading details: a
    // tab-led fold, a group prefix with lower-case keywords, backslash escapes, quoted-printable
    // with and without ENCODING= and across a soft break, single-byte charsets, and a leading
    // byte-order mark.
    const NameCase cases[] = {
        {"3.0 FN",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Escud\xC3\xA9;Anna;;;\r\nFN:Anna E.\r\nEND:VCARD\r\n",
         "Anna E."},
        {"N only",
         "BEGIN:VCARD\nVERSION:4.0\nN:Garc\xC3\xAD"
         "a;Jos\xC3\xA9;;;\nEND:VCARD\n",
         "Jos\xC3\xA9 Garc\xC3\xAD"
         "a"},
        {"family only", "BEGIN:VCARD\nN:Pujol;;;;\nEND:VCARD\n", "Pujol"},
        {"ORG", "BEGIN:VCARD\nVERSION:3.0\nORG:Forn Central;Vendes\nEND:VCARD\n", "Forn Central"},
        {"folded FN with a tab", "BEGIN:VCARD\r\nFN:Maria\r\n\t del Mar\r\nEND:VCARD\r\n",
         "Maria del Mar"},
        {"group and lower case", "begin:vcard\nitem1.fn:Pere\nend:vcard\n", "Pere"},
        {"escapes", "BEGIN:VCARD\nFN:A\\, B\\; C\\\\D\nEND:VCARD\n", "A, B; C\\D"},
        {"2.1 quoted-printable",
         "BEGIN:VCARD\nVERSION:2.1\nFN;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:Jos=C3=\n=A9\nEND:"
         "VCARD\n",
         "Jos\xC3\xA9"},
        {"2.1 bare QP, Latin-1",
         "BEGIN:VCARD\nVERSION:2.1\nFN;QUOTED-PRINTABLE;CHARSET=ISO-8859-1:Jos=E9\nEND:VCARD\n",
         "Jos\xC3\xA9"},
        {"windows-1252", "BEGIN:VCARD\nFN;CHARSET=windows-1252:Jos\xE9 \x80\nEND:VCARD\n",
         "Jos\xC3\xA9 \xE2\x82\xAC"},
        {"byte-order mark",
         "\xEF\xBB\xBF"
         "BEGIN:VCARD\nFN:Bom\nEND:VCARD\n",
         "Bom"},
    };
    // All cases share one loop, so SCOPED_TRACE labels each failure with its case.
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Card> cards = ReadVCards(c.text);
        // ASSERT ends this case before cards[0] is indexed when the reader returns no card, or
        // more than one.
        ASSERT_EQ(cards.size(), 1u);
        EXPECT_EQ(Utf8(cards[0].name), c.name);
    }
}

TEST(VCardTest, AddressesByKindTheFirstOfEachCounting) {
    // The card has two home-typed ADRs, one work, one untyped and one postal. The test expects
    // only the first home to be kept: the grouped item2 line, whose type is in lower case. It also
    // expects the untyped ADR to become the other address ahead of the later postal one. The
    // fields follow the vCard order: box, extended, street, locality, region, postal code,
    // country.
    const std::string text =
        "BEGIN:VCARD\r\n"
        "VERSION:3.0\r\n"
        "FN:Anna\r\n"
        "ADR;TYPE=WORK,PREF:;;Carrer Francesc Escud\xC3\xA9 4;Sant Juli\xC3\xA0 de "
        "L\xC3\xB2ria;;AD600;"
        "Andorra\r\n"
        "item2.ADR;type=HOME:;;Av. Meritxell\\, 12;Andorra la Vella;Andorra la Vella;AD500;\r\n"
        "ADR;TYPE=home:;;Second home;Canillo;;;\r\n"
        "ADR:;;Unlabelled 1\\nfloor 2;Encamp;;;\r\n"
        "ADR;TYPE=postal:;;Later other;Ordino;;;\r\n"
        "END:VCARD\r\n";
    const std::vector<Card> cards = ReadVCards(text);
    ASSERT_EQ(cards.size(), 1u);
    // addresses is indexed by the AddressKind value cast to int.
    const auto& home = cards[0].addresses[static_cast<int>(AddressKind::kHome)];
    const auto& work = cards[0].addresses[static_cast<int>(AddressKind::kWork)];
    const auto& other = cards[0].addresses[static_cast<int>(AddressKind::kOther)];
    EXPECT_TRUE(home.present);
    EXPECT_EQ(Utf8(home.street), "Av. Meritxell, 12");
    EXPECT_EQ(Utf8(home.city), "Andorra la Vella");
    EXPECT_EQ(Utf8(home.state), "Andorra la Vella");
    EXPECT_EQ(Utf8(home.postalCode), "AD500");
    EXPECT_EQ(Utf8(work.street), "Carrer Francesc Escud\xC3\xA9 4");
    EXPECT_EQ(Utf8(work.city), "Sant Juli\xC3\xA0 de L\xC3\xB2ria");
    EXPECT_EQ(Utf8(work.country), "Andorra");
    // The escaped newline inside the street is expected to come back as a comma and a space.
    EXPECT_EQ(Utf8(other.street), "Unlabelled 1, floor 2");
    EXPECT_EQ(Utf8(other.city), "Encamp");
}

TEST(VCardTest, TwoPointOneBareTypesAndFourPointZeroQuotedParameters) {
    // The 2.1 card uses a bare HOME parameter and N with only two components. The 4.0 card quotes
    // its TYPE list, and its LABEL holds a colon and a semicolon inside quotes, which must neither
    // end the property name nor split the value.
    const std::string text =
        "BEGIN:VCARD\nVERSION:2.1\nN:Roig;Joan\nADR;HOME;ENCODING=QUOTED-PRINTABLE:;;Pla=C3=A7a 1;"
        "Encamp;;;\nEND:VCARD\n"
        "BEGIN:VCARD\nVERSION:4.0\nFN:Marta\nADR;TYPE=\"work,voice\";LABEL=\"Carrer 2:B; "
        "Ordino\":;;"
        "Carrer 2;Ordino;;AD300;\nEND:VCARD\n";
    const std::vector<Card> cards = ReadVCards(text);
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(Utf8(cards[0].name), "Joan Roig");
    EXPECT_EQ(Utf8(cards[0].addresses[0].street),
              "Pla\xC3\xA7"
              "a 1");
    EXPECT_TRUE(cards[1].addresses[static_cast<int>(AddressKind::kWork)].present);
    EXPECT_EQ(Utf8(cards[1].addresses[static_cast<int>(AddressKind::kWork)].city), "Ordino");
    // The work-only card must leave the home slot unset, so the other kinds are not filled from
    // it.
    EXPECT_FALSE(cards[1].addresses[static_cast<int>(AddressKind::kHome)].present);
}

TEST(VCardTest, BrokenCardsAreSkippedAndACardCutOffAtTheEndKeepsWhatItHas) {
    // A stray FN before any BEGIN is ignored. The card with a colonless line is dropped whole. The
    // card that never ends is dropped when the next BEGIN starts. The last card, cut off without
    // END, keeps its name and the partial city, which makes three cards.
    const std::string text =
        "FN:outside any card\n"
        "BEGIN:VCARD\nFN:First\nEND:VCARD\n"
        "BEGIN:VCARD\nFN:Broken\nthis line has no colon\nEND:VCARD\n"
        "BEGIN:VCARD\nFN:Never ended\n"
        "BEGIN:VCARD\nFN:Third\nEND:VCARD\n"
        "BEGIN:VCARD\nFN:Cut off\nADR;TYPE=home:;;Carrer 5;Ordi";
    const std::vector<Card> cards = ReadVCards(text);
    ASSERT_EQ(cards.size(), 3u);
    EXPECT_EQ(Utf8(cards[0].name), "First");
    EXPECT_EQ(Utf8(cards[1].name), "Third");
    EXPECT_EQ(Utf8(cards[2].name), "Cut off");
    EXPECT_EQ(Utf8(cards[2].addresses[0].city), "Ordi");
    // Empty input and bytes with no BEGIN both give no cards.
    EXPECT_TRUE(ReadVCards("").empty());
    EXPECT_TRUE(ReadVCards("\x01\x02garbage\xFF").empty());
}

// Each folded line costs only what it adds: a long line without a colon followed by
// many folds once held the contacts screen for minutes.
TEST(VCardTest, FoldingIsReadInTimeLinearInTheFile) {
    // A 200000-character colonless line, then 400000 folds of a single space each. Re-scanning the
    // joined line on each fold would cost work quadratic in this. The card holding that line is
    // dropped as broken, so only the After card is expected.
    std::string text = "BEGIN:VCARD\r\nFN:Before\r\n" + std::string(200000, 'x') + "\r\n";
    // Reserves room for 400000 three-byte folds plus the closing cards so that the appends don't
    // reallocate again and again.
    text.reserve(text.size() + 400000 * 3 + 64);
    for (int i = 0; i < 400000; ++i)
        text += " \r\n";
    text += "END:VCARD\r\nBEGIN:VCARD\r\nFN:After\r\nEND:VCARD\r\n";
    const std::vector<Card> cards = ReadVCards(text);
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(Utf8(cards[0].name), "After");

    // An encoding named across a fold still marks the soft breaks after it.
    const std::vector<Card> folded = ReadVCards(
        "BEGIN:VCARD\nFN;ENCODING=QUOTED-PRI\n NTABLE;CHARSET=UTF-8:Jos=C3=\n=A9\nEND:VCARD\n");
    ASSERT_EQ(folded.size(), 1u);
    EXPECT_EQ(Utf8(folded[0].name), "Jos\xC3\xA9");
}

}  // namespace
