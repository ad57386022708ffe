/*
 * Tests for CHotkeyTable's bindings of keys to commands. They cover how the bindings are saved to
 * and loaded from two registry values, "Hotkey Count" as a DWORD and "Hotkeys" as a binary run of
 * HotkeyEntry pairs, and how a crash in the middle of a save is handled. They also cover the
 * lookups by key, command and index, and how RegisterAll claims the bound keys for a window. Each
 * test builds a table, optionally saves or stores raw values, then reads them through a second
 * table.
 */
#include "pathlume/shell/hotkey_table.h"

#include <gtest/gtest.h>

#include <cstring>

#include "pathlume/foundation/registry_helpers.h"
#include "platform/user/user.h"
#include "tests/support/kill_at_each_change.h"
#include "tests/support/temp_root.h"

namespace {

class HotkeyTableTest : public testing_support::RootsTest {
  protected:
    // Writes the count and the pairs separately so a test can make them disagree; the binary size
    // is the number of pairs times sizeof(HotkeyEntry), so two pairs take twice one entry's bytes.
    void Store(DWORD count, const std::vector<HotkeyEntry>& pairs) {
        RegSetDword(HKEY_CURRENT_USER, kSettingsKey, u"Hotkey Count", count);
        RegSetBinary(HKEY_CURRENT_USER, kSettingsKey, u"Hotkeys",
                     reinterpret_cast<const BYTE*>(pairs.data()),
                     static_cast<DWORD>(pairs.size() * sizeof(HotkeyEntry)));
    }
};

TEST_F(HotkeyTableTest, FirstStartHasNothingBound) {
    CHotkeyTable table;
    table.Load();
    for (uint32_t key : {0xC1u, 13u, 37u})
        EXPECT_EQ(table.CommandForKey(key), -1);
    // Index 17 lies past the kEntries slots walked below, and -1 lies before them; both give
    // 0xFFFFFFFF for key and command alike.
    EXPECT_EQ(table.GetKey(17), 0xFFFFFFFFu);
    EXPECT_EQ(table.GetCommand(17), 0xFFFFFFFFu);
    EXPECT_EQ(table.GetKey(-1), 0xFFFFFFFFu);
    EXPECT_EQ(table.enabled, 1u);
}

TEST_F(HotkeyTableTest, SavedBindingsComeBackPackedInTableOrder) {
    CHotkeyTable table;
    // Slots 3 and 9 come back as indices 0 and 1: the save keeps only bound slots, in slot order,
    // and stores their count, 2.
    table.SetEntry(3, 0xC2, kHotkeyMute);
    table.SetEntry(9, 0xC1, kHotkeyVolume);
    table.Save();
    EXPECT_EQ(RegGetDword(HKEY_CURRENT_USER, kSettingsKey, u"Hotkey Count", 0), 2u);

    CHotkeyTable loaded;
    loaded.Load();
    EXPECT_EQ(loaded.CommandForKey(0xC2), kHotkeyMute);
    EXPECT_EQ(loaded.CommandForKey(0xC1), kHotkeyVolume);
    EXPECT_EQ(loaded.IndexOfCommand(kHotkeyMute), 0);
    EXPECT_EQ(loaded.IndexOfCommand(kHotkeyVolume), 1);
    EXPECT_EQ(loaded.IndexOfCommand(kHotkeyMenu), -1);
}

TEST_F(HotkeyTableTest, ClearedTableStoresAnEmptyValue) {
    CHotkeyTable table;
    table.Save();
    EXPECT_EQ(RegGetDword(HKEY_CURRENT_USER, kSettingsKey, u"Hotkey Count", 9), 0u);
    BYTE buffer[8];
    DWORD size = sizeof buffer;
    // The empty table still writes the "Hotkeys" value with no bytes, so the read succeeds and
    // reports size 0.
    ASSERT_EQ(RegGetBinary(HKEY_CURRENT_USER, kSettingsKey, u"Hotkeys", buffer, &size), 0);
    EXPECT_EQ(size, 0u);
}

// A count larger than the value holds takes only the pairs that are there.
TEST_F(HotkeyTableTest, CountBeyondTheStoredPairsIsCut) {
    Store(40, {{0xC1, kHotkeyMenu}, {0xC3, kHotkeyGpsInfo}});
    CHotkeyTable table;
    table.Load();
    EXPECT_EQ(table.CommandForKey(0xC1), kHotkeyMenu);
    EXPECT_EQ(table.CommandForKey(0xC3), kHotkeyGpsInfo);
    EXPECT_EQ(table.GetCommand(2), CHotkeyTable::kHotkeyUnassigned);
}

// A value longer than the seventeen pairs (another version wrote more) still gives
// its first seventeen.
TEST_F(HotkeyTableTest, ALongerValueGivesItsFirstSeventeenPairs) {
    std::vector<HotkeyEntry> pairs;
    for (uint32_t i = 0; i < 20; ++i)
        pairs.push_back({0x100 + i, i % 17});
    Store(20, pairs);
    CHotkeyTable table;
    table.Load();
    for (int i = 0; i < CHotkeyTable::kEntries; ++i) {
        EXPECT_EQ(table.GetKey(i), 0x100u + static_cast<uint32_t>(i));
        EXPECT_EQ(table.GetCommand(i), static_cast<uint32_t>(i));
    }
    // 0x111 is the key of the eighteenth pair, beyond the table, so it stays unbound.
    EXPECT_EQ(table.CommandForKey(0x111), -1);
}

// A save killed at any step leaves the old bindings or the new ones, never the new
// pairs under the old count.
TEST_F(HotkeyTableTest, AKilledSaveLeavesTheOldBindingsOrTheNew) {
    if (const std::string& refusal = testing_support::TracingRefusal(); !refusal.empty())
        GTEST_SKIP() << refusal;
    // A table's state is taken as the commands of three keys, -1 where unbound, so old and new
    // compare directly.
    auto commands = [](const CHotkeyTable& table) {
        std::vector<int32_t> found;
        for (uint32_t key : {0xC1u, 0xC2u, 0xC3u})
            found.push_back(table.CommandForKey(key));
        return found;
    };
    CHotkeyTable old;
    old.SetEntry(0, 0xC1, kHotkeyMute);
    CHotkeyTable now;
    now.SetEntry(0, 0xC1, kHotkeyMenu);
    now.SetEntry(1, 0xC2, kHotkeyVolume);
    now.SetEntry(2, 0xC3, kHotkeyDetour);
    const int changes =
        testing_support::KillAtEachFileChange([&] { old.Save(); }, [&] { now.Save(); },
                                              [&](int change, bool killed) {
                                                  SCOPED_TRACE(change);
                                                  CHotkeyTable loaded;
                                                  loaded.Load();
                                                  // A killed save may leave only old's binding (mute
                                                  // on 0xC1, the rest -1); anything else, and every
                                                  // save that ran to its end, must equal now's three
                                                  // bindings, so a mix of the two fails.
                                                  if (killed && commands(loaded) == commands(old))
                                                      return;
                                                  EXPECT_EQ(commands(loaded), commands(now));
                                              });
    EXPECT_GT(changes, 0);
}

TEST_F(HotkeyTableTest, DisabledTableRegistersNothing) {
    HWND window = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  nullptr, nullptr);
    HWND probe = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    CHotkeyTable table;
    table.SetEntry(0, 0xC1, kHotkeyMute);
    // While disabled, RegisterAll claims nothing, so this window can take the Win+0xC1 combination
    // itself.
    table.enabled = 0;
    table.RegisterAll(window, TRUE);
    EXPECT_TRUE(RegisterHotKey(window, 0xC1, MOD_WIN, 0xC1));  // still free
    UnregisterHotKey(window, 0xC1);
    table.enabled = 1;
    table.RegisterAll(window, TRUE);
    // A second window cannot register a combination another window holds, so this failure shows
    // the enabled table claimed Win+0xC1.
    EXPECT_FALSE(RegisterHotKey(probe, 1, MOD_WIN, 0xC1));  // taken now
    // FALSE gives the keys back, leaving the combination free for the probe window.
    table.RegisterAll(window, FALSE);
    EXPECT_TRUE(RegisterHotKey(probe, 1, MOD_WIN, 0xC1));
    DestroyWindow(probe);
    DestroyWindow(window);
}

}  // namespace
