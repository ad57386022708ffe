/*
 * Checks the registry emulation, which keeps each side's keys in a text file in .reg style under
 * that side's root and reloads the file when another program replaces it. The helpers wrap the
 * Reg* calls: CreateKey, SetDword and SetString write; GetValue queries the size and then reads;
 * GetDword opens, reads and closes; SubkeyNames and ValueNames enumerate until
 * ERROR_NO_MORE_ITEMS. The tests cover the file format and its escapes, call results and errors,
 * case-insensitive names, enumeration order, separate files per side and root, failed saves,
 * threads, child processes, saves killed midway, and damaged or hostile files.
 */
#include "platform/kernel/registry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/kill_at_each_change.h"
#include "tests/support/temp_root.h"
#include "tests/support/test_child.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RootsTest;

constexpr const WCHAR* kAppKey = u"Software\\Zanterhoff\\Wayscribe";

// A file that cannot be opened reads as an empty string.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces the file the way another program would, with a new inode, so the
// registry sees a new version.
void ReplaceFile(const fs::path& path, const std::string& text) {
    // The text is written under a temporary name and then renamed over the path. The path gets a
    // new inode in one step, so a reader sees either the old file or the new one, whole.
    fs::path temp = path.string() + ".test";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
    }
    fs::rename(temp, path);
}

fs::path DeviceFile() {
    return platform::RegistryFile(platform::Side::Device);
}

HKEY CreateKey(HKEY root, LPCWSTR subKey, DWORD* disposition = nullptr) {
    HKEY key = nullptr;
    // The key is created with an empty class, as non-volatile, with full access. A failure is
    // marked on the test, but the function still returns rather than aborting.
    LONG result = RegCreateKeyExW(root, subKey, 0, u"", REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                  nullptr, &key, disposition);
    EXPECT_EQ(result, ERROR_SUCCESS);
    return key;
}

LONG SetDword(HKEY key, LPCWSTR name, DWORD value) {
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                          sizeof value);
}

// The size counts the terminator: "abc" takes (3 + 1) × 2 = 8 bytes.
LONG SetString(HKEY key, LPCWSTR name, const std::u16string& text) {
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
}

// The value's type and bytes, or nothing with the error in *error.
std::optional<std::pair<DWORD, std::vector<BYTE>>> GetValue(HKEY key, LPCWSTR name,
                                                            LONG* error = nullptr) {
    DWORD type = 0;
    DWORD size = 0;
    // The first call passes no buffer and only learns the size. The buffer is sized to that, and
    // the second call fills it. A failure in either call is passed out through error.
    LONG result = RegQueryValueExW(key, name, nullptr, &type, nullptr, &size);
    std::vector<BYTE> data(size);
    if (result == ERROR_SUCCESS) {
        result = RegQueryValueExW(key, name, nullptr, &type, data.data(), &size);
    }
    if (error) {
        *error = result;
    }
    if (result != ERROR_SUCCESS) {
        return std::nullopt;
    }
    // Trims the buffer to the size the second call reports, in case it is smaller than the first
    // answer.
    data.resize(size);
    return std::make_pair(type, data);
}

std::optional<DWORD> GetDword(HKEY root, LPCWSTR subKey, LPCWSTR name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, subKey, 0, 0, &key) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    DWORD value = 0;
    DWORD size = sizeof value;
    LONG result =
        RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    // Only a read of exactly 4 bytes counts as a DWORD. A missing value, a shorter one, or one too
    // large for the buffer gives nothing.
    return result == ERROR_SUCCESS && size == 4 ? std::optional<DWORD>(value) : std::nullopt;
}

std::vector<std::u16string> SubkeyNames(HKEY key) {
    std::vector<std::u16string> names;
    WCHAR name[256];
    // Indexes count up from 0 until the call fails, and the only failure accepted is
    // ERROR_NO_MORE_ITEMS. The length is reset on each pass because the call overwrites it with
    // the name's length.
    for (DWORD index = 0;; ++index) {
        DWORD length = 256;
        LONG result = RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (result != ERROR_SUCCESS) {
            EXPECT_EQ(result, ERROR_NO_MORE_ITEMS);
            return names;
        }
        names.emplace_back(name, length);
    }
}

std::vector<std::u16string> ValueNames(HKEY key) {
    std::vector<std::u16string> names;
    WCHAR name[256];
    for (DWORD index = 0;; ++index) {
        DWORD length = 256;
        // Value names are enumerated the same way as subkeys, with the length reset before each
        // index.
        LONG result = RegEnumValueW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (result != ERROR_SUCCESS) {
            EXPECT_EQ(result, ERROR_NO_MORE_ITEMS);
            return names;
        }
        names.emplace_back(name, length);
    }
}

std::vector<BYTE> Bytes(const void* data, size_t size) {
    const BYTE* bytes = static_cast<const BYTE*>(data);
    return std::vector<BYTE>(bytes, bytes + size);
}

using RegistryTest = RootsTest;

// ---- the file format ----

TEST_F(RegistryTest, EveryKindOfValueSurvivesTheFile) {
    HKEY key = CreateKey(HKEY_CURRENT_USER, kAppKey);
    // The string holds quotes, a backslash, a newline, a tab, a non-ASCII letter, a character
    // outside the Basic Multilingual Plane, an unpaired surrogate and a control character. Each
    // must survive escaping into the file and back.
    std::u16string awkward = u"say \"hi\"\\path\nline\ttab \u00fc \U0001F697 ";
    awkward += static_cast<char16_t>(0xD800);  // an unpaired surrogate
    awkward += u'\x01';
    const BYTE hotkeys[] = {0x01, 0x02, 0xFF, 0x00};
    const BYTE multi[] = {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0};
    const BYTE shortDword[] = {1, 2, 3};
    const BYTE unterminated[] = {'x', 0, 'y', 0};
    struct Case {
        LPCWSTR name;
        DWORD type;
        std::vector<BYTE> data;
    };
    // The cases include the default value (empty name), empty data, odd lengths such as a 3-byte
    // DWORD and a 3-byte string, a string without a terminator, type 7 (REG_MULTI_SZ) and a type
    // number no constant names. Each must be stored byte for byte whatever its type claims.
    std::vector<Case> cases = {
        {u"Options", REG_DWORD, Bytes("\x1e\0\0\0", 4)},
        {u"XScale", REG_SZ, Bytes(u"1.5", 8)},
        {u"", REG_SZ, Bytes(u"default", 16)},
        {u"Awk\"ward\\Name\n", REG_SZ, Bytes(awkward.c_str(), (awkward.size() + 1) * 2)},
        {u"Hotkeys", REG_BINARY, Bytes(hotkeys, sizeof hotkeys)},
        {u"Empty", REG_BINARY, {}},
        {u"EmptyString", REG_SZ, {}},
        {u"Multi", 7, Bytes(multi, sizeof multi)},
        {u"ShortDword", REG_DWORD, Bytes(shortDword, sizeof shortDword)},
        {u"Unterminated", REG_SZ, Bytes(unterminated, sizeof unterminated)},
        {u"OddString", REG_SZ, Bytes(hotkeys, 3)},
        {u"HighType", 0x12345678, Bytes(hotkeys, 1)},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(RegSetValueExW(key, c.name, 0, c.type, c.data.data(),
                                 static_cast<DWORD>(c.data.size())),
                  ERROR_SUCCESS);
    }

    std::string text = ReadText(DeviceFile());
    EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\Zanterhoff\\Wayscribe]\n"
                        "\"Options\"=dword:0000001e\n"
                        "\"XScale\"=\"1.5\"\n"
                        "\"\"=\"default\"\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\"Hotkeys\"=hex:01,02,ff,00\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"Awk\\\"ward\\\\Name\\n\"=\"say \\\"hi\\\"\\\\path\\nline\\ttab "
                        "\xC3\xBC \xF0\x9F\x9A\x97 \\ud800\\u0001\"\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00\n"), std::string::npos);

    // Make the registry read the file back, and compare every byte.
    ReplaceFile(DeviceFile(), text);
    for (const Case& c : cases) {
        auto value = GetValue(key, c.name);
        ASSERT_TRUE(value) << std::string(c.name, c.name + 3);
        EXPECT_EQ(value->first, c.type);
        EXPECT_EQ(value->second, c.data);
    }
    // Reading the file back leaves it unchanged byte for byte.
    EXPECT_EQ(ReadText(DeviceFile()), text);
    RegCloseKey(key);
}

TEST_F(RegistryTest, EmptyKeysAreKeptAndFilesAreInternal) {
    HKEY key = CreateKey(HKEY_LOCAL_MACHINE, u"Drivers\\Active");
    RegCloseKey(key);
    EXPECT_EQ(DeviceFile(), roots_.device() / ".pl-registry");
    // The file is .pl-registry in the device root, and its name counts as internal to the
    // platform.
    EXPECT_TRUE(platform::IsInternalName(DeviceFile().filename().string()));
    // Creating Drivers\Active also writes its parent. Each key becomes a section line followed by
    // a blank line, even with no values.
    EXPECT_EQ(ReadText(DeviceFile()),
              "[HKEY_LOCAL_MACHINE\\Drivers]\n\n[HKEY_LOCAL_MACHINE\\Drivers\\Active]\n\n");
}

// ---- the calls ----

TEST_F(RegistryTest, QuerySizesAndShortBuffers) {
    HKEY key = CreateKey(HKEY_CURRENT_USER, kAppKey);
    ASSERT_EQ(SetString(key, u"Name", u"abc"), ERROR_SUCCESS);

    DWORD type = 0;
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(key, u"Name", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 8u);  // three characters and the terminator, in bytes
    // With both type and size null, the call only checks that the value exists.
    EXPECT_EQ(RegQueryValueExW(key, u"Name", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);

    WCHAR buffer[8] = {u'#', u'#', u'#', u'#', u'#', u'#', u'#', u'#'};
    // 6 bytes is less than the 8 needed, so the call reports ERROR_MORE_DATA and sets size to the
    // 8 bytes required.
    size = 6;
    EXPECT_EQ(
        RegQueryValueExW(key, u"Name", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size),
        ERROR_MORE_DATA);
    EXPECT_EQ(size, 8u);
    // Exactly enough room and more than enough both succeed and report the true size of 8.
    for (DWORD room : {8u, 16u}) {
        size = room;
        EXPECT_EQ(
            RegQueryValueExW(key, u"Name", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size),
            ERROR_SUCCESS);
        EXPECT_EQ(size, 8u);
        EXPECT_EQ(std::u16string(buffer), u"abc");
    }

    // A data buffer without a size pointer is refused.
    EXPECT_EQ(
        RegQueryValueExW(key, u"Name", nullptr, &type, reinterpret_cast<BYTE*>(buffer), nullptr),
        ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegQueryValueExW(key, u"Missing", nullptr, &type, nullptr, &size),
              ERROR_FILE_NOT_FOUND);

    // The default value answers to a null name and to an empty one.
    ASSERT_EQ(SetDword(key, nullptr, 7), ERROR_SUCCESS);
    EXPECT_EQ(GetDword(HKEY_CURRENT_USER, kAppKey, u""), 7u);

    // Enumeration reports short buffers the same way.
    WCHAR name[4];
    DWORD nameLength = 4;  // "Name" needs 5 with its terminator
    EXPECT_EQ(RegEnumValueW(key, 0, name, &nameLength, nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA);
    WCHAR longName[5];
    nameLength = 5;
    // The name now fits, but 2 bytes of data room are too few for 8. The call fails with
    // ERROR_MORE_DATA and reports the 8 bytes needed.
    size = 2;
    EXPECT_EQ(RegEnumValueW(key, 0, longName, &nameLength, nullptr, &type,
                            reinterpret_cast<BYTE*>(buffer), &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(size, 8u);
    nameLength = 5;
    size = 16;
    EXPECT_EQ(RegEnumValueW(key, 0, longName, &nameLength, nullptr, &type,
                            reinterpret_cast<BYTE*>(buffer), &size),
              ERROR_SUCCESS);
    // On success, the name length excludes the terminator: "Name" gives 4.
    EXPECT_EQ(nameLength, 4u);
    EXPECT_EQ(std::u16string(longName), u"Name");
    EXPECT_EQ(std::u16string(buffer), u"abc");
    RegCloseKey(key);
}

TEST_F(RegistryTest, ErrorsForBadHandlesAndArguments) {
    HKEY key = CreateKey(HKEY_CURRENT_USER, kAppKey);
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    HKEY bogus = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x1234));
    DWORD size = 4;
    DWORD value = 0;
    HKEY opened = nullptr;
    WCHAR name[16];
    DWORD nameLength = 16;
    // A handle already closed and a made-up one must each fail every call with
    // ERROR_INVALID_HANDLE.
    for (HKEY bad : {key, bogus}) {
        EXPECT_EQ(RegCloseKey(bad), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegQueryValueExW(bad, u"X", nullptr, nullptr, nullptr, &size),
                  ERROR_INVALID_HANDLE);
        EXPECT_EQ(SetDword(bad, u"X", 1), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegOpenKeyExW(bad, u"X", 0, 0, &opened), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegEnumKeyExW(bad, 0, name, &nameLength, nullptr, nullptr, nullptr, nullptr),
                  ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegFlushKey(bad), ERROR_INVALID_HANDLE);
    }
    // Predefined roots can be closed and flushed without error.
    EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
    EXPECT_EQ(RegFlushKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
    // A null result pointer is refused. A missing key fails with ERROR_FILE_NOT_FOUND and leaves
    // the result null.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kAppKey, 0, 0, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Nothing", 0, 0, &opened),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(opened, nullptr);
    // Null data with a non-zero size is refused.
    EXPECT_EQ(RegSetValueExW(HKEY_CURRENT_USER, u"X", 0, REG_BINARY, nullptr, 4),
              ERROR_INVALID_PARAMETER);
    // A single component of 256 characters is refused. So is a path 513 levels deep, and a name
    // containing a newline.
    std::u16string tooLong(256, u'k');
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, tooLong.c_str(), 0, nullptr, 0, 0, nullptr,
                              &opened, nullptr),
              ERROR_INVALID_PARAMETER);
    std::u16string tooDeep;
    for (int i = 0; i < 513; ++i) {
        tooDeep += u"k\\";
    }
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, tooDeep.c_str(), 0, nullptr, 0, 0, nullptr,
                              &opened, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Bad\nName", 0, nullptr, 0, 0, nullptr, &opened,
                              nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegQueryValueExW(HKEY_CURRENT_USER, u"X", nullptr, nullptr,
                               reinterpret_cast<BYTE*>(&value), &size),
              ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, KeyAndValueNamesIgnoreCaseAndKeepIt) {
    DWORD disposition = 0;
    // Names match without regard to case, non-ASCII letters included: Ä and ä find the same key.
    // So the second create reports REG_OPENED_EXISTING_KEY.
    HKEY created = CreateKey(HKEY_CURRENT_USER, u"Software\\MixedCase\\\u00C4rger", &disposition);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    ASSERT_EQ(SetDword(created, u"RouteAlgo", 1), ERROR_SUCCESS);

    HKEY again = CreateKey(HKEY_CURRENT_USER, u"SOFTWARE\\mixedcase\\\u00E4RGER", &disposition);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    // ROUTEALGO overwrites RouteAlgo, but the value and the key both keep the spelling they were
    // first created with, in enumeration and in the file.
    ASSERT_EQ(SetDword(again, u"ROUTEALGO", 2), ERROR_SUCCESS);
    // A leading backslash names the same key.
    EXPECT_EQ(GetDword(HKEY_CURRENT_USER, u"\\software\\MIXEDCASE\\\u00C4RGER", u"routealgo"), 2u);
    EXPECT_EQ(ValueNames(created), std::vector<std::u16string>{u"RouteAlgo"});

    HKEY software = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"software", 0, KEY_READ, &software), ERROR_SUCCESS);
    EXPECT_EQ(SubkeyNames(software), std::vector<std::u16string>{u"MixedCase"});
    // Key names are written to the file as UTF-8, so Ä appears as C3 84.
    EXPECT_NE(ReadText(DeviceFile()).find("[HKEY_CURRENT_USER\\Software\\MixedCase\\\xC3\x84rger]"),
              std::string::npos);
    for (HKEY key : {created, again, software}) {
        RegCloseKey(key);
    }
}

TEST_F(RegistryTest, EnumerationOrderIsStable) {
    HKEY key = CreateKey(HKEY_LOCAL_MACHINE, u"Drivers\\Active");
    for (LPCWSTR name : {u"b", u"C", u"a", u"10", u"2"}) {
        RegCloseKey(CreateKey(key, name));
    }
    for (LPCWSTR name : {u"Name", u"Key", u"PnpId"}) {
        ASSERT_EQ(SetString(key, name, u"x"), ERROR_SUCCESS);
    }
    // Subkeys come back sorted as text and ignoring case, so "10" comes before "2" and "C" after
    // "b". Values come back in the order they were created.
    std::vector<std::u16string> keys{u"10", u"2", u"a", u"b", u"C"};
    std::vector<std::u16string> values{u"Name", u"Key", u"PnpId"};
    EXPECT_EQ(SubkeyNames(key), keys);
    EXPECT_EQ(ValueNames(key), values);

    // The order survives reading the file back and changing a value.
    ReplaceFile(DeviceFile(), ReadText(DeviceFile()));
    ASSERT_EQ(SetString(key, u"name", u"changed"), ERROR_SUCCESS);
    EXPECT_EQ(SubkeyNames(key), keys);
    EXPECT_EQ(ValueNames(key), values);

    WCHAR name[2];
    DWORD length = 2;
    // The first subkey, "10", needs 3 characters with its terminator, so a 2-character buffer
    // gives ERROR_MORE_DATA. Index 5 is past the five subkeys.
    EXPECT_EQ(RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA);
    length = 2;
    EXPECT_EQ(RegEnumKeyExW(key, 5, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
    RegCloseKey(key);
}

TEST_F(RegistryTest, DeletingKeysAndValues) {
    HKEY leaf = CreateKey(HKEY_CURRENT_USER, u"Software\\Gone\\Deeper\\Leaf");
    ASSERT_EQ(SetDword(leaf, u"V", 1), ERROR_SUCCESS);
    // Deleting a value ignores case, and a second delete of the same value fails with
    // ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(RegDeleteValueW(leaf, u"v"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(leaf, u"V"), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(SetDword(leaf, u"V", 1), ERROR_SUCCESS);

    // The handheld removes a key with everything under it.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\Gone"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\Gone"), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(GetDword(HKEY_CURRENT_USER, u"Software\\Gone\\Deeper\\Leaf", u"V"));
    EXPECT_EQ(SetDword(leaf, u"V", 2), ERROR_KEY_DELETED);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(ReadText(DeviceFile()).find("Gone"), std::string::npos);
    RegCloseKey(leaf);

    // The desktop refuses while subkeys remain.
    platform::SetCurrentSide(platform::Side::Desktop);
    RegCloseKey(CreateKey(HKEY_CURRENT_USER, u"Software\\Gone\\Deeper"));
    // On the desktop side, deletion is refused with ERROR_ACCESS_DENIED until the subkeys are
    // deleted first, deepest first.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\Gone"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\Gone\\Deeper"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\Gone"), ERROR_SUCCESS);
    platform::SetCurrentSide(platform::Side::Device);
}

TEST_F(RegistryTest, EachSideAndRootHasItsOwnFile) {
    RegCloseKey(CreateKey(HKEY_CURRENT_USER, kAppKey));
    HKEY device = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kAppKey, 0, 0, &device), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(device, u"Side", 1), ERROR_SUCCESS);

    platform::SetCurrentSide(platform::Side::Desktop);
    // The desktop side has its own file, so the device's value is not visible through
    // HKEY_CURRENT_USER there.
    EXPECT_FALSE(GetDword(HKEY_CURRENT_USER, kAppKey, u"Side"));
    HKEY desktop = CreateKey(HKEY_CURRENT_USER, kAppKey);
    ASSERT_EQ(SetDword(desktop, u"Side", 2), ERROR_SUCCESS);
    // The device's registry stays reachable from the desktop side, and keys opened
    // before the switch stay on their side.
    HKEY deviceRoot = nullptr;
    // OpenRegistryRoot gives a handle to the device side's root while the desktop side is current.
    ASSERT_EQ(platform::OpenRegistryRoot(platform::Side::Device, HKEY_CURRENT_USER, &deviceRoot),
              ERROR_SUCCESS);
    EXPECT_EQ(GetDword(deviceRoot, kAppKey, u"Side"), 1u);
    // A handle opened before the switch keeps reading the device side.
    EXPECT_EQ(GetDword(device, nullptr, u"Side"), 1u);
    platform::SetCurrentSide(platform::Side::Device);
    EXPECT_EQ(GetDword(HKEY_CURRENT_USER, kAppKey, u"Side"), 1u);
    // The desktop side wrote its own .pl-registry under the desktop root.
    EXPECT_TRUE(fs::exists(roots_.desktop() / ".pl-registry"));

    // A new root starts empty; returning to the old one finds its values.
    platform::SetDeviceRoot(roots_.base() / "other-device");
    EXPECT_FALSE(GetDword(HKEY_CURRENT_USER, kAppKey, u"Side"));
    platform::SetDeviceRoot(roots_.device());
    EXPECT_EQ(GetDword(HKEY_CURRENT_USER, kAppKey, u"Side"), 1u);
    for (HKEY key : {device, desktop, deviceRoot}) {
        EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    }
}

TEST_F(RegistryTest, FailedSaveIsReportedAndChangesNothing) {
    HKEY key = CreateKey(HKEY_CURRENT_USER, kAppKey);
    ASSERT_EQ(SetDword(key, u"Options", 1), ERROR_SUCCESS);
    fs::path temp = DeviceFile().string() + ".tmp";
    // A directory at the save's temporary path makes writing the temporary file fail. Both the
    // update and the addition report ERROR_CANTWRITE, and the registry in memory keeps its old
    // state.
    fs::create_directory(temp);  // the temporary file cannot be created
    EXPECT_EQ(SetDword(key, u"Options", 2), ERROR_CANTWRITE);
    EXPECT_EQ(SetDword(key, u"Added", 2), ERROR_CANTWRITE);
    EXPECT_EQ(GetDword(key, nullptr, u"Options"), 1u);
    EXPECT_FALSE(GetDword(key, nullptr, u"Added"));
    fs::remove(temp);
    // With the obstacle removed, saves work again.
    EXPECT_EQ(SetDword(key, u"Options", 3), ERROR_SUCCESS);
    EXPECT_EQ(GetDword(key, nullptr, u"Options"), 3u);
    RegCloseKey(key);
}

// Four threads each create the key, then write and read back 30 values of their own. Names are
// "T<thread>-<letter>", and 'A' + i runs past 'Z' into punctuation but stays distinct. A total of
// 120 names means no thread's write was lost.
TEST_F(RegistryTest, ThreadsShareTheRegistry) {
    constexpr int kThreads = 4;
    constexpr int kValues = 30;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            HKEY key = CreateKey(HKEY_CURRENT_USER, kAppKey);
            for (int i = 0; i < kValues; ++i) {
                std::u16string name = u"T" + std::u16string(1, u'0' + t) + u"-" +
                                      std::u16string(1, static_cast<char16_t>(u'A' + i));
                EXPECT_EQ(SetDword(key, name.c_str(), t * 100 + i), ERROR_SUCCESS);
                EXPECT_EQ(GetDword(key, nullptr, name.c_str()), static_cast<DWORD>(t * 100 + i));
            }
            RegCloseKey(key);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    HKEY key = CreateKey(HKEY_CURRENT_USER, kAppKey);
    EXPECT_EQ(ValueNames(key).size(), static_cast<size_t>(kThreads * kValues));
    RegCloseKey(key);
}

// ---- between processes ----

TEST_CHILD(RegistryReadParentWriteOwn) {
    // The child sees the parent's value only through the saved file. It exits with 1, 2 or 3 to
    // show which step failed.
    if (GetDword(HKEY_CURRENT_USER, kAppKey, u"FromParent") != 41u) {
        return 1;
    }
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kAppKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
        return 2;
    }
    if (SetDword(key, u"FromChild", 42) != ERROR_SUCCESS) {
        return 3;
    }
    RegCloseKey(key);
    return 0;
}

TEST_F(RegistryTest, ValueWrittenByOneProcessIsReadByAnother) {
    HKEY key = CreateKey(HKEY_CURRENT_USER, kAppKey);
    ASSERT_EQ(SetDword(key, u"FromParent", 41), ERROR_SUCCESS);
    // The parent reads FromChild before the child runs and finds nothing. After the child exits,
    // the same handle reads the child's value, so the parent reloads the file the child replaced.
    EXPECT_FALSE(GetDword(key, nullptr, u"FromChild"));  // loaded before the child writes
    ASSERT_EQ(testing_support::RunChild("RegistryReadParentWriteOwn"), 0);
    EXPECT_EQ(GetDword(key, nullptr, u"FromChild"), 42u);
    EXPECT_EQ(GetDword(key, nullptr, u"FromParent"), 41u);
    RegCloseKey(key);
}

TEST_F(RegistryTest, SavesThatDoNotWaitForTheDiskAreStillReadByAnother) {
    struct Durable {
        // The guard turns off waiting for the disk for this test only, and restores it even when
        // an assertion returns early.
        Durable() { platform::SetRegistrySavesDurable(false); }
        ~Durable() { platform::SetRegistrySavesDurable(true); }
    } notWaiting;
    HKEY key = CreateKey(HKEY_CURRENT_USER, kAppKey);
    ASSERT_EQ(SetDword(key, u"FromParent", 41), ERROR_SUCCESS);
    ASSERT_EQ(testing_support::RunChild("RegistryReadParentWriteOwn"), 0);
    EXPECT_EQ(GetDword(key, nullptr, u"FromChild"), 42u);
    RegCloseKey(key);
}

// Kept in memory, changes are read back but never written; turned off, the registry is
// what its file holds again.
TEST_F(RegistryTest, ARegistryKeptInMemoryLeavesItsFileAsItWas) {
    HKEY key = CreateKey(HKEY_CURRENT_USER, kAppKey);
    ASSERT_EQ(SetDword(key, u"OnDisk", 1), ERROR_SUCCESS);
    const auto file = platform::RegistryFile(platform::Side::Device);
    auto bytesOf = [&] {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string before = bytesOf();
    // While the registry is kept in memory, writes succeed and read back, but the file's bytes
    // stay as they were. Turning it off reloads the file, so the earlier value returns and the
    // value added in memory is gone.
    platform::SetRegistryKeptInMemory(true);
    EXPECT_EQ(SetDword(key, u"OnDisk", 2), ERROR_SUCCESS);
    EXPECT_EQ(SetDword(key, u"InMemory", 3), ERROR_SUCCESS);
    EXPECT_EQ(GetDword(key, nullptr, u"OnDisk"), 2u);
    EXPECT_EQ(GetDword(key, nullptr, u"InMemory"), 3u);
    EXPECT_EQ(bytesOf(), before);
    platform::SetRegistryKeptInMemory(false);
    EXPECT_EQ(GetDword(key, nullptr, u"OnDisk"), 1u);
    EXPECT_FALSE(GetDword(key, nullptr, u"InMemory"));
    RegCloseKey(key);
}

constexpr int kWriterValues = 25;

TEST_CHILD(RegistryWriteMany) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kAppKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
        return 1;
    }
    for (int i = 0; i < kWriterValues; ++i) {
        // Each writer's names are "<arg>-<i>", so writers never share a name.
        std::string name = args.at(0) + "-" + std::to_string(i);
        if (SetDword(key, std::u16string(name.begin(), name.end()).c_str(), i) != ERROR_SUCCESS) {
            return 2;
        }
    }
    RegCloseKey(key);
    return 0;
}

TEST_F(RegistryTest, WritersInSeveralProcessesLoseNoUpdate) {
    std::vector<pid_t> children;
    for (const char* writer : {"a", "b", "c"}) {
        // Three children and the parent, which calls the same child body directly with "parent",
        // write at the same time. 4 × 25 names in the end means no process's save overwrote
        // another's additions.
        children.push_back(testing_support::StartChild("RegistryWriteMany", {writer}));
    }
    ASSERT_EQ(TestChild_RegistryWriteMany({"parent"}), 0);
    for (pid_t child : children) {
        EXPECT_EQ(testing_support::WaitChild(child), 0);
    }
    HKEY key = CreateKey(HKEY_CURRENT_USER, kAppKey);
    EXPECT_EQ(ValueNames(key).size(), static_cast<size_t>(4 * kWriterValues));
    EXPECT_EQ(GetDword(key, nullptr, u"b-24"), 24u);
    RegCloseKey(key);
}

// A blob whose first four bytes hold a counter and whose other bytes repeat its low
// byte, so a value mixed from two saves shows.
constexpr size_t kBlobSize = 48 * 1024;

std::vector<BYTE> Blob(uint32_t counter) {
    // The first four bytes hold the counter in host byte order, and the rest repeat its low byte.
    // For example, counter 258 (0x102) on a little-endian host gives 02 01 00 00 followed by 02
    // repeated.
    std::vector<BYTE> blob(kBlobSize, static_cast<BYTE>(counter));
    std::memcpy(blob.data(), &counter, 4);
    return blob;
}

TEST_CHILD(RegistrySaveLoop) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kAppKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
        return 1;
    }
    // The loop saves forever and only returns when a save fails. It ends when the parent kills it.
    for (uint32_t counter = 1;; ++counter) {
        std::vector<BYTE> blob = Blob(counter);
        if (RegSetValueExW(key, u"Blob", 0, REG_BINARY, blob.data(),
                           static_cast<DWORD>(blob.size())) != ERROR_SUCCESS) {
            return 2;
        }
    }
}

// The counter of a consistent blob, or 0.
uint32_t BlobCounter(HKEY key) {
    auto value = GetValue(key, u"Blob");
    if (!value || value->second.size() != kBlobSize) {
        return 0;
    }
    uint32_t counter;
    std::memcpy(&counter, value->second.data(), 4);
    // Only a blob equal to Blob of its own counter counts. A value mixed from two saves, or cut
    // short, reads as 0.
    return value->second == Blob(counter) ? counter : 0;
}

TEST_F(RegistryTest, WriterKilledWhileSavingLeavesOldOrNewValue) {
    HKEY key = CreateKey(HKEY_CURRENT_USER, kAppKey);
    fs::path corrupt = DeviceFile().string() + ".corrupt";
    // For each delay, the test starts a writer and waits up to 20 s for its first whole blob. It
    // then reads repeatedly until the kill time, requiring the counter never to go down. After a
    // SIGKILL, the value left must be whole and no older than the last one seen.
    for (int delayMs : {0, 5, 11, 23, 47}) {
        pid_t child = testing_support::StartChild("RegistrySaveLoop");
        uint32_t before = 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while ((before = BlobCounter(key)) == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Readers meanwhile see one whole save after another.
        auto killAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
        uint32_t seen = before;
        bool ordered = true;
        while (before > 0 && ordered && std::chrono::steady_clock::now() < killAt) {
            uint32_t now = BlobCounter(key);
            ordered = now >= seen;
            seen = now;
        }
        kill(child, SIGKILL);
        // WaitChild reports death by a signal as 128 plus the signal number.
        ASSERT_EQ(testing_support::WaitChild(child), 128 + SIGKILL) << "delay " << delayMs;
        ASSERT_GT(before, 0u) << "the writer never saved";
        ASSERT_TRUE(ordered) << "a reader saw a broken or older value, delay " << delayMs;
        uint32_t after = BlobCounter(key);
        EXPECT_GE(after, seen) << "delay " << delayMs;
        // The file read back whole: saving it again keeps no unreadable original.
        ASSERT_EQ(SetDword(key, u"Round", static_cast<DWORD>(delayMs)), ERROR_SUCCESS);
        EXPECT_FALSE(fs::exists(corrupt)) << "delay " << delayMs;
        EXPECT_EQ(BlobCounter(key), after);
        // Deleting the blob means the next round's wait sees only the new writer's saves.
        ASSERT_EQ(RegDeleteValueW(key, u"Blob"), ERROR_SUCCESS);
    }
    RegCloseKey(key);
}

// A save killed before any one of its changes to the files leaves the old values or
// the new ones, never one of each, and an unreadable original stays somewhere whole.
TEST_F(RegistryTest, ASaveKilledAtAnyStepLeavesTheOldValuesOrTheNew) {
    // The test is skipped with the helper's reason when that reason is not empty.
    if (const std::string& refusal = testing_support::TracingRefusal(); !refusal.empty())
        GTEST_SKIP() << refusal;
    const std::string damaged =
        "[HKEY_CURRENT_USER\\Software\\Zanterhoff\\Wayscribe]\r\n"
        "\"A\"=dword:00000001\r\n"
        "\"B\"=dword:00000001\r\n"
        "not a registry line\r\n";
    const fs::path corrupt = DeviceFile().string() + ".corrupt";
    // Both values are written in one RegSetValuesW call, so a single save changes A and B
    // together.
    auto pair = [](DWORD value) {
        return std::vector<platform::RegValueWrite>{{u"A", REG_DWORD, Bytes(&value, 4)},
                                                    {u"B", REG_DWORD, Bytes(&value, 4)}};
    };
    HKEY key = CreateKey(HKEY_CURRENT_USER, kAppKey);
    for (bool fromDamaged : {false, true}) {
        SCOPED_TRACE(fromDamaged ? "from a file with a damaged line" : "from a whole file");
        // Each run starts over: either a whole file with A = B = 1 saved through the registry, or
        // the damaged text, which also holds A = B = 1.
        auto prepare = [&] {
            fs::remove(corrupt);
            if (fromDamaged) {
                ReplaceFile(DeviceFile(), damaged);
            } else {
                ASSERT_EQ(platform::RegSetValuesW(key, pair(1)), ERROR_SUCCESS);
            }
        };
        // After each kill point, A and B must be equal. If the save was killed, 1 or 2 is allowed;
        // if it ran to the end, both must be 2. For the damaged start, the damaged text must still
        // exist whole, either as the file or as its .corrupt copy.
        auto check = [&](int change, bool killed) {
            SCOPED_TRACE(change);
            const std::optional<DWORD> a = GetDword(key, nullptr, u"A");
            const std::optional<DWORD> b = GetDword(key, nullptr, u"B");
            EXPECT_EQ(a, b);
            EXPECT_EQ(a, killed && a == 1u ? 1u : 2u);
            if (fromDamaged) {
                EXPECT_TRUE(ReadText(DeviceFile()) == damaged || ReadText(corrupt) == damaged);
            }
        };
        EXPECT_GT(testing_support::KillAtEachFileChange(
                      prepare, [&] { platform::RegSetValuesW(key, pair(2)); }, check),
                  2);
    }
    RegCloseKey(key);
}

// ---- damaged files ----

TEST_F(RegistryTest, DamagedLinesAreSkippedAndTheOriginalIsKept) {
    // Each line after the valid section is wrong in one way: no quotes, a short DWORD, a missing
    // closing quote, a bad hex digit, an unknown escape, bad UTF-8 in a name, or a missing "=".
    // Sections with an unknown root, an empty component or no closing bracket are skipped with
    // their values. A later valid section is still read. The file also starts with a byte-order
    // mark and a comment and mixes CRLF and LF endings.
    const std::string damaged =
        "\xEF\xBB\xBF; written by hand\r\n"
        "[HKEY_CURRENT_USER\\Software\\Zanterhoff\\Wayscribe]\r\n"
        "\"Good\"=dword:00000010\r\n"
        "this is not a registry line\n"
        "\"ShortDword\"=dword:123\n"
        "\"Cut\"=\"no closing quote\n"
        "\"BadHex\"=hex:0g,01\n"
        "\"BadEscape\"=\"\\q\"\n"
        "\"BadUtf8\xC3\"=dword:00000001\n"
        "\"NoEquals\" dword:00000001\n"
        "  \"Spaced\" = \"kept\"  \n"
        "[HKEY_NOWHERE\\Software]\n"
        "\"Orphan\"=dword:00000001\n"
        "[HKEY_CURRENT_USER\\Bad\\\\Empty]\n"
        "[HKEY_CURRENT_USER\\Unclosed\n"
        "[HKEY_LOCAL_MACHINE\\Drivers\\Active\\01]\n"
        "\"Name\"=\"COM1:\"\n";
    ReplaceFile(DeviceFile(), damaged);

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kAppKey, 0, 0, &key), ERROR_SUCCESS);
    // Spaces around the name, around "=", and at the ends of a line are allowed, so Spaced is
    // kept. "kept" with its terminator is 10 bytes.
    EXPECT_EQ(ValueNames(key), (std::vector<std::u16string>{u"Good", u"Spaced"}));
    EXPECT_EQ(GetDword(key, nullptr, u"Good"), 16u);
    EXPECT_EQ(GetValue(key, u"Spaced")->second, Bytes(u"kept", 10));
    HKEY software = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software", 0, 0, &software), ERROR_SUCCESS);
    // The skipped sections add no keys: HKEY_CURRENT_USER holds only Software, and Software holds
    // only the valid section's first component.
    EXPECT_EQ(SubkeyNames(software), std::vector<std::u16string>{u"Zanterhoff"});
    HKEY currentUser = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, nullptr, 0, 0, &currentUser), ERROR_SUCCESS);
    EXPECT_EQ(SubkeyNames(currentUser), std::vector<std::u16string>{u"Software"});
    HKEY port = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Drivers\\Active\\01", 0, 0, &port),
              ERROR_SUCCESS);
    EXPECT_EQ(GetValue(port, u"Name")->second, Bytes(u"COM1:", 12));

    // The first save keeps the unreadable original beside the new file, once.
    fs::path corrupt = DeviceFile().string() + ".corrupt";
    // The first save writes the damaged text unchanged to .corrupt and a new file without the bad
    // lines. After .corrupt is removed, the next save, now from a whole file, creates none.
    EXPECT_FALSE(fs::exists(corrupt));
    ASSERT_EQ(SetDword(key, u"Good", 17), ERROR_SUCCESS);
    EXPECT_EQ(ReadText(corrupt), damaged);
    EXPECT_EQ(ReadText(DeviceFile()).find("not a registry line"), std::string::npos);
    fs::remove(corrupt);
    ASSERT_EQ(SetDword(key, u"Good", 18), ERROR_SUCCESS);
    EXPECT_FALSE(fs::exists(corrupt));
    for (HKEY opened : {key, software, currentUser, port}) {
        RegCloseKey(opened);
    }
}

TEST_F(RegistryTest, TruncatedFileNeverGivesAWrongValue) {
    HKEY key = CreateKey(HKEY_CURRENT_USER, kAppKey);
    const BYTE hotkeys[] = {0x70, 0, 0, 0, 0x05, 0, 0, 0, 0x71, 0, 0, 0, 0x07, 0, 0, 0};
    ASSERT_EQ(SetDword(key, u"NMEABaud", 4800), ERROR_SUCCESS);
    ASSERT_EQ(SetString(key, u"XScale", u"1.25"), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, u"Hotkeys", 0, REG_BINARY, hotkeys, sizeof hotkeys),
              ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key, u"CommPort", 3), ERROR_SUCCESS);
    // The values are written in the order NMEABaud, XScale, Hotkeys, CommPort. A file cut early
    // therefore holds NMEABaud without CommPort, which sawPartial uses to prove a cut file was
    // really read.
    const std::string full = ReadText(DeviceFile());
    const auto baud = GetValue(key, u"NMEABaud");
    const auto scale = GetValue(key, u"XScale");
    const auto port = GetValue(key, u"CommPort");

    bool sawPartial = false;  // a cut file really was read
    // Every length from 0 to the whole file is tried. A cut before the key's section is complete
    // opens no key, and that length is skipped.
    for (size_t length = 0; length <= full.size(); ++length) {
        SCOPED_TRACE(length);
        ReplaceFile(DeviceFile(), full.substr(0, length));
        HKEY opened = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, kAppKey, 0, 0, &opened) != ERROR_SUCCESS) {
            continue;
        }
        // Fixed-size and quoted values are whole or absent; a binary value cut at a
        // comma reads shorter, never different.
        using Expected = std::pair<LPCWSTR, decltype(GetValue(key, u""))>;
        for (const auto& [name, expected] :
             std::vector<Expected>{{u"NMEABaud", baud}, {u"XScale", scale}, {u"CommPort", port}}) {
            auto value = GetValue(opened, name);
            if (value) {
                EXPECT_EQ(value, expected);
            }
        }
        sawPartial =
            sawPartial || (GetValue(opened, u"NMEABaud") && !GetValue(opened, u"CommPort"));
        // Binary data is written as comma-separated bytes, so a cut value reads back as a prefix
        // of the original, never as different bytes.
        if (auto value = GetValue(opened, u"Hotkeys")) {
            ASSERT_LE(value->second.size(), sizeof hotkeys);
            EXPECT_EQ(value->second, Bytes(hotkeys, value->second.size()));
        }
        RegCloseKey(opened);
    }
    EXPECT_TRUE(sawPartial);
    RegCloseKey(key);
}

TEST_F(RegistryTest, HostileFilesDoNotCrash) {
    // The test files are a key 2000 levels deep, 20,000 bytes of noise from a fixed-seed linear
    // congruential generator, a single line with 300,000 commas, and NUL bytes followed by an
    // unclosed bracket.
    std::string deep = "[HKEY_CURRENT_USER";
    for (int i = 0; i < 2000; ++i) {
        deep += "\\k";
    }
    deep += "]\n\"V\"=dword:00000001\n";
    std::string noise;
    uint32_t seed = 12345;
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 1103515245 + 12345;
        noise += static_cast<char>(seed >> 16);
    }
    std::string longLine =
        "[HKEY_CURRENT_USER\\X]\n\"Blob\"=hex:" + std::string(300000, ',') + "\n";
    for (const std::string& text : {deep, noise, longLine, std::string("\0\0\0\n[", 6)}) {
        ReplaceFile(DeviceFile(), text);
        // The registry stays usable over whatever it read.
        HKEY key = CreateKey(HKEY_CURRENT_USER, kAppKey);
        EXPECT_EQ(SetDword(key, u"After", 5), ERROR_SUCCESS);
        EXPECT_EQ(GetDword(HKEY_CURRENT_USER, kAppKey, u"After"), 5u);
        RegCloseKey(key);
    }
    // A key nested deeper than the platform allows is skipped whole.
    ReplaceFile(DeviceFile(), deep);
    HKEY key = nullptr;
    // Even the first level "k" is absent, so no part of the too-deep path was created.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"k", 0, 0, &key), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, UnreadableFileIsReportedAndNotOverwritten) {
    // An oversized file (sparse, so it costs nothing) and a folder in the file's place.
    {
        // 65 << 20 is 68,157,440 bytes (65 MiB), written as a sparse file. Reading it fails with
        // ERROR_CANTREAD, writing is refused with the same error, and the file keeps its size.
        int fd = open(DeviceFile().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, 65 << 20), 0);
        close(fd);
    }
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, nullptr, 0, 0, &key), ERROR_CANTREAD);
    EXPECT_EQ(SetDword(HKEY_CURRENT_USER, u"X", 1), ERROR_CANTREAD);
    EXPECT_EQ(fs::file_size(DeviceFile()), static_cast<uintmax_t>(65 << 20));

    fs::remove(DeviceFile());
    // A directory in the file's place gives the same errors and is left in place.
    fs::create_directory(DeviceFile());
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, nullptr, 0, 0, &key), ERROR_CANTREAD);
    EXPECT_EQ(SetDword(HKEY_CURRENT_USER, u"X", 1), ERROR_CANTREAD);
    EXPECT_TRUE(fs::is_directory(DeviceFile()));
}

}  // namespace
