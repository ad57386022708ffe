/*
 * Finds the PC drives that can take a map, measures a drive's free megabytes with the map already
 * in its maps folder counted as free, and builds the overwrite question from an installed map's
 * name dictionary. The dictionary comes from the file on a PC drive or from bytes the caller read
 * off the handheld. For a region map the choice words are turned back into region names when they
 * agree with the stored names; otherwise the stored names are listed. An empty question means
 * there is nothing to ask.
 */
#include "mapferry/ui/target_drives.h"

#include <algorithm>

#include "platform/kernel/text.h"

#include "formats/namdict.h"
#include "mapferry/convert/file_services.h"
#include "mapferry/convert/installer_services.h"
#include "mapferry/convert/region_names.h"
#include "mapferry/ui/messages.h"
#include "platform/kernel/kernel.h"

namespace {

std::u16string DriveMapFolder(int driveIndex) {
    const WCHAR drive[] = {static_cast<WCHAR>(u'A' + driveIndex), u':', 0};
    return std::u16string(drive) + u"\\Zanter Wayscribe\\maps";
}

std::u16string Wide(const std::string& text) {
    return platform::AnsiToWide(text);
}

std::string Folded(std::u16string text) {
    // Upper-casing lets the name comparison below ignore case.
    for (char16_t& c : text)
        c = towupper(c);
    return platform::WideToAnsi(text);
}

// What an installed region map covers, a line per choice word: the region's name,
// with the sub-areas chosen when not all of them are ("California (North)").
// Nothing when a word names no region of the table, or when the table's names for
// the words are not those stored (a map made from another disc, whose numbers mean
// other regions): the stored names then stand.
std::vector<std::u16string> InstalledRegionLines(const std::vector<uint32_t>& entries,
                                                 const std::vector<std::string>& stored) {
    const RegionTable& table = ProgramRegions();
    std::vector<std::u16string> lines;
    std::vector<std::string> names;  // as the generator stores them
    for (const uint32_t word : entries) {
        // The high 16 bits are the region number and the low 16 a sub-area mask: 0x00050003 is
        // region 5 with sub-areas 0 and 1.
        const uint32_t number = word >> 16;
        const uint32_t mask = word & 0xFFFF;
        // One bad word rejects the whole list, so the stored names are shown instead.
        if (number >= table.size() || table[number].name.empty() || mask == 0)
            return {};
        const RegionRecord& region = table[number];
        std::u16string line = region.name;
        std::u16string parts;
        bool all = true;
        // At most 16 sub-areas are checked, one per mask bit; when every listed sub-area is
        // chosen, all stays true and the line is the bare region name.
        for (size_t k = 0; k < region.subAreas.size() && k < 16; ++k) {
            if (!(mask & (1u << k))) {
                all = false;
                continue;
            }
            parts += (parts.empty() ? u"" : u", ") + region.subAreas[k].name;
            names.push_back(Folded(region.subAreas[k].name));
        }
        // A region without sub-areas is stored under its own name.
        if (region.subAreas.empty())
            names.push_back(Folded(region.name));
        if (!all && !parts.empty())
            line += u" (" + parts + u")";
        lines.push_back(line);
    }
    std::vector<std::string> kept;
    for (const std::string& name : stored)
        kept.push_back(Folded(platform::AnsiToWide(name)));
    // Both sides are sorted so only the set of names must match, not their order.
    std::sort(names.begin(), names.end());
    std::sort(kept.begin(), kept.end());
    if (names != kept)
        return {};
    return lines;
}

}  // namespace

std::vector<int> TargetDriveIndexes() {
    std::vector<int> drives;
    const DWORD mask = GetLogicalDrives();
    for (int i = 0; i < 32; ++i) {
        // Only the 26 drive letters are taken from the mask.
        if (!(mask & (1u << i)) || i >= 26)
            continue;
        const WCHAR root[] = {static_cast<WCHAR>(u'A' + i), u':', u'\\', 0};
        const UINT type = GetDriveTypeW(root);
        // CD drives, network drives and a removable A: are not offered.
        if (type == DRIVE_CDROM || type == DRIVE_REMOTE || (i == 0 && type == DRIVE_REMOVABLE))
            continue;
        drives.push_back(i);
    }
    return drives;
}

unsigned long long GetFolderFilesSize(const std::u16string& folder) {
    WIN32_FIND_DATAW found{};
    const std::u16string pattern = folder + u"\\*.*";
    HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    unsigned long long total = 0;
    do {
        // Only plain files directly in the folder count; names starting with a dot and subfolders
        // are skipped, and a missing folder gives 0.
        if (found.cFileName[0] != u'.' && !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            total += found.nFileSizeLow;
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return total;
}

double MeasureDriveFreeMB(int driveIndex) {
    const WCHAR root[] = {static_cast<WCHAR>(u'A' + driveIndex), u':', u'\\', 0};
    ULARGE_INTEGER free{};
    double megabytes = 0.0;
    if (GetDiskFreeSpaceExW(root, &free, nullptr, nullptr))
        megabytes =
            static_cast<double>(free.HighPart) * 4096.0 + static_cast<double>(free.LowPart >> 20);
    return megabytes +
           static_cast<double>(GetFolderFilesSize(DriveMapFolder(driveIndex))) / 1048576.0;
}

std::u16string ExistingMapQuestionText(const std::vector<unsigned char>& namdict, bool cityPage) {
    const auto dictionary = formats::namdict::Decode(namdict);
    // A dictionary that cannot be decoded gives an empty question, so nothing is asked.
    if (!dictionary)
        return {};
    // The city page lays out an installed city map's fields line by line here; the region page
    // uses the message's own layout.
    if (dictionary->kind == formats::namdict::Dictionary::Kind::City && cityPage) {
        WCHAR text[1024];
        swprintf(text, std::size(text), u"%sCity: %s\nState: %s\nMap radius: %s MI\n%s",
                 MSG_EXISTING_MAP_ERASED.Get(), Wide(dictionary->city).c_str(),
                 Wide(dictionary->state).c_str(), Wide(dictionary->radius).c_str(),
                 MSG_CLICK_OK_OVERWRITE.Get());
        return text;
    }
    if (dictionary->kind == formats::namdict::Dictionary::Kind::City) {
        return FormatMessageText(MSG_EXISTING_CITY_MI, MSG_EXISTING_MAP_ERASED.Get(),
                                 Wide(dictionary->city).c_str(), Wide(dictionary->state).c_str(),
                                 Wide(dictionary->radius).c_str(), MSG_CLICK_OK_OVERWRITE.Get());
    }
    // The stored names of a region chosen in part are its sub-areas' alone, which
    // do not say whose ("North"): the choice words name the region too.
    std::vector<std::u16string> lines =
        InstalledRegionLines(dictionary->entries, dictionary->names);
    // When the choice words cannot be matched, the stored names are listed as they are.
    if (lines.empty()) {
        for (const std::string& name : dictionary->names)
            lines.push_back(Wide(name));
    }
    std::u16string list;
    for (const std::u16string& line : lines)
        list.append(u"\t").append(line).append(u"\n");
    list += u"\t";
    return std::u16string(MSG_EXISTING_MAP_ERASED.Get()) + list + MSG_CLICK_OK_OVERWRITE.Get();
}

std::u16string ExistingMapQuestion(int targetKind, int driveIndex, bool cityPage) {
    // Only a PC drive's file is read here; for the handheld the caller reads the bytes.
    if (targetKind != kTargetPcDrive)
        return {};
    const std::u16string path = DriveMapFolder(driveIndex) + u"\\namdict.bin";
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    // A single read of up to the format's maximum size is taken; a missing file or an empty read
    // gives no question.
    std::vector<uint8_t> bytes(formats::namdict::kMaxReadSize);
    DWORD read = 0;
    const BOOL ok = ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    CloseHandle(file);
    if (!ok || read == 0)
        return {};
    bytes.resize(read);
    return ExistingMapQuestionText(bytes, cityPage);
}
