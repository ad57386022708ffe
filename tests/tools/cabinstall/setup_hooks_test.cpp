// The package's installer hooks, loaded and called as the installer calls them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/kernel/kernel.h"
#include "tests/support/temp_root.h"
#include "tools/cabinstall/cabinstall.h"

namespace {

namespace fs = std::filesystem;

class SetupHooksTest : public testing_support::RootsTest {
  protected:
    // The device side is chosen before anything runs, and the test stops at once if the hooks
    // report they are not complete; the Start Menu folder is made so the removal hook has a place
    // to find the shortcut.
    void SetUp() override {
        platform::SetCurrentSide(platform::Side::Device);
        ASSERT_TRUE(hooks_.Complete());
        fs::create_directories(roots_.device() / "Windows" / "Start Menu");
    }

    // Gives true only when the key opens and its rw-access value reads back as 3. A missing key, a
    // failed read or any other value gives false, and the key is closed on every path once it has
    // been opened.
    static bool MetabaseOpensTheLibrary() {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Security\\Metabase\\RAPI\\Windows\\oxloserv.dll\\*",
                          0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        DWORD value = 0, size = sizeof value;
        const bool opened =
            RegQueryValueExW(key, u"rw-access", nullptr, nullptr, reinterpret_cast<BYTE*>(&value),
                             &size) == ERROR_SUCCESS &&
            value == 3;
        RegCloseKey(key);
        return opened;
    }
    // Creates the key if it is missing. The size of 4 bytes covers u"x" and its terminator, at two
    // bytes per UTF-16 unit.
    static void SetStartItem() {
        HKEY key = nullptr;
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, kStartItemsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr);
        RegSetValueExW(key, kStartItemsValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(u"x"), 4);
        RegCloseKey(key);
    }

    cabinstall::SetupHooks hooks_{u"setup.dll"};
};

TEST_F(SetupHooksTest, InstallingOpensAndProtectsTheServiceLibraryAndRemovingLiftsIt) {
    EXPECT_EQ(hooks_.installInit(nullptr, TRUE, FALSE, u"\\Program Files\\Zanter\\Wayscribe"), 0);
    // Without the library the policy is still applied.
    EXPECT_EQ(hooks_.installExit(nullptr, u"\\Program Files", 0, 0, 0, 0, 0), 0);
    EXPECT_TRUE(MetabaseOpensTheLibrary());
    // Nothing is there yet, so the attribute query fails.
    EXPECT_EQ(GetFileAttributesW(kServiceLibraryPath), INVALID_FILE_ATTRIBUTES);

    std::ofstream(roots_.device() / "Windows" / "oxloserv.dll") << "library";
    // Starts from the archive bit alone, so the bits the hook adds can be compared exactly.
    ASSERT_TRUE(SetFileAttributesW(kServiceLibraryPath, FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(hooks_.installExit(nullptr, u"\\Program Files", 0, 0, 0, 0, 0), 0);
    // The hook keeps archive and adds read-only, hidden and system (1, 2 and 4, together 7); the
    // read-only bit is why the delete below fails.
    EXPECT_EQ(GetFileAttributesW(kServiceLibraryPath),
              static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE | 7));
    EXPECT_FALSE(DeleteFileW(kServiceLibraryPath));  // protected
    // Removal clears the added bits and leaves archive as it was, so the file can then be deleted.
    EXPECT_EQ(hooks_.uninstallInit(nullptr, u"\\Program Files"), 0);
    EXPECT_EQ(GetFileAttributesW(kServiceLibraryPath), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_TRUE(DeleteFileW(kServiceLibraryPath));
    // With the file gone, the hook still reports success.
    EXPECT_EQ(hooks_.uninstallInit(nullptr, u"\\Program Files"), 0);  // nothing to lift
    // The end of the removal takes the grant back.
    EXPECT_EQ(hooks_.uninstallExit(nullptr), 0);
    EXPECT_FALSE(MetabaseOpensTheLibrary());
}

TEST_F(SetupHooksTest, TheShortcutGoesOnlyWhileTheStartMenuListsIt) {
    const fs::path shortcut = roots_.device() / "Windows" / "Start Menu" / "Wayscribe.lnk";
    // No key at all, then a key without the value: the shortcut stays.
    std::ofstream(shortcut) << "36#\"\\Program Files\\Zanter\\Wayscribe\\launcher.exe\"";
    // There is no key at all yet, so the hook has nothing to match and returns 0.
    EXPECT_EQ(hooks_.uninstallExit(nullptr), 0);
    EXPECT_TRUE(fs::exists(shortcut));
    HKEY key = nullptr;
    // This key holds no values, which still leaves the shortcut in place.
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, kStartItemsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                    &key, nullptr);
    RegCloseKey(key);
    EXPECT_EQ(hooks_.uninstallExit(nullptr), 0);
    EXPECT_TRUE(fs::exists(shortcut));
    // Listed: both go, and the key with them once it holds nothing else.
    SetStartItem();
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, kStartItemsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                    &key, nullptr);
    // A second value keeps the key from being empty, so only the listed value should go.
    RegSetValueExW(key, u"Other.lnk", 0, REG_SZ, reinterpret_cast<const BYTE*>(u"y"), 4);
    RegCloseKey(key);
    EXPECT_EQ(hooks_.uninstallExit(nullptr), 0);
    EXPECT_FALSE(fs::exists(shortcut));
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kStartItemsKey, 0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExW(key, kStartItemsValue, nullptr, nullptr, nullptr, nullptr),
              ERROR_FILE_NOT_FOUND);
    // Removes the extra value so that, in the next case, the key empties and is deleted.
    RegDeleteValueW(key, u"Other.lnk");
    RegCloseKey(key);
    // Listed without a file: the value goes all the same.
    SetStartItem();
    EXPECT_EQ(hooks_.uninstallExit(nullptr), 0);
    // The key held only the listed value, so it is gone as well, even though no file was there.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kStartItemsKey, 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
}

}  // namespace
