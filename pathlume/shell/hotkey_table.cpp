/*
 * Keeps a fixed table of key and command pairs, saves it in the registry and registers the
 * assigned keys as system hotkeys for a window. Load clears the table and then reads the binary
 * "Hotkeys" value, which holds pairs of little-endian 32-bit words, up to the stored "Hotkey
 * Count". Save packs only the assigned entries to the front of that value, so an entry can come
 * back at a lower index after a save and a load. Lookups skip any entry whose command is
 * kHotkeyUnassigned. RegisterKey uses the key value as the hotkey id.
 */
#include "pathlume/shell/hotkey_table.h"

#include <algorithm>
#include <vector>

#include "pathlume/foundation/registry_helpers.h"
#include "platform/user/user.h"

// The one table read by the frame's activation handling; its entries and enabled flag are shared
// through this global.
CHotkeyTable g_hotkeyTable;

namespace {
// Keys in this inclusive range are registered with MOD_WIN; all other keys are registered without
// modifiers.
constexpr uint32_t kFirstAppButton = 0xC1;
constexpr uint32_t kLastAppButton = 0xCF;
}  // namespace

// Every slot starts with key 0 and no command, so lookups find nothing until Load or SetEntry
// fills a slot.
CHotkeyTable::CHotkeyTable() {
    for (HotkeyEntry& entry : entries)
        entry = {0, kHotkeyUnassigned};
}

namespace {

// Builds the word low byte first, whatever the host's byte order. For example, bytes 01 02 00 00
// give 0x0201, which is 513.
uint32_t ReadWord(const BYTE* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// Does the reverse of ReadWord: byte i takes bits 8*i to 8*i+7 of the value.
void WriteWord(BYTE* bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<BYTE>(value >> (8 * i));
}

}  // namespace

void CHotkeyTable::Load() {
    const DWORD count = RegGetDword(HKEY_CURRENT_USER, kSettingsKey, u"Hotkey Count", 0);
    // The table is cleared before any registry read, so every early return below leaves an empty
    // table rather than the old bindings.
    for (HotkeyEntry& entry : entries)
        entry = {0, kHotkeyUnassigned};
    // A value longer than the seventeen pairs still gives its first seventeen: read it
    // whole rather than through a buffer it does not fit.
    DWORD size = 0;
    // A call with a null buffer only asks for the size. A missing or empty value leaves every slot
    // unassigned.
    if (RegGetBinary(HKEY_CURRENT_USER, kSettingsKey, u"Hotkeys", nullptr, &size) != 0 || size == 0)
        return;
    std::vector<BYTE> stored(size);
    if (RegGetBinary(HKEY_CURRENT_USER, kSettingsKey, u"Hotkeys", stored.data(), &size) != 0)
        return;
    // Never more pairs than the value holds, however large the count.
    const DWORD pairs = std::min<DWORD>({count, size / kStoredPairBytes, kEntries});
    for (DWORD i = 0; i < pairs; ++i)
        entries[i] = {ReadWord(&stored[i * kStoredPairBytes]),
                      ReadWord(&stored[i * kStoredPairBytes + 4])};
}

void CHotkeyTable::Save() const {
    BYTE packed[kEntries * kStoredPairBytes] = {};
    DWORD count = 0;
    for (const HotkeyEntry& entry : entries) {
        // Unassigned slots are skipped, so the next assigned entry takes the next packed position
        // and count ends as the number of assigned entries.
        if (entry.command == kHotkeyUnassigned)
            continue;
        WriteWord(&packed[count * kStoredPairBytes], entry.key);
        WriteWord(&packed[count * kStoredPairBytes + 4], entry.command);
        ++count;
    }
    // One change of the registry: a count that did not match the pairs would bind only
    // some of them.
    const BYTE* countBytes = reinterpret_cast<const BYTE*>(&count);
    RegSetValues(
        HKEY_CURRENT_USER, kSettingsKey,
        {{u"Hotkeys", REG_BINARY, std::vector<BYTE>(packed, packed + count * kStoredPairBytes)},
         {u"Hotkey Count", REG_DWORD, std::vector<BYTE>(countBytes, countBytes + sizeof count)}});
}

// Returns -1 when no assigned entry has this key; if several entries share the key, the first one
// wins.
int32_t CHotkeyTable::CommandForKey(uint32_t key) const {
    for (const HotkeyEntry& entry : entries)
        if (entry.command != kHotkeyUnassigned && entry.key == key)
            return static_cast<int32_t>(entry.command);
    return -1;
}

// Unassigned slots are not skipped, so passing kHotkeyUnassigned returns the first free slot, or
// -1 when the table is full.
int32_t CHotkeyTable::IndexOfCommand(uint32_t command) const {
    for (int i = 0; i < kEntries; ++i)
        if (entries[i].command == command)
            return i;
    return -1;
}

// An index outside 0 to kEntries-1 gives kHotkeyUnassigned instead of reading outside the array.
uint32_t CHotkeyTable::GetKey(int index) const {
    return index >= 0 && index < kEntries ? entries[index].key : kHotkeyUnassigned;
}

uint32_t CHotkeyTable::GetCommand(int index) const {
    return index >= 0 && index < kEntries ? entries[index].command : kHotkeyUnassigned;
}

// Writes to an index outside the table are ignored without any report.
void CHotkeyTable::SetEntry(int index, uint32_t key, uint32_t command) {
    if (index >= 0 && index < kEntries)
        entries[index] = {key, command};
}

// The key doubles as the hotkey id, so turning a key off needs only the window and the key.
void CHotkeyTable::RegisterKey(HWND window, uint32_t key, BOOL on) {
    const int id = static_cast<int>(key);
    if (!on) {
        UnregisterHotKey(window, id);
        return;
    }
    const UINT modifiers = key >= kFirstAppButton && key <= kLastAppButton ? MOD_WIN : 0;
    // Releases any existing registration of this modifier and key pair before this window claims
    // it.
    UnregisterFunc1(modifiers, key);
    RegisterHotKey(window, id, modifiers, key);
}

void CHotkeyTable::RegisterAll(HWND window, BOOL on) const {
    // While the table is disabled, nothing is registered, and turning keys off also does nothing.
    if (!enabled)
        return;
    for (const HotkeyEntry& entry : entries)
        if (entry.command != kHotkeyUnassigned)
            RegisterKey(window, entry.key, on);
}
