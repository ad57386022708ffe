/*
 * A list screen that shows a contact's address lines and geocodes the one chosen. The lines arrive
 * as one '|'-separated string, and each non-empty piece becomes a row. Nav, Fav and Origin each
 * call Geocode with their own flags and then close, Origin with kOrigin as the result. Geocode
 * maps the selected row to a contact record through ChooseContactRecord, builds the map texts with
 * TextsFor and passes them to GeocodeAddress. The up and down keys move the list selection.
 */
#include "pathlume/search/select_address_dlg.h"

#include "pathlume/foundation/app_services.h"
#include "pathlume/foundation/registry_helpers.h"
#include "pathlume/foundation/screen_fit.h"
#include "pathlume/mapdb/geocoder.h"

namespace {

constexpr int kUp = 537;
constexpr int kDown = 536;
constexpr int kNav = 540;
constexpr int kFav = 501;
constexpr int kOrigin = 539;
constexpr int kSpare = 620;
constexpr UINT kTitle = 6115;

}  // namespace

BEGIN_MESSAGE_MAP(CSelectAddressDlg, CListScreenDlg)
ON_WM_PAINT()
ON_WM_KEYUP()
ON_COMMAND(kUp, OnUp)
ON_COMMAND(kDown, OnDown)
ON_COMMAND(kNav, OnNav)
ON_COMMAND(kFav, OnFav)
ON_COMMAND(kOrigin, OnOrigin)
END_MESSAGE_MAP()

CSelectAddressDlg::CSelectAddressDlg(CWnd* parent, const std::string& lines,
                                     const ContactAddresses& addresses, const std::u16string& name,
                                     const std::string& regionLabel)
    : CListScreenDlg(kAddressListTemplate, parent, false),
      m_lines(lines),
      m_addresses(addresses),
      m_name(name),
      m_regionLabel(regionLabel) {}

void CSelectAddressDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, kUp, m_up);
    DDX_Control(dx, kDown, m_down);
    DDX_Control(dx, kNav, m_nav);
    DDX_Control(dx, kFav, m_fav);
    DDX_Control(dx, kOrigin, m_origin);
    DDX_Control(dx, kSpare, m_spare);
    DDX_Control(dx, IDCANCEL, m_close);
}

BOOL CSelectAddressDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    StartWithNavFavOrigin(m_nav, m_fav, m_origin, m_close);
    SetUpImageButton(m_spare, 248, &m_buttonFont, RGB(255, 255, 255));
    SetUpImageButton(m_up, 122, &m_buttonFont, RGB(255, 255, 255));
    SetUpImageButton(m_down, 123, &m_buttonFont, RGB(255, 255, 255));
    // The arrows move the list; the template's spare button stays hidden.
    m_up.ShowWindow(SW_SHOW);
    m_down.ShowWindow(SW_SHOW);
    LayoutButtonRows(*this, {&m_nav, &m_fav, &m_origin, &m_up, &m_down, &m_close}, ScaleY(244));
    CreateList();
    // Two neighbouring separators make no empty row.
    size_t start = 0;
    while (start < m_lines.size()) {
        // find gives npos when no separator is left, and min turns that into the end of the
        // string: "A||B" gives the rows "A" and "B", and a trailing '|' adds nothing.
        const size_t end = std::min(m_lines.find('|', start), m_lines.size());
        if (end > start)
            m_list->AddItem(m_lines.substr(start, end - start).c_str(), 0);
        start = end + 1;
    }
    m_list->SetSelection(0, TRUE, FALSE);
    m_list->ShowWindow(SW_SHOW);
    // The list has the focus: a focused image button would swallow Enter.
    m_list->SetFocus();
    SetWindowText(kProductName);
    FitScreenToForm(*this);
    return FALSE;
}

CSelectAddressDlg::GeocoderTexts CSelectAddressDlg::TextsFor(int record) const {
    // The record index comes from ChooseContactRecord and is used here without a range check.
    const ContactAddress& a = m_addresses[record];
    GeocoderTexts texts;
    texts.street = ToMapNameText(a.street);
    texts.city = ToMapNameText(a.city);
    texts.state = ToMapNameText(a.state);
    if (texts.state.empty())
        texts.state = g_currentRegionText[0] ? std::string(g_currentRegionText) : m_regionLabel;
    texts.country = ToMapNameText(a.country);
    // An empty caption is passed to GeocodeAddress as null.
    texts.caption = platform::WideToAnsi(m_name);
    return texts;
}

void CSelectAddressDlg::Geocode(BOOL setOrigin, BOOL favouritesOnly) {
    const char* row = m_list ? static_cast<const char*>(m_list->GetSelectedItem()) : nullptr;
    const GeocoderTexts texts = TextsFor(ChooseContactRecord(row));
    // Without a street nothing is geocoded, but the calling handler still closes the screen.
    if (texts.street.empty())
        return;
    if (texts.city.empty()) {
        // A postal code alone names no place the maps know: say so rather than close
        // without a word.
        ShowMapMessage(kMsgCityNotFound);
        return;
    }
    GeocodeAddress(texts.street.c_str(), texts.city.c_str(), texts.state.c_str(),
                   texts.country.c_str(), texts.caption.empty() ? nullptr : texts.caption.c_str(),
                   0, setOrigin, FALSE, favouritesOnly);
}

void CSelectAddressDlg::OnPaint() {
    CPaintDC dc(this);
    PaintScreenBackgroundAndTitle(dc, *this, kTitle);
}

void CSelectAddressDlg::OnKeyUp(UINT key, UINT, UINT) {
    // Key-ups for Up, Down and Return are consumed here; every other key-up goes to the default
    // handling.
    if (key != VK_UP && key != VK_DOWN && key != VK_RETURN)
        Default();
}

void CSelectAddressDlg::OnUp() {
    SelectPrev();
}

void CSelectAddressDlg::OnDown() {
    SelectNext();
}

void CSelectAddressDlg::OnNav() {
    Geocode(FALSE, FALSE);
    // The screen closes whatever Geocode did, including when it returned without geocoding.
    EndDialog(IDOK);
}

void CSelectAddressDlg::OnFav() {
    Geocode(FALSE, TRUE);
    EndDialog(IDOK);
}

void CSelectAddressDlg::OnOrigin() {
    Geocode(TRUE, FALSE);
    EndDialog(kOrigin);
}
