/*
 * Connects the destination search chains to real modal screens. RunDestinationSearchScreens builds
 * a ProgramScreens and passes it to RunDestinationChains, which calls its overrides one screen at
 * a time. Each override runs one dialog modally and returns its DoModal result, and most of them
 * copy a selection out only after IDOK. The object remembers two things between calls: the region
 * last given to InputMethod, which labels SelectAddress, and the street type typed on the last
 * first-street screen, which AddressList applies to single-street queries. The free Run… functions
 * can also be called on their own and return results the same way.
 */
#include "pathlume/search/destination_screens.h"

#include <memory>

#include "pathlume/foundation/app_services.h"
#include "pathlume/mapdb/area_zone_file.h"
#include "pathlume/mapdb/map_database.h"
#include "pathlume/search/address_list_dlg.h"
#include "pathlume/search/city_entry_dlg.h"
#include "pathlume/search/contacts_dlg.h"
#include "pathlume/search/destination_chains.h"
#include "pathlume/search/destination_list_dlg.h"
#include "pathlume/search/house_number_dlg.h"
#include "pathlume/search/input_method_dlg.h"
#include "pathlume/search/poi_entry.h"
#include "pathlume/search/region_entry_dlg.h"
#include "pathlume/search/select_address_dlg.h"
#include "pathlume/search/set_destination_dlg.h"
#include "pathlume/search/street_entry_dlg.h"

namespace {

class ProgramScreens final : public DestinationScreens {
  public:
    // region seeds region_ only until InputMethod replaces it.
    ProgramScreens(CWnd* parent, IMainView* view, uint8_t region)
        : parent_(parent), view_(view), region_(region) {}

    int SetDestination() override { return Run(CSetDestinationDlg(parent_)); }
    // The unnamed bool is ignored. The region is stored so that a later SelectAddress labels its
    // screen with this region.
    int InputMethod(uint8_t region, bool) override {
        region_ = region;
        return Run(CInputMethodDlg(parent_, region));
    }
    int RegionEntry(uint8_t region, uint8_t* chosen) override {
        return RunRegionEntryScreen(parent_, region, chosen);
    }
    int CityEntry(uint8_t region, CitySelection* city) override {
        return RunCityEntryScreen(parent_, region, city);
    }
    int StreetEntry(const StreetRequest& request, StreetRecord* street) override {
        // With request.secondStreet the screen opens in second-street mode, and the lookup further
        // down takes no city.
        CStreetEntryDlg screen(
            parent_, request.city, request.first,
            request.secondStreet ? CStreetEntryDlg::kSecondStreet : CStreetEntryDlg::kStreet,
            request.region);
        const int result = Run(screen);
        if (result != IDOK)
            return result;
        // Each branch overwrites found, and 0 from a getter means a street was read. Any other
        // value turns an OK screen into IDCANCEL for the caller.
        int found = 1;
        if (request.secondStreet)
            found = screen.GetSelectedStreet(nullptr, street, true);
        else if (request.city)
            found = screen.GetSelectedStreet(request.city, street, request.nameOnly);
        else
            found = screen.GetSelectedName(street);
        // The type typed with a name the map keeps apart from it keeps the address
        // list to that street.
        if (!request.secondStreet)
            streetType_ = screen.TypedStreetType();
        return found == 0 ? IDOK : IDCANCEL;
    }
    int HouseNumber(const StreetRecord& street, int32_t* number) override {
        CHouseNumberDlg screen(parent_, &street);
        // The number is copied whatever the screen returned, so *number is written on cancel too.
        const int result = Run(screen);
        *number = screen.m_houseNumber;
        return result;
    }
    int AddressList(const AddressRequest& request) override {
        AddressListQuery query;
        query.first = request.first;
        if (request.second)
            query.second = *request.second;
        query.houseNumber = request.houseNumber;
        query.region = request.region;
        query.city = request.city;
        // The remembered street type narrows only a one-street query; a crossing query leaves it
        // unset. It always comes from the most recent first-street screen.
        if (!request.second)
            query.streetType = streetType_;
        return Run(CAddressListDlg(parent_, query, g_mapDatabase, view_));
    }
    int Contacts(ContactAddresses& addresses, std::u16string* name) override {
        return Run(CContactsDlg(name, &addresses, parent_));
    }
    int SelectAddress(const std::string& lines, const ContactAddresses& addresses,
                      const std::u16string& name) override {
        char label[128] = "";
        // region_ is the region from construction or from the last InputMethod call, not one taken
        // from the contact's addresses.
        g_areaZones.FormatAreaName(region_, label, sizeof label);
        return Run(CSelectAddressDlg(parent_, lines, addresses, name, label));
    }
    int DestinationList(int kind) override {
        return RunDestinationListScreen(parent_, view_, kind);
    }
    int PointsOfInterest(int button, uint8_t region) override {
        return RunPointsOfInterestSearch(parent_, button, region);
    }
    void ShowWarning(unsigned messageId, const char16_t* heading) override {
        ShowWarningBox(parent_, messageId, heading);
    }
    uint32_t CountStreetRecords(uint8_t region, uint32_t nameOffset) override {
        return ::CountStreetRecords(region, nameOffset);
    }

  private:
    // A forwarding reference accepts both a temporary dialog built in the call and a named one
    // whose state is read after DoModal, as in StreetEntry.
    template <class Screen>
    static int Run(Screen&& screen) {
        return static_cast<int>(screen.DoModal());
    }

    CWnd* parent_;
    IMainView* view_;
    uint8_t region_;
    std::string streetType_;  // of the last street screen's name
};

}  // namespace

int RunDestinationSearchScreens(CWnd* parent, IMainView* view, uint8_t region) {
    // The chain drives every screen through this object, and its result becomes this function's.
    ProgramScreens screens(parent, view, region);
    return RunDestinationChains(screens, region);
}

int RunRegionEntryScreen(CWnd* parent, uint8_t region, uint8_t* chosen) {
    CRegionEntryDlg screen(region, parent);
    const int result = static_cast<int>(screen.DoModal());
    // chosen is written only on IDOK, so after a cancel it keeps the caller's value.
    if (result == IDOK)
        *chosen = screen.GetSelectedRegion();
    return result;
}

int RunCityEntryScreen(CWnd* parent, uint8_t region, CitySelection* city) {
    CCityEntryDlg screen(parent, region);
    const int result = static_cast<int>(screen.DoModal());
    // An OK whose city cannot be read (GetSelectedCity non-zero) is reported as IDCANCEL.
    // Otherwise DoModal's result passes through; for example, IDOK with GetSelectedCity returning
    // 0 stays IDOK.
    return result == IDOK && screen.GetSelectedCity(city) != 0 ? IDCANCEL : result;
}

int RunDestinationListScreen(CWnd* parent, IMainView* view, int kind) {
    // Any kind other than kFavoritesList shows the recent-destinations screen.
    if (kind == kFavoritesList)
        return static_cast<int>(CFavoritesDlg(parent, g_mapDatabase, view).DoModal());
    return static_cast<int>(CRecentDlg(parent, g_mapDatabase, view).DoModal());
}

int RunAddressListScreen(CWnd* parent, uint32_t nameId, int32_t city, int32_t houseNumber,
                         uint8_t region) {
    AddressListQuery query;
    query.first.nameOffset = nameId;
    query.city = city;
    query.houseNumber = houseNumber;
    query.region = region;
    // This is the same screen as AddressList, but only the first street's name offset is set, no
    // street type is applied, and the view comes from the global main view.
    return static_cast<int>(
        CAddressListDlg(parent, query, g_mapDatabase, g_mainView.load()).DoModal());
}
