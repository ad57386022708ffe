/*
 * A list screen of the address rows for one query. Its Nav, Fav and Origin buttons hand the
 * selected row to the address-list actions. The rows are built once when the screen opens, and the
 * list shows them in the same order, so the list's selection indexes m_rows directly. Nav closes
 * the screen only when a route was requested, Origin always closes it, and Fav leaves it open.
 */
#include "pathlume/search/address_list_dlg.h"

#include "pathlume/foundation/app_services.h"
#include "pathlume/foundation/registry_helpers.h"
#include "pathlume/foundation/screen_draw.h"
#include "pathlume/foundation/screen_fit.h"

namespace {

// Button command ids. kNavigated is the result after a route, and also when nothing was found.
constexpr int kNav = 540;
constexpr int kFav = 501;
constexpr int kOrigin = 539;
constexpr int kNavigated = 2;

}  // namespace

BEGIN_MESSAGE_MAP(CAddressListDlg, CListScreenDlg)
ON_WM_PAINT()
ON_COMMAND(kNav, OnNav)
ON_COMMAND(kFav, OnFav)
ON_COMMAND(kOrigin, OnOrigin)
END_MESSAGE_MAP()

CAddressListDlg::CAddressListDlg(CWnd* parent, const AddressListQuery& query,
                                 CMapDatabase& database, IMainView* view)
    : CListScreenDlg(kAddressListTemplate, parent, true),
      m_query(query),
      m_database(database),
      m_view(view) {}

void CAddressListDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, kNav, m_nav);
    DDX_Control(dx, IDCANCEL, m_close);
    DDX_Control(dx, kFav, m_fav);
    DDX_Control(dx, kOrigin, m_origin);
}

BOOL CAddressListDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    StartWithNavFavOrigin(m_nav, m_fav, m_origin, m_close);
    LayoutButtonRows(*this, {&m_nav, &m_fav, &m_origin, &m_close}, ScaleY(244));
    CreateList();
    {
        CWaitCursor wait;
        // The wait cursor is shown only while the rows are built.
        m_rows = BuildAddressRows(m_database, m_query);
    }
    for (const AddressRow& row : m_rows)
        m_list->AddItem(row.text.c_str(), 0);
    // The first row starts selected, so a button pressed at once acts on it.
    m_list->SetSelection(0, FALSE, FALSE);
    m_list->ShowWindow(SW_SHOW);
    // The list has the focus: a focused image button would swallow Enter.
    m_list->SetFocus();
    SetWindowText(kProductName);
    if (m_rows.empty()) {
        // Said, then closed before the screen is shown.
        ShowWarningBox(
            this, m_query.IsIntersection() ? kMsgIntersectionNotFound : kMsgHouseNumberNotFound,
            u"");
        // Ends with the same result as a route, before the screen appears.
        EndDialog(kNavigated);
    }
    FitScreenToForm(*this);
    // FALSE because the focus was already given to the list.
    return FALSE;
}

const AddressRow* CAddressListDlg::SelectedRow() const {
    // Null when there is no list or the selection lies outside the rows, such as -1 for none.
    const int row = m_list ? m_list->selection : -1;
    return row >= 0 && static_cast<size_t>(row) < m_rows.size() ? &m_rows[static_cast<size_t>(row)]
                                                                : nullptr;
}

void CAddressListDlg::OnPaint() {
    CPaintDC dc(this);
    PaintScreenBackground(dc, 0, RGB(255, 255, 255));
    dc.SetBkMode(TRANSPARENT);
    DrawTitleBar(dc, m_hWnd, u"Select Address");
}

void CAddressListDlg::OnNav() {
    const AddressRow* row = SelectedRow();
    if (!row)
        return;
    // Without a start or a road to route to the driver was told why, and stays here.
    if (NavigateToAddress(m_database, *row, m_query, m_view))
        EndDialog(kNavigated);
}

void CAddressListDlg::OnFav() {
    if (const AddressRow* row = SelectedRow())
        AddAddressToFavorites(m_database, *row, m_query, m_view);
}

void CAddressListDlg::OnOrigin() {
    const AddressRow* row = SelectedRow();
    if (!row)
        return;
    MakeAddressTheOrigin(m_database, *row, m_query, m_view);
    // Closes the screen even when the row could not be located.
    EndDialog(kOrigin);
}
