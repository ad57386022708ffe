/*
 * A modal list screen that shows the given POI records, one row per record, with the phone number
 * on a second line when the record has one. OnInitDialog lays out the buttons, creates the list,
 * fills it and selects the first row. Fav and Origin close through OnChoice, which passes their
 * command id to End as the dialog result. End copies the list selection into m_chosen before
 * closing, so the opener can read which row was chosen after DoModal returns. Nav goes to OnOK and
 * the arrow keys go to OnNext and OnPrev.
 */
#include "pathlume/search/poi_here_list_dlg.h"

#include "pathlume/foundation/registry_helpers.h"
#include "pathlume/foundation/screen_draw.h"
#include "pathlume/foundation/screen_fit.h"

namespace {

constexpr UINT kTitle = 6068;
constexpr int kNav = 540;
constexpr int kFav = 501;
constexpr int kOrigin = 539;
constexpr int kBlank = 620;
constexpr int kDown = 536;
constexpr int kUp = 537;

}  // namespace

// Fav and Origin each use a one-id range so that OnChoice receives the command id, which becomes
// the dialog result.
BEGIN_MESSAGE_MAP(CPoiHereListDlg, CListScreenDlg)
ON_WM_PAINT()
ON_COMMAND(kNav, OnOK)
ON_COMMAND_RANGE(kFav, kFav, OnChoice)
ON_COMMAND_RANGE(kOrigin, kOrigin, OnChoice)
ON_COMMAND(kDown, OnNext)
ON_COMMAND(kUp, OnPrev)
END_MESSAGE_MAP()

CPoiHereListDlg::CPoiHereListDlg(CWnd* parent, const std::vector<PoiRecord>& records)
    : CListScreenDlg(kAddressListTemplate, parent, true), m_records(records) {}

void CPoiHereListDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, kNav, m_nav);
    DDX_Control(dx, kFav, m_fav);
    DDX_Control(dx, kOrigin, m_origin);
    DDX_Control(dx, kBlank, m_blank);
    DDX_Control(dx, IDCANCEL, m_close);
    DDX_Control(dx, kDown, m_down);
    DDX_Control(dx, kUp, m_up);
}

BOOL CPoiHereListDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    StartWithNavFavOrigin(m_nav, m_fav, m_origin, m_close);
    SetUpImageButton(m_down, 123, &m_buttonFont, RGB(255, 255, 255));
    SetUpImageButton(m_up, 122, &m_buttonFont, RGB(255, 255, 255));
    // Decided: the template's blank key (620) stays hidden, because it does nothing.
    m_up.ShowWindow(SW_SHOW);
    m_down.ShowWindow(SW_SHOW);
    LayoutButtonRows(*this, {&m_nav, &m_fav, &m_origin, &m_up, &m_down, &m_close}, ScaleY(244));
    CreateList();
    m_list->ownsItems = 1;
    for (const PoiRecord& record : m_records) {
        std::string text = record.name;
        // A record with an empty phone gets a one-line row holding only its name.
        if (!record.phone.empty())
            text += "\n" + record.phone;
        m_list->AddItem(text.c_str(), 0);
    }
    m_list->SetSelection(0, TRUE, FALSE);
    m_list->ShowWindow(SW_SHOW);
    m_list->SetFocus();
    SetWindowText(kProductName);
    FitScreenToForm(*this);
    // FALSE keeps the focus on the list set just above; TRUE would let the dialog move it to its
    // first control.
    return FALSE;
}

void CPoiHereListDlg::End(int result) {
    // The selection is read before EndDialog; with no list the chosen row is 0.
    m_chosen = m_list ? m_list->selection : 0;
    EndDialog(result);
}

void CPoiHereListDlg::OnChoice(UINT id) {
    End(static_cast<int>(id));
}

void CPoiHereListDlg::OnPaint() {
    CPaintDC dc(this);
    PaintScreenBackground(dc, 0, RGB(255, 255, 255));
    dc.SetBkMode(TRANSPARENT);
    DrawTitleBar(dc, m_hWnd, ScreenText(kTitle).c_str());
}
