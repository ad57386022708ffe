/*
 * A keyboard entry screen that loads a StreetList and lets typed text narrow it. FillList chooses
 * the source: the cross streets of m_first in second-street mode, the streets of m_city when one
 * is given, and otherwise the whole region, whose load can end the screen with
 * kStreetListNoMemory. Only kStreet mode installs the matcher used for typed keys. OK on typed
 * text with no row sets m_notFound, which changes the title until the text changes. The typed
 * street type is stored when OK is pressed, so the opener can read it after the screen closes.
 */
#include "pathlume/search/street_entry_dlg.h"

#include "pathlume/mapdb/map_database.h"
#include "pathlume/search/destination_chains.h"
#include "platform/kernel/text.h"

CStreetEntryDlg::CStreetEntryDlg(CWnd* parent, const CitySelection* city, const StreetRecord* first,
                                 Mode mode, uint8_t region)
    : KeyboardEntryDlg(parent, KeyboardSetup{}),
      m_first(first),
      m_city(city),
      m_mode(mode),
      m_region(region) {}

void CStreetEntryDlg::FillList() {
    if (CWnd* main = AfxGetMainWnd())
        main->SetForegroundWindow();
    // The rows added below are the pointers kept by m_streets.
    m_list->ownsItems = 0;
    if (m_mode == kSecondStreet) {
        // In second-street mode without a first street nothing is loaded.
        if (m_first) {
            m_streets.LoadCrossStreets(g_mapDatabase, m_region, m_first->nameOffset,
                                       m_city ? static_cast<int32_t>(m_city->fileOffset) : -1);
        }
    } else if (m_city) {
        m_streets.LoadCity(m_region, *m_city);
    } else if (m_streets.LoadRegion(m_region) == StreetList::Outcome::kOutOfMemory) {
        // m_loaded is set even on failure, so the opener can see that loading finished.
        m_loaded = true;
        EndDialog(kStreetListNoMemory);
        return;
    }
    for (const char* row : m_streets.Rows())
        m_list->AddItem(row, 0);
    if (m_mode == kStreet) {
        // The matcher gets the same rows, so the index passed to keyMatch is also the matcher's
        // row index.
        m_matcher.SetRows(m_streets.Rows());
        m_list->keyMatch = [this](int index, const std::string& rowKey, const std::string& typed) {
            return m_matcher.Matches(static_cast<size_t>(index), rowKey, typed);
        };
    }
    m_loaded = true;
}

UINT CStreetEntryDlg::TitleId() const {
    if (m_notFound)
        return m_mode == kSecondStreet ? StreetList::kNoIntersectionFound
                                       : StreetList::kNoStreetsFound;
    return m_mode == kSecondStreet ? 6158 : 6159;
}

void CStreetEntryDlg::OnTextChanged() {
    KeyboardEntryDlg::OnTextChanged();
    // The title is repainted only when the flag actually flips.
    if (m_notFound) {
        m_notFound = false;
        Invalidate(FALSE);
    }
}

void CStreetEntryDlg::OnOK() {
    const char* row = SelectedRow();
    if (!row) {
        // A typed name without a row: the driver is told, not left guessing.
        if (!FieldText().empty() && !m_notFound) {
            m_notFound = true;
            Invalidate(FALSE);
        }
        return;
    }
    // A message row names no street: OK on it goes back. The typed text goes with the
    // field as the screen closes: the type it asks for is kept now.
    const bool message = m_streets.IsMessageRow(row);
    // The type is worked out from the search keys of the typed field and of the chosen row.
    m_typedType = message ? std::string()
                          : ::TypedStreetType(SearchKeyOf(platform::WideToAnsi(FieldText())),
                                              SearchKeyOf(row));
    EndDialog(message ? IDCANCEL : IDOK);
}

int CStreetEntryDlg::GetSelectedName(StreetRecord* out) const {
    // out must not be null.
    return m_streets.GetSelectedName(SelectedRow(), *out);
}

int CStreetEntryDlg::GetSelectedStreet(const CitySelection* city, StreetRecord* out,
                                       bool nameOnly) const {
    return ::GetSelectedStreet(SelectedRow(), city, m_region, nameOnly, *out);
}

std::string CStreetEntryDlg::TypedStreetType() const {
    return m_typedType;
}
