/*
 * Runs the keyboard screen on which a favourite destination is named. RunFavoriteNameScreen offers
 * a starting name taken from the destination record, runs CFavoriteNameDlg modally, and converts
 * the accepted wide name back to single-byte text. The dialog puts the name into its field in
 * OnInitDialog. On OK it keeps only the first line, cut to kFavoriteNameChars.
 */
#include "pathlume/search/favorite_name_dlg.h"

#include "pathlume/foundation/app_services.h"
#include "pathlume/foundation/dest_list.h"
#include "pathlume/foundation/registry_helpers.h"
#include "platform/kernel/text.h"

namespace {

// This keyboard uses the letters page with '&' and has no list, so no scroll buttons or list keys;
// its grid starts 2 units in.
KeyboardSetup NameSetup() {
    KeyboardSetup setup;
    setup.titleId = 6116;
    setup.letters = &kLettersWithAmpersand;
    setup.styles = &kNameKeyStyles;
    setup.hasList = false;
    setup.listKeys = false;
    setup.gridLeft = 2;
    return setup;
}

}  // namespace

CFavoriteNameDlg::CFavoriteNameDlg(CWnd* parent, const char* name, const char*, const char*)
    : KeyboardEntryDlg(parent, NameSetup()), m_name(name ? platform::AnsiToWide(name) : u"") {
    // The offered name is capped at 259 characters before it reaches the field.
    if (m_name.size() > 259)
        m_name.resize(259);
}

RECT CFavoriteNameDlg::FieldRect() const {
    return RECT{ScaleY(2), ScaleY(21), ScaleX(240), ScaleY(41)};
}

BOOL CFavoriteNameDlg::OnInitDialog() {
    const BOOL result = KeyboardEntryDlg::OnInitDialog();
    Field().LimitText(kFavoriteNameChars);
    if (!m_name.empty()) {
        // Selecting everything and then replacing makes the name the whole field content;
        // SetSel(-1, -1) then drops the selection.
        Field().SetSel(0, -1);
        Field().ReplaceSel(m_name.c_str());
        Field().SetSel(-1, -1);
    }
    return result;
}

void CFavoriteNameDlg::OnOK() {
    std::u16string text = FieldText();
    // Text from the first CR or LF onward is dropped and the rest is cut to 40 characters; for
    // example, "Home\r\nx" becomes "Home".
    const size_t lineEnd = text.find_first_of(u"\r\n");
    if (lineEnd != std::u16string::npos)
        text.resize(lineEnd);
    if (text.size() > static_cast<size_t>(kFavoriteNameChars))
        text.resize(kFavoriteNameChars);
    m_name = text;
    EndDialog(IDOK);
}

std::string FavoriteNameToEdit(const DestRecord& record) {
    if (record.line3)
        return record.line3;
    // A line1 that starts with the byte 0x01 has that byte skipped. A null line1 gives an empty
    // name.
    const char* line1 = record.line1 && record.line1[0] == 0x01 ? record.line1 + 1 : record.line1;
    return line1 ? line1 : "";
}

int RunFavoriteNameScreen(CWnd* parent, const DestRecord& record, std::string* name) {
    const std::string offered = FavoriteNameToEdit(record);
    CFavoriteNameDlg screen(parent, offered.c_str(), record.line1, record.line2);
    const INT_PTR result = screen.DoModal();
    if (result == IDOK) {
        *name = platform::WideToAnsi(screen.m_name);
        return IDOK;
    }
    // When the screen did not end with OK, a set Home flag yields kNameScreenHome; otherwise the
    // result is IDCANCEL.
    return g_homeKeyPressed.load() != 0 ? kNameScreenHome : IDCANCEL;
}
