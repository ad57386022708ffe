/*
 * Turns a contact's three address records into what the destination flow needs. It gives each
 * record a kind, joins the usable records into one text for the address screen, and maps a row of
 * that text back to its record. It also shapes text the way the map stores names. The joining and
 * the row choice work as a pair, since each row begins with a label the joining writes.
 */
#include "pathlume/search/contact_addresses.h"

#include <cctype>

#include "formats/street_words.h"
#include "platform/kernel/text.h"

namespace {

constexpr size_t kMapNameLength = 79;
constexpr const char16_t* kLabels[kContactAddressCount] = {u"Home\n", u"Work\n", u"Other\n"};

// Only the row's side is case-blind, so the word must be upper case. A row shorter than the word
// fails on its terminating zero, which never equals a letter.
bool BeginsWith(const char* row, const char* word) {
    for (; *word; ++word, ++row) {
        if (std::toupper(static_cast<unsigned char>(*row)) != *word)
            return false;
    }
    return true;
}

}  // namespace

int32_t ContactAddressKind(const ContactAddress& address, int index) {
    // Index 0 (home) gets 1, index 1 (work) gets 0 and index 2 (other) gets 2; an index outside 0
    // to 2 is always unusable.
    static constexpr int32_t kKinds[kContactAddressCount] = {1, 0, 2};
    const bool usable =
        !address.street.empty() && (!address.city.empty() || !address.postalCode.empty());
    return usable && index >= 0 && index < kContactAddressCount ? kKinds[index] : kUnusableAddress;
}

std::string JoinContactAddresses(const ContactAddresses& addresses) {
    std::u16string joined;
    for (int i = 0; i < kContactAddressCount; ++i) {
        const ContactAddress& a = addresses[i];
        if (a.kind == kUnusableAddress)
            continue;
        // For example, "Home\n1 Main St\nSpringfield, IL  62701|". The country is not part of the
        // text.
        joined +=
            kLabels[i] + a.street + u"\n" + a.city + u", " + a.state + u"  " + a.postalCode + u"|";
    }
    // The single-byte code page has no sign for the digits of other scripts ("１６"
    // showed as "??"): they are shown as the digits they are.
    std::string text = platform::WideToAnsi(platform::Utf8ToWide(
        formats::street_words::WithDigitsReadable(platform::WideToUtf8(joined))));
    // Cut to 1023 bytes, so a buffer of kContactLinesSize bytes holds the text with its
    // terminator.
    if (text.size() >= kContactLinesSize)
        text.resize(kContactLinesSize - 1);
    return text;
}

int ChooseContactRecord(const char* row) {
    if (!row)
        return kContactOther;
    if (BeginsWith(row, "HOME"))
        return kContactHome;
    if (BeginsWith(row, "WORK"))
        return kContactWork;
    return kContactOther;
}

std::string ToMapNameText(const std::u16string& text) {
    return formats::street_words::ToAddressText(platform::WideToUtf8(text), kMapNameLength);
}
