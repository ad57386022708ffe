/*
 * Checks LoadLibraryW, GetProcAddress and FreeLibrary. The tests use module_probe.dll, a library
 * found beside the running test executable, inside a fixture that provides device and desktop
 * roots. Bare names are searched on the device side in the program's folder and then in \Windows.
 * On the desktop side they are searched in C\Windows\System32 under the desktop root. Names match
 * without regard to case, and ".dll" may be left off. Code in a loaded library shares the loader's
 * registry and last error. Files that are not libraries, including truncated copies, fail with
 * ERROR_BAD_EXE_FORMAT.
 */
#include "platform/kernel/modules.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/kernel/paths.h"
#include "platform/kernel/registry.h"
#include "platform/kernel/roots.h"
#include "platform/kernel/text.h"
#include "tests/support/temp_root.h"

namespace {

namespace fs = std::filesystem;

class ModulesTest : public testing_support::RootsTest {
  protected:
    static fs::path ProbeFile() {
        // /proc/self/exe is the running executable, so the probe is found in the test binary's own
        // folder whatever the working directory is.
        return fs::read_symlink("/proc/self/exe").parent_path() / "module_probe.dll";
    }
};

TEST_F(ModulesTest, BareNamesAreFoundInTheProgramsFolderThenInWindows) {
    struct Case {
        const char16_t* name;
        bool found;
    };
    fs::create_directories(roots_.device() / "Windows");
    fs::copy_file(ProbeFile(), roots_.device() / "Windows" / "Copied.dll");
    platform::SetCurrentSide(platform::Side::Device);
    // module_probe.dll is found in the program's folder, also without its extension and in upper
    // case. Copied.dll exists only in \Windows, and its lower-case name must still match. A path
    // naming \Windows is looked up there only, so module_probe.dll is not found through it.
    for (const Case& c :
         {Case{u"module_probe.dll", true}, Case{u"MODULE_PROBE", true}, Case{u"copied.dll", true},
          Case{u"\\Windows\\copied.dll", true}, Case{u"absent.dll", false},
          Case{u"\\Windows\\module_probe.dll", false}}) {
        SCOPED_TRACE(platform::WideToUtf8(c.name));
        HMODULE module = LoadLibraryW(c.name);
        EXPECT_EQ(module != nullptr, c.found);
        if (module) {
            EXPECT_TRUE(FreeLibrary(module));
        } else {
            // A failed search must report ERROR_MOD_NOT_FOUND.
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
        }
    }
}

TEST_F(ModulesTest, TheDesktopLooksInSystem32) {
    platform::SetCurrentSide(platform::Side::Desktop);
    const fs::path system32 = roots_.desktop() / "C" / "Windows" / "System32";
    fs::create_directories(system32);
    fs::copy_file(ProbeFile(), system32 / "rapi_probe.dll");
    // On the desktop side the bare name without ".dll" is found in System32 under the desktop
    // root's C folder.
    HMODULE module = LoadLibraryW(u"rapi_probe");
    ASSERT_NE(module, nullptr);
    EXPECT_TRUE(FreeLibrary(module));
    platform::SetCurrentSide(platform::Side::Device);
}

TEST_F(ModulesTest, EntryPointsAreFoundByNameAndCallTheLoadersPlatform) {
    // A full host path loads the probe directly, without any search.
    HMODULE module = LoadLibraryW(platform::HostPathText(ProbeFile()).c_str());
    ASSERT_NE(module, nullptr);
    auto answer = reinterpret_cast<int (*)()>(GetProcAddress(module, "ProbeAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    // GetProcAddressW resolves the same exports from a UTF-16 name.
    EXPECT_NE(GetProcAddressW(module, u"ProbeWriteRegistry"), nullptr);
    // A missing export returns null and sets ERROR_PROC_NOT_FOUND.
    EXPECT_EQ(GetProcAddress(module, "ProbeMissing"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));

    // One registry, one last error: what the library writes, the loader reads.
    auto write = reinterpret_cast<LONG (*)(DWORD)>(GetProcAddress(module, "ProbeWriteRegistry"));
    // The probe writes HKCU\Software\Probe\Written from inside the library. Reading it here shows
    // that the library and the loader use one registry.
    ASSERT_EQ(write(1234), ERROR_SUCCESS);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Probe", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    DWORD value = 0, size = sizeof value, type = 0;
    EXPECT_EQ(
        RegQueryValueExW(key, u"Written", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
        ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(value, 1234u);
    auto setError = reinterpret_cast<void (*)(DWORD)>(GetProcAddress(module, "ProbeSetLastError"));
    // A last error set inside the library is the one the loader reads.
    setError(4321);
    EXPECT_EQ(GetLastError(), 4321u);

    EXPECT_TRUE(FreeLibrary(module));
    // After the single load is freed, the handle is invalid: a second FreeLibrary fails with
    // ERROR_INVALID_HANDLE, and the handle no longer resolves exports.
    EXPECT_FALSE(FreeLibrary(module));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(GetProcAddress(module, "ProbeAnswer"), nullptr);
}

TEST_F(ModulesTest, AFileThatIsNoLibraryIsABadFormat) {
    platform::SetCurrentSide(platform::Side::Device);
    fs::create_directories(roots_.device() / "Windows");
    // A text file placed where the search finds it must be refused as a bad format, not skipped as
    // if it were missing.
    std::ofstream(roots_.device() / "Windows" / "text.dll") << "not a library";
    EXPECT_EQ(LoadLibraryW(u"text.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
    EXPECT_EQ(LoadLibraryW(u""), nullptr);
}

// A library cut short (a copy stopped halfway) would be mapped past the end of its
// file and kill the process on first touch; it is refused before it is mapped.
TEST_F(ModulesTest, ALibraryCutShortIsABadFormatNotACrash) {
    platform::SetCurrentSide(platform::Side::Device);
    fs::create_directories(roots_.device() / "Windows");
    const fs::path cut = roots_.device() / "Windows" / "cut.dll";
    const uintmax_t whole = fs::file_size(ProbeFile());
    // Sizes run from an empty file up to one byte short of the whole. The final intact copy under
    // the same name loads, which shows the refusals come from the cut alone.
    for (const uintmax_t size :
         {uintmax_t{0}, uintmax_t{20}, uintmax_t{64}, uintmax_t{4000}, whole / 2, whole - 1}) {
        SCOPED_TRACE(size);
        fs::copy_file(ProbeFile(), cut, fs::copy_options::overwrite_existing);
        fs::resize_file(cut, size);
        EXPECT_EQ(LoadLibraryW(u"cut.dll"), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
    }
    fs::copy_file(ProbeFile(), cut, fs::copy_options::overwrite_existing);
    HMODULE module = LoadLibraryW(u"cut.dll");
    EXPECT_NE(module, nullptr);
    FreeLibrary(module);
}

}  // namespace
