/*
 * Runs the page that installs a map of a circle around one city. The user picks a state from
 * StateRows, a city from that state's list file, and a radius of 25 to 150 miles on a trackbar.
 * Each change recomputes, through CityCellRectangle, the overview and detailed grid cells the
 * circle covers, sums the selection's size and shows it as a megabyte range. Both combo boxes
 * complete typed text against their lists and show the page's own prompt words, which
 * TakeTypedOverWords strips before matching. OK checks the choice and the target, then runs the
 * generating dialog with a CMapGenerator given the city choice.
 */
#include "mapferry/ui/city_page.h"

#include <algorithm>
#include <cmath>
#include <cwctype>

#include "formats/source_disc.h"
#include "mapferry/convert/file_services.h"
#include "mapferry/convert/map_cut.h"
#include "mapferry/convert/map_generator.h"
#include "mapferry/convert/region_names.h"
#include "mapferry/convert/size_tables.h"
#include "mapferry/ui/generating_dialog.h"
#include "mapferry/ui/map_sheet.h"
#include "mapferry/ui/messages.h"
#include "mapferry/ui/page_drawing.h"
#include "platform/kernel/text.h"
#include "platform/user/dialogs.h"

namespace mc = formats::map_container;

namespace {

constexpr const char16_t* kSelectCity = u"Please select a city";
constexpr const char16_t* kNoCityList = u"City list not available";
constexpr const char16_t* kInvalidCityName = u"Invalid City Name";
// Trackbar steps 1-6 of 25 miles each, so 25 to 150 miles.
constexpr int kRadiusSteps = 6;
constexpr int kMilesPerStep = 25;

std::u16string ComboText(const CComboBox& combo) {
    CString text;
    combo.GetWindowText(text);
    return std::u16string(static_cast<LPCWSTR>(text));
}

// A cell number of a coordinate, or nothing for a coordinate that is not finite.
bool CellNumber(double value, float origin, float cellSize, int32_t first, int32_t* cell) {
    // NaN fails every comparison, so a NaN cell size is refused as well. Truncation goes toward
    // zero: with origin 40, cell size 0.25 and first 0, 40.3 gives 1.2 and cell 1, while 39.9
    // gives -0.4 and cell 0.
    if (!std::isfinite(value) || !std::isfinite(origin) || !(cellSize > 0))
        return false;
    // Held far outside every grid before it becomes an integer.
    const double cells = std::clamp((value - origin) / cellSize, -1.0e7, 1.0e7);
    *cell = static_cast<int32_t>(std::trunc(cells)) - first;
    return true;
}

// The field's text less the page's words it showed, as TypedOverWords finds it; the
// words are forgotten either way.
void TakeTypedOverWords(CComboBox& combo, std::u16string* words) {
    // Nothing to take when the field shows no page words, only the user's own text.
    if (words->empty())
        return;
    // Moved out and cleared first, so the words are forgotten even when the text comes back
    // unchanged.
    const std::u16string shown = std::move(*words);
    words->clear();
    const std::u16string text = ComboText(combo);
    DWORD start = 0;
    DWORD end = 0;
    // CB_GETEDITSEL fills start and end; the end of the selection serves as the caret.
    combo.SendMessage(CB_GETEDITSEL, reinterpret_cast<WPARAM>(&start),
                      reinterpret_cast<LPARAM>(&end));
    const std::u16string typed = TypedOverWords(shown, text, end);
    // The field is rewritten only when words were stripped, and the caret goes after what was
    // typed.
    if (typed == text)
        return;
    combo.SetWindowText(typed.c_str());
    const auto caret = static_cast<WORD>(typed.size());
    combo.SendMessage(CB_SETEDITSEL, 0, MAKELPARAM(caret, caret));
}

}  // namespace

std::u16string TypedOverWords(const std::u16string& words, const std::u16string& text,
                              size_t caret) {
    // Example: words "Select", caret after "Sel" and "x" typed. The text is "Selxect" with caret
    // 4; its 3 letters after the caret match the words' tail, kept is 3, and the first 3 letters
    // agree, so "x" is returned. Text not ending in a tail of the words comes back whole.
    caret = std::min(caret, text.size());
    const size_t after = text.size() - caret;
    if (after > words.size() || words.compare(words.size() - after, after, text, caret) != 0)
        return text;
    // The words kept after the caret begin at `kept`; those kept before it are the
    // text's first letters, as far as they agree with the words.
    const size_t kept = words.size() - after;
    size_t start = 0;
    while (start < kept && start < caret && text[start] == words[start])
        ++start;
    return text.substr(start, caret - start);
}

std::u16string ListedText(const std::string& text) {
    // Bytes above 127 are letters of their own, not signed values widened.
    return platform::AnsiToWide(text);
}

std::u16string RadiusText(int step) {
    // Rounded half up: step 1 is "25 (40)", step 6 is "150 (241)".
    step = std::clamp(step, 1, kRadiusSteps);
    const int miles = kMilesPerStep * step;
    const int kilometres = static_cast<int>(std::floor(miles * 1.609 + 0.5));
    WCHAR text[32];
    wsprintfW(text, u"%d (%d)", miles, kilometres);
    return text;
}

std::optional<GridCell> CellOf(const mc::GridHeader& grid, double latitude, double longitude) {
    GridCell cell;
    // Rows come from latitude and columns from longitude; a non-finite coordinate on either axis
    // gives no cell.
    if (!CellNumber(latitude, grid.originLatitude, grid.cellHeight, grid.firstRow, &cell.row) ||
        !CellNumber(longitude, grid.originLongitude, grid.cellWidth, grid.firstColumn,
                    &cell.column))
        return std::nullopt;
    return cell;
}

CityRectangle CityCellRectangle(const mc::GridHeader& overview, const mc::GridHeader& detailed,
                                float latitude, float longitude, int radiusMiles) {
    CityRectangle rectangle;
    // All eight entries stay -1 for a city whose position is not finite. Entry 0 at -1 is how
    // callers tell there is no rectangle.
    rectangle.fill(-1);
    if (!CellOf(overview, latitude, longitude))
        return rectangle;
    const float pi = 4.0f * std::atan2(1.0f, 1.0f);
    // Half-height in degrees of latitude from the radius in miles: 25 miles gives 25 × 57.296 ×
    // 0.00015696, about 0.225 degrees.
    const float h = static_cast<float>(radiusMiles) * (180.0f / pi) * 0.00015696124f;
    // Near a pole the width would have no bound: half the globe is the most.
    const double cosine = std::cos(static_cast<double>(latitude) * pi / 180.0);
    // At latitude 60 the cosine is 0.5, so the half-width is twice the half-height.
    const double w = cosine > 1e-6 ? std::min(h / cosine, 180.0) : 180.0;
    const mc::GridHeader* grids[2] = {&overview, &detailed};
    for (int layer = 0; layer < 2; ++layer) {
        const mc::GridHeader& grid = *grids[layer];
        // A layer whose grid is empty, or whose corners give no cell, keeps its four entries at
        // -1.
        if (grid.columns <= 0 || grid.rows <= 0)
            continue;
        const auto low = CellOf(grid, latitude - h, longitude - w);
        const auto high = CellOf(grid, latitude + h, longitude + w);
        if (!low || !high)
            continue;
        // Per layer, offset layer × 4 holds first column, last column, first row and last row.
        // Each is clamped into the grid, so a circle reaching past the grid's edge is cut there.
        rectangle[layer * 4 + 0] = std::clamp(low->column, 0, grid.columns - 1);
        rectangle[layer * 4 + 1] = std::clamp(high->column, 0, grid.columns - 1);
        rectangle[layer * 4 + 2] = std::clamp(low->row, 0, grid.rows - 1);
        rectangle[layer * 4 + 3] = std::clamp(high->row, 0, grid.rows - 1);
    }
    return rectangle;
}

SizeRange SizeRangeOf(uint64_t bytes) {
    // Whole mebibytes, truncated.
    const unsigned long d = static_cast<unsigned long>(bytes >> 20);
    SizeRange range;
    // The upper bound is 130 % of the size. Below 4 MiB it equals the size, and the text shows a
    // one-megabyte step instead: 2 MiB gives "2 - 3 MB", under 1 MiB (including nothing) gives "1
    // - 2 MB". 10 MiB gives upper 13 and "12 - 14 MB".
    range.upperMB = d * 13 / 10;
    WCHAR text[64];
    if (range.upperMB == d) {
        const unsigned long f = bytes > 0xFFFFF ? d : 1;
        wsprintfW(text, u"%lu - %lu MB", f, f + 1);
    } else {
        wsprintfW(text, u"%lu - %lu MB", d * 12 / 10, d * 14 / 10);
    }
    range.text = text;
    return range;
}

BEGIN_MESSAGE_MAP(CPropertyPageL0ByCity, CPropertyPage)
ON_WM_PAINT()
ON_WM_CTLCOLOR()
ON_WM_HSCROLL()
ON_CBN_DROPDOWN(kStateCombo, OnRegionDropDown)
ON_CBN_SELCHANGE(kStateCombo, OnRegionChanged)
ON_CBN_CLOSEUP(kStateCombo, OnRegionCloseUp)
ON_CBN_EDITCHANGE(kStateCombo, OnRegionEdited)
ON_CBN_KILLFOCUS(kStateCombo, OnRegionKillFocus)
ON_CBN_SELCHANGE(kCityCombo, OnCityChanged)
ON_CBN_EDITCHANGE(kCityCombo, OnCityEdited)
ON_CBN_KILLFOCUS(kCityCombo, OnCityKillFocus)
ON_CBN_DROPDOWN(kTargetCombo, OnTargetDropDown)
ON_CBN_CLOSEUP(kTargetCombo, OnTargetCloseUp)
ON_CBN_SELCHANGE(kTargetCombo, OnTargetChanged)
END_MESSAGE_MAP()

CPropertyPageL0ByCity::CPropertyPageL0ByCity() : CPropertyPage(kCityPageTemplate) {
    RegisterPageTemplates();
}

void CPropertyPageL0ByCity::Init(CDeviceLinkHolder* holder) {
    m_target.SetHolder(holder);
    // Kept in a member so the title pointer given to the sheet stays valid as long as the page.
    m_caption = MSG_TAB_CITY_RADIUS.Get();
    m_strCaption = m_caption.c_str();
    m_psp.dwFlags |= PSP_USETITLE;
    m_psp.pszTitle = m_strCaption;
}

BOOL CPropertyPageL0ByCity::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    SetModified(FALSE);
    m_states.SubclassDlgItem(kStateCombo, this);
    m_cityCombo.SubclassDlgItem(kCityCombo, this);
    m_target.Attach(this, true);
    m_target.Fill();
    // m_rows and m_cities run in parallel, one entry per state row; a city list loads on first use
    // of its row.
    m_rows = StateRows(CurrentDiscInformation().regionNames);
    const std::vector<StateListRow>& states = m_rows;
    m_cities.assign(states.size(), StateCities{});
    // Item 0 is the prompt, marked by kStatePromptData. Every other item's data is its row in
    // m_rows, set at the index AddString returns.
    m_states.AddString(MSG_SELECT_A_REGION.Get());
    m_states.SetItemData(0, kStatePromptData);
    for (size_t row = 0; row < states.size(); ++row) {
        const int index = m_states.AddString(states[row].name.c_str());
        m_states.SetItemData(index, row);
    }
    m_states.SetCurSel(0);
    // Recorded as page words, so OnRegionEdited strips the prompt from what is typed over it.
    m_stateWords = MSG_SELECT_A_REGION.Get();
    m_cityCombo.EnableWindow(FALSE);
    // Positions 1-6; the text shows step 1 (25 miles) until the thumb moves.
    SendDlgItemMessageW(m_hWnd, kRadiusTrackbar, TBM_SETRANGE, TRUE, MAKELPARAM(1, kRadiusSteps));
    SendDlgItemMessageW(m_hWnd, kRadiusTrackbar, TBM_SETTICFREQ, 1, 0);
    SendDlgItemMessageW(m_hWnd, kRadiusTrackbar, TBM_SETPOS, TRUE, 1);
    SetDlgItemText(kRadiusText, RadiusText(1).c_str());
    SetDlgItemText(kCitySize, u"0 MB");
    return TRUE;
}

int CPropertyPageL0ByCity::RadiusStep() const {
    // The trackbar position, kept within 1-6 for the size computation.
    return std::clamp(
        static_cast<int>(SendDlgItemMessageW(m_hWnd, kRadiusTrackbar, TBM_GETPOS, 0, 0)), 1,
        kRadiusSteps);
}

void CPropertyPageL0ByCity::OnPaint() {
    CPaintDC dc(this);
    SetDlgItemText(1020, MSG_CITY_HINT.Get());
    SetDlgItemText(1021, MSG_REGION_LABEL.Get());
    SetDlgItemText(1023, MSG_CITY_LABEL.Get());
    SetDlgItemText(1024, MSG_MAP_RADIUS_LABEL.Get());
    SetDlgItemText(1025, u"Mi (km)");
    SetDlgItemText(1026, MSG_AVAILABLE_SPACE.Get());
    SetDlgItemText(1027, MSG_TARGET_LOCATION.Get());
    SetDlgItemText(1028, MSG_SELECTED_SIZE.Get());
    m_target.UpdateAvailableSpace(0);
}

HBRUSH CPropertyPageL0ByCity::OnCtlColor(CDC* dc, CWnd*, UINT) {
    return FaceColoured(dc);
}

void CPropertyPageL0ByCity::ClearCity() {
    // The coordinates stay, but are ignored until SelectCity sets m_citySet again.
    m_cityIndex = -1;
    m_citySet = false;
    m_rectangle.fill(-1);
}

BOOL CPropertyPageL0ByCity::PreTranslateMessage(MSG* msg) {
    // Remembers whether the latest key pressed was Backspace or Delete, so the edit handlers leave
    // shortened text uncompleted. Any other key clears it.
    if (msg->message == WM_KEYDOWN)
        m_deleting = msg->wParam == VK_BACK || msg->wParam == VK_DELETE;
    return CPropertyPage::PreTranslateMessage(msg);
}

void CPropertyPageL0ByCity::ShowStatePrompt() {
    m_states.SetWindowText(MSG_SELECT_A_REGION.Get());
    m_stateWords = MSG_SELECT_A_REGION.Get();
    // Selected, so that what is typed replaces the words instead of joining them.
    m_states.SendMessage(CB_SETEDITSEL, 0, MAKELPARAM(0, -1));
}

void CPropertyPageL0ByCity::OnRegionDropDown() {
    // The prompt leaves the list but its words stay in the field: the same words as
    // before the list opened.
    if (m_states.GetCount() > 0 && m_states.GetItemData(0) == kStatePromptData) {
        // Done once: afterwards no item carries kStatePromptData, so every item's data is a row.
        m_states.DeleteString(0);
        m_states.SetCurSel(-1);
        ShowStatePrompt();
    }
}

void CPropertyPageL0ByCity::ShowCityWords(const char16_t* words) {
    // Recorded so TakeTypedOverWords can strip these words when the user types into the field.
    m_cityWords = words;
    m_cityCombo.SetWindowText(words);
}

void CPropertyPageL0ByCity::OnRegionChanged() {
    const int index = m_states.GetCurSel();
    // The prompt item, or no selection, gives row -1.
    m_stateRow = index >= 0 && m_states.GetItemData(index) != kStatePromptData
                     ? static_cast<int>(m_states.GetItemData(index))
                     : -1;
    ClearCity();
    UpdateSizeRange();
    if (m_stateRow < 0) {
        ShowStatePrompt();
        return;
    }
    // The field now shows a row's name, not page words.
    m_stateWords.clear();
    CWaitCursor wait;
    LoadCityList(m_stateRow);
}

void CPropertyPageL0ByCity::OnRegionCloseUp() {
    // The list closed with nothing picked and no state completed by typing: back to the prompt,
    // with the city list emptied and disabled.
    if (m_states.GetCurSel() < 0 && m_stateRow < 0) {
        ShowStatePrompt();
        ClearCity();
        UpdateSizeRange();
        m_cityCombo.ResetContent();
        m_cityCombo.EnableWindow(FALSE);
        SetModified(FALSE);
    }
}

int CPropertyPageL0ByCity::FindTyped(CComboBox& combo, std::u16string* typed) const {
    *typed = ComboText(combo);
    if (typed->empty())
        return -1;
    for (int index = 0; index < combo.GetCount(); ++index) {
        CString text;
        combo.GetLBText(index, text);
        const std::u16string item(static_cast<LPCWSTR>(text));
        if (item.size() >= typed->size() &&
            std::equal(typed->begin(), typed->end(), item.begin(),
                       [](char16_t a, char16_t b) { return std::towlower(a) == std::towlower(b); }))
            return index;
    }
    return -1;
}

void CPropertyPageL0ByCity::OnRegionEdited() {
    // Page words are stripped first, so the prompt is never matched as typed text.
    TakeTypedOverWords(m_states, &m_stateWords);
    std::u16string typed;
    const int match = FindTyped(m_states, &typed);
    // Only typing completes: Backspace and Delete shorten the text as typed.
    if (!m_deleting && match >= 0 && m_states.GetItemData(match) != kStatePromptData) {
        m_states.SetCurSel(match);
        // The completion after the typed part stays selected, so typing goes on.
        m_states.SendMessage(CB_SETEDITSEL, 0, MAKELPARAM(typed.size(), -1));
        // Item data is the row, not the list index, which shifts once the prompt item is gone.
        m_stateRow = static_cast<int>(m_states.GetItemData(match));
        ClearCity();
        UpdateSizeRange();
        LoadCityList(m_stateRow);
        return;
    }
    // No match, or a deletion: the state choice and everything derived from it are dropped.
    m_cityCombo.ResetContent();
    m_cityCombo.EnableWindow(FALSE);
    m_cityWords.clear();
    m_stateRow = -1;
    ClearCity();
    UpdateSizeRange();
}

void CPropertyPageL0ByCity::OnRegionKillFocus() {
    // A state completed by typing while the list was open, which then closed
    // without a pick, stays the chosen one.
    if (m_states.GetCurSel() >= 0 || m_stateRow < 0)
        return;
    // Finds the item whose data is that row and selects it again.
    for (int index = 0; index < m_states.GetCount(); ++index) {
        if (m_states.GetItemData(index) == static_cast<DWORD_PTR>(m_stateRow)) {
            m_states.SetCurSel(index);
            m_stateWords.clear();
            return;
        }
    }
}

void CPropertyPageL0ByCity::LoadCityList(int row) {
    if (row < 0 || row >= static_cast<int>(m_cities.size()))
        return;
    StateCities& state = m_cities[row];
    // Set before the read, so a missing or unreadable list file is tried once and leaves the state
    // with no cities.
    if (!state.loaded) {
        state.loaded = true;
        const std::u16string path =
            FindProgramFolder() + u"\\cities\\" + ListedText(m_rows[row].code) + u".dat";
        std::vector<uint8_t> bytes;
        if (ReadLocalFile(path.c_str(), formats::city_list::kMaxFileSize, &bytes)) {
            for (formats::city_list::City& city : formats::city_list::Decode(bytes))
                if (city.Listed())
                    state.cities.push_back(std::move(city));
        }
    }
    m_cityCombo.ResetContent();
    for (size_t i = 0; i < state.cities.size(); ++i) {
        const int index = m_cityCombo.AddString(ListedText(state.cities[i].name).c_str());
        // Item data indexes state.cities, which keeps only the cities Listed() accepts.
        m_cityCombo.SetItemData(index, i);
    }
    ClearCity();
    m_cityCombo.EnableWindow(TRUE);
    // A single city is chosen at once. Otherwise the field shows a prompt, or that no list exists
    // when no city was kept.
    if (state.cities.size() == 1) {
        m_cityCombo.SetCurSel(0);
        OnCityChanged();
    } else {
        ShowCityWords(state.cities.empty() ? kNoCityList : kSelectCity);
    }
}

void CPropertyPageL0ByCity::SelectCity(int row, int index) {
    // An out-of-range row or index leaves the coordinates and m_citySet as they were.
    if (row < 0 || row >= static_cast<int>(m_cities.size()) || index < 0 ||
        index >= static_cast<int>(m_cities[row].cities.size()))
        return;
    m_latitude = m_cities[row].cities[index].latitude;
    m_longitude = m_cities[row].cities[index].longitude;
    m_citySet = true;
}

void CPropertyPageL0ByCity::OnCityChanged() {
    const int index = m_cityCombo.GetCurSel();
    // Without a state row or a selection, the field shows the prompt and the choice stays as it
    // was.
    if (m_stateRow < 0 || index < 0) {
        ShowCityWords(kSelectCity);
        return;
    }
    m_cityWords.clear();
    m_cityIndex = static_cast<int>(m_cityCombo.GetItemData(index));
    SelectCity(m_stateRow, m_cityIndex);
    UpdateSizeRange();
    SetModified(TRUE);
}

void CPropertyPageL0ByCity::OnCityEdited() {
    TakeTypedOverWords(m_cityCombo, &m_cityWords);
    std::u16string typed;
    const int match = FindTyped(m_cityCombo, &typed);
    // The same completion as for states, but a match sets the city and its size at once.
    if (!m_deleting && match >= 0) {
        m_cityCombo.SetCurSel(match);
        m_cityCombo.SendMessage(CB_SETEDITSEL, 0, MAKELPARAM(typed.size(), -1));
        m_cityIndex = static_cast<int>(m_cityCombo.GetItemData(match));
        SelectCity(m_stateRow, m_cityIndex);
        UpdateSizeRange();
        SetModified(TRUE);
        return;
    }
    // No match: the city is forgotten until the field matches again or loses focus.
    ClearCity();
}

void CPropertyPageL0ByCity::OnCityKillFocus() {
    // A chosen city stays. Otherwise, leaving the field takes the first match of the text, which
    // catches text that Backspace or Delete shortened and completion left alone.
    if (m_cityIndex >= 0)
        return;
    std::u16string typed;
    const int match = FindTyped(m_cityCombo, &typed);
    if (match < 0 || ComboText(m_cityCombo).empty()) {
        // Only the user's own text earns the warning: not an empty or disabled field, nor one
        // showing the page's prompts.
        if (m_cityCombo.IsWindowEnabled() && !typed.empty() && typed != kSelectCity &&
            typed != kNoCityList)
            ShowCityWords(kInvalidCityName);
        return;
    }
    m_cityCombo.SetCurSel(match);
    OnCityChanged();
}

void CPropertyPageL0ByCity::OnHScroll(UINT, UINT, CScrollBar*) {
    const int step =
        static_cast<int>(SendDlgItemMessageW(m_hWnd, kRadiusTrackbar, TBM_GETPOS, 0, 0));
    // Positions outside 1-6 are ignored.
    if (step >= 1 && step <= kRadiusSteps) {
        SetDlgItemText(kRadiusText, RadiusText(step).c_str());
        UpdateSizeRange();
    }
}

void CPropertyPageL0ByCity::UpdateSizeRange() {
    // Reset first, so every early return leaves no size behind.
    m_upperMB = 0;
    m_choiceBytes = 0;
    if (m_stateRow < 0 || !m_citySet) {
        // The page can run this before its window exists, when there is nothing to write to.
        if (m_hWnd)
            SetDlgItemText(kCitySize, u"0 MB");
        return;
    }
    const DiscInformation disc = CurrentDiscInformation();
    const mc::GridHeader overview =
        mc::DecodeHeader(disc.mapHeaders[formats::source_disc::kLayerOverview].data());
    const mc::GridHeader detailed =
        mc::DecodeHeader(disc.mapHeaders[formats::source_disc::kLayerDetailed].data());
    m_rectangle = CityCellRectangle(overview, detailed, m_latitude, m_longitude,
                                    kMilesPerStep * RadiusStep());
    uint64_t bytes = 0;
    // Only a rectangle with a valid overview layer is sized; a skipped detailed layer's -1 entries
    // pass as 0xFFFFFFFF.
    if (m_rectangle[0] >= 0) {
        std::array<DWORD, 8> choice;
        for (size_t i = 0; i < choice.size(); ++i)
            choice[i] = static_cast<DWORD>(m_rectangle[i]);
        if (CMapCut* cut = BuildSelection(choice.data(), m_stateRow, 1)) {
            const DWORD word = CityRegionChoiceWord(m_stateRow);
            bytes = SizeTables().SumSelection(*cut, 1, &word, 1);
        }
    }
    // Example: 10 MiB gives m_upperMB 13, which OnOK passes to the target check, and the text "12
    // - 14 MB".
    const SizeRange range = SizeRangeOf(bytes);
    m_upperMB = range.upperMB;
    m_choiceBytes = bytes;
    SetDlgItemText(kCitySize, range.text.c_str());
    SetModified(TRUE);
}

void CPropertyPageL0ByCity::OnTargetDropDown() {
    m_target.OnDropDown();
}

void CPropertyPageL0ByCity::OnTargetCloseUp() {
    m_target.OnCloseUp();
}

void CPropertyPageL0ByCity::OnTargetChanged() {
    m_target.OnChanged();
    SetDlgItemText(kTargetText, m_target.TargetText().c_str());
}

BOOL CPropertyPageL0ByCity::OnApply() {
    // A page that refuses the apply is brought to the front: behind the region page
    // this one did nothing, and must not take the user away from it.
    CPropertySheet* sheet = GetSheet();
    // FALSE keeps the sheet open; TRUE comes only when another page is active and this one did
    // nothing.
    const bool inFront = !sheet || sheet->GetActiveIndex() == 1;
    OnOK();
    return inFront ? FALSE : TRUE;
}

void CPropertyPageL0ByCity::OnOK() {
    // The device program is closed before any check.
    m_target.CloseDeviceProgram();
    CPropertySheet* sheet = GetSheet();
    // Acts only when the city page, index 1, is the sheet's active page, or when there is no
    // sheet.
    if (sheet && sheet->GetActiveIndex() != 1)
        return;
    // City first, then state; either one missing stops with a message and nothing runs.
    if (m_cityIndex < 0) {
        MessageBoxW(m_hWnd, MSG_SELECT_A_CITY.Get(), MSG_INVALID_CITY.Get(), MB_OK | MB_ICONSTOP);
        return;
    }
    if (m_stateRow < 0) {
        MessageBoxW(m_hWnd, MSG_SELECT_A_REGION.Get(), MSG_INVALID_REGION.Get(),
                    MB_OK | MB_ICONSTOP);
        return;
    }
    // The target must have room for the upper bound of the size range.
    if (!m_target.Ready(m_upperMB, false))
        return;
    // AfterRun learns whether the dialog completed; the available space is refreshed in either
    // case.
    m_target.AfterRun(OnGenerateMap() == 1);
    m_target.UpdateAvailableSpace(1);
}

int CPropertyPageL0ByCity::OnGenerateMap() {
    // Recomputed when no map cut exists yet, so the rectangle tested below is current.
    if (!GetMapCut())
        UpdateSizeRange();
    // No rectangle: nothing is generated, and the result is 0.
    if (m_rectangle[0] < 0)
        return 0;
    CMapGenerator generator;
    CityChoice choice;
    // Relies on m_stateRow and m_cityIndex being valid, as OnOK checks before calling.
    choice.region = m_rows[m_stateRow].name;
    choice.regionListName = m_rows[m_stateRow].listName;
    choice.city = ListedText(m_cities[m_stateRow].cities[m_cityIndex].name);
    WCHAR radius[16] = {};
    // At most 9 characters plus the terminator, the limit CityChoice::radius keeps: "150 (241)"
    // fits exactly.
    GetDlgItemTextW(m_hWnd, kRadiusText, radius, 10);
    choice.radius = radius;
    generator.SetCityChoice(choice);
    // The eight rectangle entries, -1 included, go to the dialog as unsigned words.
    std::vector<DWORD> rectangle(m_rectangle.begin(), m_rectangle.end());
    CGeneratingDialog dialog(this, &generator, std::move(rectangle), m_stateRow, 1, m_target.Kind(),
                             m_target.Index());
    // The upper end of the range shown, as the capacity check takes it: whether the
    // new map can arrive beside an installed one.
    dialog.m_estimatedBytes = m_choiceBytes * 13 / 10;
    dialog.m_pDeviceLink = m_target.Link();
    dialog.DoModal();
    // Runs after the modal dialog ends, whether or not the generation completed.
    FinishGeneration(&generator);
    SetModified(TRUE);
    // 1 only when the dialog reports completion.
    return dialog.m_completed.load() ? 1 : 0;
}
