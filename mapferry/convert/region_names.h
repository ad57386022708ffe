// The desktop installer's regions: its built-in list of states and provinces with
// the region number each is filed under, and the region page's table of names, in
// which generation records what was installed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mapferry/convert/installer_services.h"

struct InstallerState {
    const char* name;
    const char* code;
    uint16_t region;
    uint16_t subAreaMask;  // 3 for the two regions chosen by halves, else 1
};

// The region that cannot be combined: its prepared files are copied, not converted.
inline constexpr uint16_t kPrebuiltRegionNumber = 11;
inline constexpr int kInstallerRegionCount = 64;

// Whether two regions may go into one map: the region that cannot be combined goes
// alone.
bool RegionsCombine(int region, int other);

// The 63 states and provinces in list order (the city page's state list); region 11
// is not among them.
const std::vector<InstallerState>& InstallerStates();
// The state of a code ("CA", case-insensitive); null when it is not in the list.
const InstallerState* FindInstallerState(const std::string& code);

// The region page's table: one record per region number 0-63 (region 11 is
// "Hawaii"), the regions chosen by halves with their sub-areas "North" and "South";
// nothing chosen.
RegionTable ProgramRegionTable();
// The program's own 64 records (ProgramRegionTable at first use), which the region
// page chooses in and draws from. User-interface thread only.
RegionTable& ProgramRegions();
// Names the records of the regions the disc names ("regions.txt") as the disc does,
// composed (ComposedName): a map of Andorra filed under region 0 shows "Andorra", not
// the built-in name. Each such record's list name is the built-in list's name of its
// code where the region is filed under that state, else its code.
void NameRegionsAfterDisc(RegionTable& table,
                          const std::vector<formats::source_disc::RegionName>& disc);

// A name in composed form (Unicode NFC: "e" and a combining acute are one "é"),
// without byte-order marks, which show as nothing and mean nothing in a name.
std::u16string ComposedName(std::u16string_view name);
std::string ComposedName(std::string_view utf8);

// The name in the desktop's single-byte code page when every character of it has a
// byte there, else the fallback so (never a name of question marks).
std::string SingleByteName(std::u16string_view name, std::u16string_view fallback);

// A place's name for the installer's city lists, in the desktop's single-byte code
// page: its own name, composed, where the code page holds every character of it;
// else the first of its other names that it holds whole (its name in another
// language); else its own with a letter the code page lacks as that letter's base
// letter ("Łódź" is "Lódz") or as '?' where it has none.
std::string CityListName(std::string_view utf8, const std::vector<std::string>& otherNames);

// A row of the city page's state list: the built-in state, or the region of its
// number as the disc names it.
struct StateListRow {
    std::u16string name;
    std::string code;  // names the city list "cities\CODE.dat"
    uint16_t region = 0;
    std::u16string listName;  // the region's list name (RegionRecord::listName)
};
std::vector<StateListRow> StateRows(const std::vector<formats::source_disc::RegionName>& disc);

// Marks the regions and sub-areas of the choice words (region number in the high
// 16 bits, a bit per sub-area in the low 16) as chosen.
void ChooseRegions(RegionTable* table, const std::vector<DWORD>& choiceWords);
