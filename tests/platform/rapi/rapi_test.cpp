// The remote API end to end: the desktop's "rapi.dll" loaded into this test, the
// cradle program as a child serving a device root of the test's own.
#include "platform/rapi/rapi.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/kernel/kernel.h"
#include "platform/rapi/protocol.h"
#include "tests/support/cradle_child.h"
#include "tests/support/temp_root.h"

namespace {

namespace fs = std::filesystem;
using namespace platform::rapi;
using testing_support::CradleChild;

// Looks up an export by name and casts it to F. The cast checks nothing, so giving the wrong
// pointer type for a name is not caught here.
template <class F>
F Entry(HMODULE module, const char* name) {
    return reinterpret_cast<F>(GetProcAddress(module, name));
}

// A dock file as the cradle leaves it: the user's alone.
void WriteOwnDock(const fs::path& file, const std::string& text) {
    // The temporary stream closes at the end of its statement, so the permissions are set on the
    // finished file. The file is limited to owner read and write because the dock test expects
    // docks open to others to be refused.
    std::ofstream(file) << text;
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
}

// The library's entry points, as the desktop program looks them up.
struct Rapi {
    HMODULE module = LoadLibraryW(u"rapi.dll");
    PFN_CeRapiInitEx InitEx = Entry<PFN_CeRapiInitEx>(module, "CeRapiInitEx");
    PFN_CeRapiUninit Uninit = Entry<PFN_CeRapiUninit>(module, "CeRapiUninit");
    PFN_CeRapiInvoke Invoke = Entry<PFN_CeRapiInvoke>(module, "CeRapiInvoke");
    PFN_CeGetFileAttributes GetFileAttributes =
        Entry<PFN_CeGetFileAttributes>(module, "CeGetFileAttributes");
    PFN_CeCreateDirectory CreateDirectory =
        Entry<PFN_CeCreateDirectory>(module, "CeCreateDirectory");
    PFN_CeCopyFile CopyFile = Entry<PFN_CeCopyFile>(module, "CeCopyFile");
    PFN_CeDeleteFile DeleteFile = Entry<PFN_CeDeleteFile>(module, "CeDeleteFile");
    PFN_CeMoveFile MoveFile = Entry<PFN_CeMoveFile>(module, "CeMoveFile");
    PFN_CeGetFileSize GetFileSize = Entry<PFN_CeGetFileSize>(module, "CeGetFileSize");
    PFN_CeCreateFile CreateFile = Entry<PFN_CeCreateFile>(module, "CeCreateFile");
    PFN_CeReadFile ReadFile = Entry<PFN_CeReadFile>(module, "CeReadFile");
    PFN_CeSetFilePointer SetFilePointer = Entry<PFN_CeSetFilePointer>(module, "CeSetFilePointer");
    PFN_CeWriteFile WriteFile = Entry<PFN_CeWriteFile>(module, "CeWriteFile");
    PFN_CeCloseHandle CloseHandle = Entry<PFN_CeCloseHandle>(module, "CeCloseHandle");
    PFN_CeFindFirstFile FindFirstFile = Entry<PFN_CeFindFirstFile>(module, "CeFindFirstFile");
    PFN_CeFindNextFile FindNextFile = Entry<PFN_CeFindNextFile>(module, "CeFindNextFile");
    PFN_CeFindClose FindClose = Entry<PFN_CeFindClose>(module, "CeFindClose");
    PFN_CeRegCreateKeyEx RegCreateKeyEx = Entry<PFN_CeRegCreateKeyEx>(module, "CeRegCreateKeyEx");
    PFN_CeRegOpenKeyEx RegOpenKeyEx = Entry<PFN_CeRegOpenKeyEx>(module, "CeRegOpenKeyEx");
    PFN_CeRegSetValueEx RegSetValueEx = Entry<PFN_CeRegSetValueEx>(module, "CeRegSetValueEx");
    PFN_CeRegQueryValueEx RegQueryValueEx =
        Entry<PFN_CeRegQueryValueEx>(module, "CeRegQueryValueEx");
    PFN_CeRegCloseKey RegCloseKey = Entry<PFN_CeRegCloseKey>(module, "CeRegCloseKey");
    PFN_CeGetSystemInfo GetSystemInfo = Entry<PFN_CeGetSystemInfo>(module, "CeGetSystemInfo");
    PFN_CeGetVersionEx GetVersionEx = Entry<PFN_CeGetVersionEx>(module, "CeGetVersionEx");
    PFN_CeGlobalMemoryStatus GlobalMemoryStatus =
        Entry<PFN_CeGlobalMemoryStatus>(module, "CeGlobalMemoryStatus");
    PFN_CeSHCreateShortcut CreateShortcut =
        Entry<PFN_CeSHCreateShortcut>(module, "CeSHCreateShortcut");

    // Uninit runs before FreeLibrary because the library's code must still be loaded while its
    // cleanup runs. The malformed-reply test calls Uninit itself, so it runs twice there.
    ~Rapi() {
        if (Uninit)
            Uninit();
        if (module)
            FreeLibrary(module);
    }

    // CeRapiInitEx and the wait on its event, as the desktop's connect does once.
    HRESULT Connect(DWORD waitMs = 3000) {
        // The fields are size, event and result. InitEx fills in the event and the result that the
        // wait below reads.
        RAPIINIT init{sizeof(RAPIINIT), nullptr, 0};
        const HRESULT started = InitEx(&init);
        if (FAILED(started))
            return started;
        // Any wait result other than signalled is reported as a timeout, so a caller never reads
        // the result field before the library has set it.
        if (WaitForSingleObject(init.heRapiInit, waitMs) != WAIT_OBJECT_0)
            return HRESULT_FROM_WIN32(WAIT_TIMEOUT_ERROR);
        return init.hrRapiInit;
    }
};

// Each test gets a device root named handheld under the fixture's base, with Windows and My
// Documents created before any cradle starts. TearDown clears the cradle variable that tests set,
// so a dock path does not carry into the next test.
class RapiTest : public testing_support::RootsTest {
  protected:
    void SetUp() override {
        device_ = roots_.base() / "handheld";
        fs::create_directories(device_ / "Windows");
        fs::create_directories(device_ / "My Documents");
    }
    void TearDown() override { unsetenv("MAPFERRY_CRADLE"); }

    // Reads a device file straight from the host file system, not through the library, so tests
    // see the bytes that actually landed.
    std::string DeviceText(const fs::path& relative) {
        std::ifstream in(device_ / relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    fs::path device_;
};

TEST_F(RapiTest, TheLibraryHasEveryEntryPoint) {
    Rapi rapi;
    ASSERT_NE(rapi.module, nullptr);
    // Twenty-six names. EXPECT rather than ASSERT reports every missing export by name instead of
    // stopping at the first.
    for (const char* name :
         {"CeRapiInvoke",      "CeRapiInitEx",       "CeRapiUninit",         "CeGetFileAttributes",
          "CeCreateDirectory", "CeCopyFile",         "CeDeleteFile",         "CeGetFileSize",
          "CeRegOpenKeyEx",    "CeRegCreateKeyEx",   "CeRegCloseKey",        "CeRegSetValueEx",
          "CeRegQueryValueEx", "CeFindFirstFile",    "CeFindNextFile",       "CeFindClose",
          "CeCreateFile",      "CeReadFile",         "CeWriteFile",          "CeCloseHandle",
          "CeGetSystemInfo",   "CeSHCreateShortcut", "CeGlobalMemoryStatus", "CeGetVersionEx",
          "CeMoveFile",        "CeSetFilePointer"})
        EXPECT_NE(GetProcAddress(rapi.module, name), nullptr) << name;
}

TEST_F(RapiTest, WithoutACradleTheConnectionFailsAtOnce) {
    Rapi rapi;
    // Three failures: a dock file that doesn't exist, a dock whose port is not a number, and a
    // well-formed dock pointing at a port with no listener. Both dock files are rewritten on each
    // pass with the same text.
    for (const char* dock : {"missing.dock", "bad.dock", "refused.dock"}) {
        SCOPED_TRACE(dock);
        WriteOwnDock(roots_.base() / "bad.dock", "127.0.0.1 notaport 00");
        // Nobody listens on port 1.
        WriteOwnDock(roots_.base() / "refused.dock",
                     "127.0.0.1 1 0123456789abcdef0123456789abcdef\n");
        setenv("MAPFERRY_CRADLE", (roots_.base() / dock).c_str(), 1);
        const auto started = std::chrono::steady_clock::now();
        RAPIINIT init{sizeof(RAPIINIT), nullptr, 0};
        EXPECT_TRUE(FAILED(rapi.InitEx(&init)));
        // The one-second bound shows that each failure is found at once, without waiting out a
        // connect timeout.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
        // A call made without a connection fails, leaving not-connected as the last error.
        EXPECT_EQ(rapi.GetFileAttributes(u"\\Windows"), INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_CONNECTED));
    }
}

TEST_F(RapiTest, FilesFoldersAndTheRegistryOfTheHandheld) {
    // The cradle is started with a known processor type and OS version so that the system-info
    // replies can be checked against them.
    CradleChild cradle(device_, {"--processor", "4000", "--os", "4.2"});
    ASSERT_TRUE(cradle.Ready()) << cradle.Errors();
    cradle.UseForDesktop();
    Rapi rapi;
    ASSERT_EQ(rapi.Connect(), S_OK);

    SYSTEM_INFO info{};
    rapi.GetSystemInfo(&info);
    EXPECT_EQ(info.dwProcessorType, 4000u);
    CEOSVERSIONINFO version{};
    version.dwOSVersionInfoSize = sizeof version;
    ASSERT_TRUE(rapi.GetVersionEx(&version));
    EXPECT_EQ(version.dwMajorVersion, 4u);
    EXPECT_EQ(version.dwMinorVersion, 2u);
    MEMORYSTATUS memory{};
    memory.dwLength = sizeof memory;
    rapi.GlobalMemoryStatus(&memory);
    EXPECT_GT(memory.dwTotalPhys, 0u);

    // A file of two pieces and more written, read back, measured and found.
    EXPECT_TRUE(rapi.CreateDirectory(u"\\My Documents\\Maps", nullptr));
    // The lower-case path finds the folder created in mixed case, so device paths are expected to
    // match regardless of letter case.
    EXPECT_EQ(rapi.GetFileAttributes(u"\\my documents\\maps") & FILE_ATTRIBUTE_DIRECTORY,
              static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    // kMaxData + 12345 bytes cannot fit in one data piece. The i*7 pattern wraps modulo 256, so a
    // piece that is misplaced or repeated changes the content.
    std::string bytes(kMaxData + 12345, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    HANDLE file = rapi.CreateFile(u"\\My Documents\\Maps\\a.bin", GENERIC_WRITE, 0, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(
        rapi.WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    EXPECT_EQ(written, bytes.size());
    EXPECT_TRUE(rapi.CloseHandle(file));
    // A second close of the same handle must fail, so a closed handle is not accepted again.
    EXPECT_FALSE(rapi.CloseHandle(file));
    EXPECT_EQ(DeviceText("My Documents/Maps/a.bin"), bytes);

    file = rapi.CreateFile(u"\\My Documents\\Maps\\a.bin", GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // high starts at 99 so that the check below shows GetFileSize wrote zero into it.
    DWORD high = 99;
    EXPECT_EQ(rapi.GetFileSize(file, &high), bytes.size());
    EXPECT_EQ(high, 0u);
    // The buffer is ten bytes longer than the file. The read must stop at end of file and return
    // exactly the file's length.
    std::string back(bytes.size() + 10, '\0');
    DWORD read = 0;
    EXPECT_TRUE(rapi.ReadFile(file, back.data(), static_cast<DWORD>(back.size()), &read, nullptr));
    EXPECT_EQ(read, bytes.size());
    back.resize(read);
    EXPECT_EQ(back, bytes);
    // A seek from the end, then a read of the tail.
    LONG seekHigh = -1;
    EXPECT_EQ(rapi.SetFilePointer(file, -3, &seekHigh, FILE_END), bytes.size() - 3);
    EXPECT_EQ(seekHigh, 0);
    char tail[3] = {};
    EXPECT_TRUE(rapi.ReadFile(file, tail, 3, &read, nullptr));
    EXPECT_EQ(std::string(tail, read), bytes.substr(bytes.size() - 3));
    EXPECT_TRUE(rapi.CloseHandle(file));
    // A handle already closed is refused with INVALID_SET_FILE_POINTER.
    EXPECT_EQ(rapi.SetFilePointer(file, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);

    // TRUE means fail if the target exists, so the second copy to the same name must fail.
    EXPECT_TRUE(rapi.CopyFile(u"\\My Documents\\Maps\\a.bin", u"\\My Documents\\b.bin", TRUE));
    EXPECT_FALSE(rapi.CopyFile(u"\\My Documents\\Maps\\a.bin", u"\\My Documents\\b.bin", TRUE));
    EXPECT_TRUE(rapi.MoveFile(u"\\My Documents\\b.bin", u"\\My Documents\\Maps\\c.bin"));
    CE_FIND_DATA found{};
    // The first match comes back in found and the rest through FindNextFile until it fails with
    // no-more-files. The names are sorted because the listing order is not fixed.
    HANDLE search = rapi.FindFirstFile(u"\\My Documents\\Maps\\*", &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    std::vector<std::string> names{platform::WideToUtf8(found.cFileName)};
    while (rapi.FindNextFile(search, &found))
        names.push_back(platform::WideToUtf8(found.cFileName));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(rapi.FindClose(search));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.bin", "c.bin"}));
    // found still holds the last entry returned. c.bin is a copy of a.bin, so the size matches
    // whichever came last.
    EXPECT_EQ(found.nFileSizeLow, bytes.size());
    EXPECT_TRUE(rapi.DeleteFile(u"\\My Documents\\Maps\\c.bin"));
    EXPECT_FALSE(fs::exists(device_ / "My Documents/Maps/c.bin"));

    HKEY key = nullptr;
    DWORD disposition = 0;
    // The key does not exist in a fresh device root, so the disposition must be created-new.
    ASSERT_EQ(rapi.RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\Test", 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    const DWORD port = 8;
    EXPECT_EQ(rapi.RegSetValueEx(key, u"CommPort", 0, REG_DWORD,
                                 reinterpret_cast<const BYTE*>(&port), sizeof port),
              ERROR_SUCCESS);
    EXPECT_EQ(rapi.RegCloseKey(key), ERROR_SUCCESS);
    ASSERT_EQ(rapi.RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\Test", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    DWORD type = 0, value = 0, size = 0;
    // The first query passes no buffer and only asks for the size, which is 4 for a DWORD. The
    // second query reads the value into a buffer of that size.
    EXPECT_EQ(rapi.RegQueryValueEx(key, u"CommPort", nullptr, &type, nullptr, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(rapi.RegQueryValueEx(key, u"CommPort", nullptr, &type,
                                   reinterpret_cast<BYTE*>(&value), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(value, 8u);
    EXPECT_EQ(rapi.RegCloseKey(key), ERROR_SUCCESS);

    WCHAR shortcut[] = u"\\Windows\\x.lnk";
    WCHAR target[] = u"\\Windows\\x.exe";
    EXPECT_TRUE(rapi.CreateShortcut(shortcut, target));
    // The shortcut holds the target's length, a '#', then the target: \Windows\x.exe is 14
    // characters.
    EXPECT_EQ(DeviceText("Windows/x.lnk"), "14#\\Windows\\x.exe");
}

TEST_F(RapiTest, TheCradleRefusesWhatIsNotTheHandhelds) {
    CradleChild cradle(device_);
    ASSERT_TRUE(cradle.Ready()) << cradle.Errors();
    cradle.UseForDesktop();
    // A host file beside the device root, which no device path may reach.
    std::ofstream(roots_.base() / "outside.txt") << "the desktop's own";
    Rapi rapi;
    ASSERT_EQ(rapi.Connect(), S_OK);
    const std::u16string outside = platform::Utf8ToWide((roots_.base() / "outside.txt").string());
    // Paths tried: the absolute host path, a parent climb, a drive letter, a dot-name at the root,
    // a relative path, a device-namespace path, and a climb out after a folder. Each must be
    // refused for both open and attributes.
    for (const std::u16string& path :
         {outside, std::u16string(u"\\..\\outside.txt"), std::u16string(u"C:\\outside.txt"),
          std::u16string(u"\\.pl-registry"), std::u16string(u"My Documents"),
          std::u16string(u"\\\\.\\COM1"), std::u16string(u"\\My Documents\\..\\..\\x")}) {
        SCOPED_TRACE(platform::WideToUtf8(path));
        EXPECT_EQ(
            rapi.CreateFile(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        EXPECT_EQ(rapi.GetFileAttributes(path.c_str()), INVALID_FILE_ATTRIBUTES);
    }
    // Library names that climb out, are absolute, carry a drive, or name a subfolder. Invoke must
    // fail for each one.
    for (const char16_t* library : {u"..\\oxloserv", u"/tmp/x", u"C:oxloserv", u"sub\\x.dll"}) {
        BYTE input[2] = {};
        DWORD outputSize = 0;
        BYTE* output = nullptr;
        EXPECT_TRUE(FAILED(rapi.Invoke(library, u"FnGetFreeSpaceSize", 2, input, &outputSize,
                                       &output, nullptr, 0)));
    }
    // A handle of this connection's form that the cradle never gave out.
    HANDLE file = rapi.CreateFile(u"\\Windows\\new.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Adding 1000 to a real handle gives one of the same form that was never issued. Closing it
    // must fail without disturbing the real handle.
    HANDLE foreign = reinterpret_cast<HANDLE>(reinterpret_cast<uintptr_t>(file) + 1000);
    EXPECT_FALSE(rapi.CloseHandle(foreign));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // It serves on.
    EXPECT_TRUE(rapi.CloseHandle(file));
    EXPECT_NE(rapi.GetFileAttributes(u"\\Windows\\new.txt"), INVALID_FILE_ATTRIBUTES);
    // The refused paths must not have created anything under that name inside the device either.
    EXPECT_FALSE(fs::exists(device_ / "outside.txt"));
    // The cradle's stderr must name each of the three kinds of refusal.
    const std::string said = cradle.Errors();
    EXPECT_NE(said.find("refused the path"), std::string::npos) << said;
    EXPECT_NE(said.find("refused the library"), std::string::npos) << said;
    EXPECT_NE(said.find("not one this desktop opened"), std::string::npos) << said;
}

// Links inside the served root: every host path a request reaches must lie inside
// the root once its links are followed. A link that points out is refused for reading
// and writing alike; deleting one removes the link alone.
TEST_F(RapiTest, LinksThatLeadOutOfTheRootAreRefused) {
    // The host folder lies outside the device. Under My Documents there are: a folder link to
    // host, a file link to the secret, a dangling link to a host file that doesn't exist, and a
    // relative link. The relative link resolves from its own folder: up two levels from
    // handheld/My Documents reaches the base, then host.
    const fs::path host = roots_.base() / "host";
    fs::create_directories(host / "sub");
    std::ofstream(host / "secret.txt") << "the host's";
    fs::create_directory_symlink(host, device_ / "My Documents" / "out");
    fs::create_symlink(host / "secret.txt", device_ / "My Documents" / "secret.txt");
    fs::create_symlink(host / "planted.txt", device_ / "My Documents" / "dangling.txt");
    fs::create_symlink("../../host", device_ / "My Documents" / "relative");
    // A link that stays inside is followed as any folder is.
    fs::create_directory_symlink(device_ / "Windows", device_ / "My Documents" / "inner");
    std::ofstream(device_ / "Windows" / "own.txt") << "the device's";
    // Snapshots every entry under host, with files mapped to their content and folders to
    // "<folder>". Any create, write, move or delete through a link shows up as a difference from
    // before.
    auto hostFiles = [&] {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(host)) {
            std::ifstream in(entry.path(), std::ios::binary);
            files[entry.path().string()] = entry.is_regular_file()
                                               ? std::string(std::istreambuf_iterator<char>(in),
                                                             std::istreambuf_iterator<char>())
                                               : "<folder>";
        }
        return files;
    };
    const std::map<std::string, std::string> before = hostFiles();

    CradleChild cradle(device_);
    ASSERT_TRUE(cradle.Ready()) << cradle.Errors();
    cradle.UseForDesktop();
    Rapi rapi;
    ASSERT_EQ(rapi.Connect(), S_OK);
    // Returns whether the open succeeded. On write access it also writes "planted", so an open
    // that wrongly succeeded would change host content the snapshot can see.
    auto opens = [&](const char16_t* path, DWORD access, DWORD disposition) {
        HANDLE file = rapi.CreateFile(path, access, 0, nullptr, disposition, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return false;
        if (access == GENERIC_WRITE) {
            DWORD written = 0;
            rapi.WriteFile(file, "planted", 7, &written, nullptr);
        }
        rapi.CloseHandle(file);
        return true;
    };
    struct Trial {
        const char* what;
        std::function<bool()> call;
    };
    // Each trial sends one operation through a link that leads out. Every trial must fail, with
    // access denied as the last error.
    const Trial trials[] = {
        {"read through a folder link",
         [&] { return opens(u"\\My Documents\\out\\secret.txt", GENERIC_READ, OPEN_EXISTING); }},
        {"read a file link",
         [&] { return opens(u"\\My Documents\\secret.txt", GENERIC_READ, OPEN_EXISTING); }},
        {"overwrite a file link",
         [&] { return opens(u"\\My Documents\\secret.txt", GENERIC_WRITE, OPEN_EXISTING); }},
        {"create through a folder link",
         [&] { return opens(u"\\My Documents\\out\\new.txt", GENERIC_WRITE, CREATE_ALWAYS); }},
        {"create through a relative link",
         [&] { return opens(u"\\My Documents\\relative\\new.txt", GENERIC_WRITE, CREATE_NEW); }},
        {"create through a dangling link",
         [&] { return opens(u"\\My Documents\\dangling.txt", GENERIC_WRITE, CREATE_ALWAYS); }},
        {"attributes",
         [&] {
             return rapi.GetFileAttributes(u"\\My Documents\\out\\secret.txt") !=
                    INVALID_FILE_ATTRIBUTES;
         }},
        {"folder", [&] { return rapi.CreateDirectory(u"\\My Documents\\out\\made", nullptr); }},
        {"delete through a folder link",
         [&] { return rapi.DeleteFile(u"\\My Documents\\out\\secret.txt"); }},
        {"copy out",
         [&] {
             return rapi.CopyFile(u"\\My Documents\\out\\secret.txt", u"\\Windows\\stolen.txt",
                                  FALSE);
         }},
        {"copy in",
         [&] {
             return rapi.CopyFile(u"\\Windows\\own.txt", u"\\My Documents\\out\\copy.txt", FALSE);
         }},
        {"move out",
         [&] {
             return rapi.MoveFile(u"\\My Documents\\out\\secret.txt", u"\\Windows\\moved.txt");
         }},
        {"move in",
         [&] { return rapi.MoveFile(u"\\Windows\\own.txt", u"\\My Documents\\out\\moved.txt"); }},
        {"search",
         [&] {
             CE_FIND_DATA found{};
             HANDLE search = rapi.FindFirstFile(u"\\My Documents\\out\\*", &found);
             if (search == INVALID_HANDLE_VALUE)
                 return false;
             rapi.FindClose(search);
             return true;
         }},
        {"shortcut",
         [&] {
             WCHAR shortcut[] = u"\\My Documents\\out\\x.lnk";
             WCHAR target[] = u"\\Windows\\own.txt";
             return rapi.CreateShortcut(shortcut, target);
         }},
    };
    for (const Trial& trial : trials) {
        SCOPED_TRACE(trial.what);
        EXPECT_FALSE(trial.call());
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
    // The host is unchanged, nothing was copied out, and own.txt was neither overwritten nor
    // moved.
    EXPECT_EQ(hostFiles(), before);
    EXPECT_FALSE(fs::exists(device_ / "Windows" / "stolen.txt"));
    EXPECT_EQ(DeviceText("Windows/own.txt"), "the device's");

    // What stays inside is served; deleting a link that points out removes the link.
    EXPECT_TRUE(opens(u"\\My Documents\\inner\\own.txt", GENERIC_READ, OPEN_EXISTING));
    // Deleting the file link removes only the link: the host's secret is still there, as the
    // snapshot below confirms.
    EXPECT_TRUE(rapi.DeleteFile(u"\\My Documents\\secret.txt"));
    EXPECT_FALSE(fs::is_symlink(device_ / "My Documents" / "secret.txt"));
    EXPECT_EQ(hostFiles(), before);
    EXPECT_NE(cradle.Errors().find("leads out of the device"), std::string::npos)
        << cradle.Errors();
}

// Another user who could swap the dock line would take the desktop's connection: the
// desktop reads only its own dock in its own closed folder, and the cradle writes
// only there. (Tests run as root, so another owner is made with chown.)
TEST_F(RapiTest, ADockOrItsFolderOfAnotherUserOrOpenToOthersIsRefused) {
    const fs::path room = roots_.base() / "room";
    const fs::path dock = room / "cradle.dock";
    // geteuid() + 4242 is only a user id other than the test's own.
    const uid_t stranger = geteuid() + 4242;
    // Each case spoils one property of the dock or its folder, then mends it, so that the next
    // case starts from the fine state.
    struct Case {
        const char* what;
        std::function<void()> spoil;
        std::function<void()> mend;
    };
    // The fine case changes nothing, so it must read back and let the cradle start. Every other
    // case must be refused.
    const Case cases[] = {
        {"fine", [] {}, [] {}},
        {"file open to others",
         [&] { fs::permissions(dock, fs::perms::others_read, fs::perm_options::add); },
         [&] { fs::permissions(dock, fs::perms::others_read, fs::perm_options::remove); }},
        {"folder open to others", [&] { fs::permissions(room, fs::perms::all); },
         [&] { fs::permissions(room, fs::perms::owner_all); }},
        {"file of another user", [&] { ASSERT_EQ(chown(dock.c_str(), stranger, -1), 0); },
         [&] { ASSERT_EQ(chown(dock.c_str(), geteuid(), -1), 0); }},
        {"folder of another user", [&] { ASSERT_EQ(chown(room.c_str(), stranger, -1), 0); },
         [&] { ASSERT_EQ(chown(room.c_str(), geteuid(), -1), 0); }},
    };
    fs::create_directories(room);
    fs::permissions(room, fs::perms::owner_all);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool fine = std::string(c.what) == "fine";
        {
            // The dock is rewritten for each case and removed afterwards, so an owner or mode
            // change on it cannot carry over.
            std::ofstream(dock) << "127.0.0.1 4000 0123456789abcdef0123456789abcdef\n";
            fs::permissions(dock, fs::perms::owner_read | fs::perms::owner_write);
            c.spoil();
            EXPECT_EQ(ReadDockFile(dock).has_value(), fine);
            c.mend();
            fs::remove(dock);
        }
        // Cases that spoil only the file skip the cradle run, since the cradle writes its dock
        // fresh. Only the folder cases can stop it.
        if (std::string(c.what).find("folder") == std::string::npos && !fine)
            continue;
        // The cradle refuses to write its dock into such a folder.
        c.spoil();
        CradleChild cradle(device_, {}, dock);
        EXPECT_EQ(cradle.Ready(), fine) << cradle.Errors();
        if (!fine) {
            EXPECT_EQ(cradle.Stop(SIGTERM), -1);  // it ended by itself
            // A refusing cradle must leave no dock behind, and must report why on stderr.
            EXPECT_FALSE(fs::exists(dock));
            EXPECT_NE(cradle.Errors().find("open to others"), std::string::npos);
        }
        cradle.Stop(SIGTERM);
        c.mend();
    }
    // A link in the dock's place is no dock either.
    std::ofstream(room / "real.dock") << "127.0.0.1 4000 0123456789abcdef0123456789abcdef\n";
    fs::permissions(room / "real.dock", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink(room / "real.dock", dock);
    EXPECT_FALSE(ReadDockFile(dock).has_value());
}

// Raw frames on a connection of their own: each ends with the connection closed and
// a line on stderr, and the cradle serves the next desktop.
TEST_F(RapiTest, BadFramesCloseTheirConnectionAndTheCradleServesOn) {
    CradleChild cradle(device_);
    ASSERT_TRUE(cradle.Ready()) << cradle.Errors();
    cradle.UseForDesktop();
    // The dock gives the port and token that this test uses to speak the protocol directly.
    const DockAddress dock = *ReadDockFile(cradle.dock());
    // Connects, sends the raw bytes, and reports whether the cradle ended the connection. One
    // reply frame is allowed before the close.
    auto closedAfter = [&](const std::vector<uint8_t>& bytes) {
        const int fd = ConnectLoopback(dock.port, 1000);
        EXPECT_GE(fd, 0);
        SendAll(fd, bytes, 1000);
        std::vector<uint8_t> body;
        Received got = ReceiveFrame(fd, 5000, 0, &body);
        // A refusal may come first; the connection ends either way.
        if (got == Received::Frame)
            got = ReceiveFrame(fd, 5000, 0, &body);
        close(fd);
        return got == Received::Closed;
    };
    // The four bad frames below match, in order, the first four stderr lines checked at the end.
    std::vector<uint8_t> tooLong{0xFF, 0xFF, 0xFF, 0x7F, 1, 0, 0, 0};
    std::vector<uint8_t> tooShort{1, 0, 0, 0, 1};
    // wrong greets with the current version but a token that isn't the dock's. early sends a real
    // operation before any greeting.
    Writer wrong;
    wrong.U32(kProtocolVersion).Text(u"00000000000000000000000000000000");
    Writer early;
    early.Text(u"\\Windows");
    EXPECT_TRUE(closedAfter(tooLong));
    EXPECT_TRUE(closedAfter(tooShort));
    EXPECT_TRUE(closedAfter(EncodeRequest(Op::Hello, wrong)));
    EXPECT_TRUE(closedAfter(EncodeRequest(Op::GetFileAttributes, early)));

    // An unknown operation after a good greeting is refused and the connection stays.
    const int fd = ConnectLoopback(dock.port, 1000);
    Writer hello;
    hello.U32(kProtocolVersion).Text(platform::Utf8ToWide(dock.token));
    std::vector<uint8_t> body;
    ASSERT_TRUE(SendAll(fd, EncodeRequest(Op::Hello, hello), 1000));
    ASSERT_EQ(ReceiveFrame(fd, 5000, kReplyHead, &body), Received::Frame);
    // 999 is not a known operation. The reply head reads as op, flags, result and error. A zero
    // result with call-not-implemented shows a refusal that leaves the connection open.
    ASSERT_TRUE(SendAll(fd, EncodeRequest(static_cast<Op>(999), Writer()), 1000));
    ASSERT_EQ(ReceiveFrame(fd, 5000, kReplyHead, &body), Received::Frame);
    Reader reader(body);
    uint16_t op = 0, flags = 0;
    uint32_t result = 1, error = 0;
    ASSERT_TRUE(reader.U16(&op) && reader.U16(&flags) && reader.U32(&result) && reader.U32(&error));
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(error, static_cast<uint32_t>(ERROR_CALL_NOT_IMPLEMENTED));
    close(fd);

    // After all the bad connections, a real desktop still connects and is served.
    Rapi rapi;
    ASSERT_EQ(rapi.Connect(), S_OK);
    EXPECT_NE(rapi.GetFileAttributes(u"\\Windows"), INVALID_FILE_ATTRIBUTES);
    const std::string said = cradle.Errors();
    for (const char* line :
         {"longer than", "too short", "wrong token", "not a greeting", "unknown operation"})
        EXPECT_NE(said.find(line), std::string::npos) << line << " in:\n" << said;
}

// Any local process can connect without the token; connections that never greet, or
// stop halfway through their greeting, hold up neither a new desktop nor the one
// already served.
TEST_F(RapiTest, ConnectionsThatDoNotGreetDelayNobody) {
    CradleChild cradle(device_);
    ASSERT_TRUE(cradle.Ready()) << cradle.Errors();
    cradle.UseForDesktop();
    const DockAddress dock = *ReadDockFile(cradle.dock());
    std::vector<int> idle;
    // Opens count connections that never greet and keeps them in idle until the end. Every
    // odd-numbered one sends two bytes, so the cradle must not block waiting for the rest of a
    // frame.
    auto connectIdle = [&](int count) {
        for (int i = 0; i < count; ++i) {
            const int fd = ConnectLoopback(dock.port, 1000);
            ASSERT_GE(fd, 0);
            if (i % 2)  // half a length word, then nothing
                SendAll(fd, {8, 0}, 1000);
            idle.push_back(fd);
        }
    };
    connectIdle(20);
    Rapi rapi;
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(rapi.Connect(1000), S_OK);
    // The desktop must connect within a second even with twenty silent connections open.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1000));

    // Strangers keep connecting while the desktop calls.
    for (int round = 0; round < 5; ++round) {
        connectIdle(2);
        const auto asked = std::chrono::steady_clock::now();
        EXPECT_NE(rapi.GetFileAttributes(u"\\Windows"), INVALID_FILE_ATTRIBUTES);
        EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(1000));
    }
    // Those that never greet are closed once their time is up.
    std::vector<uint8_t> body;
    // idle.front() is the oldest silent connection. Reading Closed from it within five seconds
    // shows that the greeting timeout ended it.
    EXPECT_EQ(ReceiveFrame(idle.front(), 5000, 0, &body), Received::Closed);
    for (int fd : idle)
        close(fd);
    EXPECT_NE(rapi.GetFileAttributes(u"\\Windows"), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(cradle.Errors().find("did not greet in time"), std::string::npos) << cradle.Errors();
}

// The processor time a process has used so far, in clock ticks.
long ProcessorTicks(pid_t pid) {
    // The command name in parentheses may contain spaces, so parsing starts two characters after
    // the last ')', at field 3. Fields 14 and 15 are user and system time in clock ticks.
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            user = std::stol(field);
        if (i == 15)
            system = std::stol(field);
    }
    return user + system;
}

// A cradle out of file descriptors neither spins nor shuts the desktop out: the
// strangers that fill its table make room for the newcomer.
TEST_F(RapiTest, ACradleOutOfDescriptorsStillTakesTheDesktop) {
    CradleChild cradle(device_);
    ASSERT_TRUE(cradle.Ready()) << cradle.Errors();
    cradle.UseForDesktop();
    // Caps the running cradle at 16 descriptors. The 24 strangers below exceed that, so its
    // accepts run out of descriptors.
    const rlimit limit{16, 16};
    ASSERT_EQ(prlimit(cradle.pid(), RLIMIT_NOFILE, &limit, nullptr), 0);
    const DockAddress dock = *ReadDockFile(cradle.dock());
    std::vector<int> strangers;
    for (int i = 0; i < 24; ++i)
        strangers.push_back(ConnectLoopback(dock.port, 1000));

    const long before = ProcessorTicks(cradle.pid());
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    // Over one idle second the cradle may use less than a fifth of a second of processor time; at
    // 100 ticks a second that is 20 ticks. This shows it does not spin on a failing accept.
    EXPECT_LT(ProcessorTicks(cradle.pid()) - before, sysconf(_SC_CLK_TCK) / 5);

    Rapi rapi;
    const auto started = std::chrono::steady_clock::now();
    // The desktop still connects within a second, so strangers must be dropped to make room for
    // it.
    ASSERT_EQ(rapi.Connect(1000), S_OK);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1000));
    EXPECT_NE(rapi.GetFileAttributes(u"\\Windows"), INVALID_FILE_ATTRIBUTES);
    for (int fd : strangers)
        close(fd);
}

// How many connections to the listener on loopback `port` wait for its accept, as the
// kernel lists them; -1 when no such listener is listed.
int AcceptQueue(uint16_t port) {
    // Only the IPv4 table is read, and a listener on any local address matches the port.
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
        unsigned local = 0, localPort = 0, remote = 0, remotePort = 0, state = 0, sent = 0,
                 waiting = 0;
        // %*u: skips the slot number. The addresses, ports, state and queue counts are
        // hexadecimal, and all seven must convert for a line to count.
        if (std::sscanf(line.c_str(), " %*u: %X:%X %X:%X %X %X:%X", &local, &localPort, &remote,
                        &remotePort, &state, &sent, &waiting) == 7 &&
            localPort == port && state == 0x0A)  // listening
            return static_cast<int>(waiting);
    }
    return -1;
}

// A cradle short of descriptors under a flood of strangers serves every greeting of the
// desktop: a connection whose greeting has arrived is never the one dropped for room.
TEST_F(RapiTest, UnderAFloodOfStrangersEveryGreetingIsServed) {
    CradleChild cradle(device_);
    ASSERT_TRUE(cradle.Ready()) << cradle.Errors();
    // Caps the cradle at 40 descriptors, fewer than the fifty strangers that follow.
    const rlimit limit{40, 40};
    ASSERT_EQ(prlimit(cradle.pid(), RLIMIT_NOFILE, &limit, nullptr), 0);
    const DockAddress dock = *ReadDockFile(cradle.dock());
    Writer hello;
    hello.U32(kProtocolVersion).Text(platform::Utf8ToWide(dock.token));
    const std::vector<uint8_t> greeting = EncodeRequest(Op::Hello, hello);
    // True only when the next frame is the Hello reply, with the reply bit set on its op and S_OK
    // as its result.
    auto welcomed = [](int fd) {
        std::vector<uint8_t> body;
        if (ReceiveFrame(fd, 5000, kReplyHead, &body) != Received::Frame)
            return false;
        Reader reader(body);
        uint16_t op = 0, flags = 0;
        uint32_t result = 1, error = 0;
        return reader.U16(&op) && reader.U16(&flags) && reader.U32(&result) && reader.U32(&error) &&
               op == (static_cast<uint16_t>(Op::Hello) | kReplyBit) &&
               result == static_cast<uint32_t>(S_OK);
    };

    // The desktop greets a stopped cradle and fifty strangers that say nothing connect
    // behind it: its greeting, unread, is the oldest stranger of a full table.
    cradle.Pause();
    const int desktop = ConnectLoopback(dock.port, 1000);
    ASSERT_GE(desktop, 0);
    ASSERT_TRUE(SendAll(desktop, greeting, 1000));
    std::vector<int> strangers;
    for (int i = 0; i < 50; ++i)
        strangers.push_back(ConnectLoopback(dock.port, 1000));
    cradle.Resume();
    EXPECT_TRUE(welcomed(desktop));
    close(desktop);
    for (int fd : strangers)
        if (fd >= 0)
            close(fd);

    // Three threads open connections as fast as they can, each keeping its last ten, while
    // the desktop greets again and again. The desktop connects once the strangers have
    // stopped and the cradle has taken those already queued: behind a full accept queue
    // the kernel drops its connect, which then waits out the retries of a busy machine.
    std::atomic<bool> flooding{true};
    // Held by the desktop while it connects and greets: the strangers wait for it.
    std::mutex turn;
    std::vector<std::thread> flood;
    for (int thread = 0; thread < 3; ++thread)
        flood.emplace_back([&] {
            // Each thread keeps its ten newest connections, closing the oldest. It stops after
            // 20000 attempts, when flooding is cleared, or after 30 seconds.
            std::deque<int> open;
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            for (int i = 0; i < 20000 && flooding && std::chrono::steady_clock::now() < end; ++i) {
                { std::lock_guard<std::mutex> wait(turn); }
                const int fd = ConnectLoopback(dock.port, 1000);
                if (fd >= 0)
                    open.push_back(fd);
                if (open.size() > 10) {
                    close(open.front());
                    open.pop_front();
                }
            }
            for (int fd : open)
                close(fd);
        });
    int served = 0;
    for (int i = 0; i < 40; ++i) {
        std::unique_lock<std::mutex> first(turn);
        // With turn held no stranger can connect. Waiting until the accept queue is empty keeps
        // the desktop's connect from being dropped. A listener that isn't listed gives -1, which
        // also ends the wait.
        while (AcceptQueue(dock.port) > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const int fd = ConnectLoopback(dock.port, 5000);
        const bool sent = fd >= 0 && SendAll(fd, greeting, 1000);
        // The lock is released before the reply is awaited, so the flood resumes while the cradle
        // decides whom to drop.
        first.unlock();
        served += sent && welcomed(fd) ? 1 : 0;
        if (fd >= 0)
            close(fd);
    }
    flooding = false;
    for (std::thread& thread : flood)
        thread.join();
    // Every one of the forty greetings must have been answered with S_OK.
    EXPECT_EQ(served, 40);

    // A stranger that announces a frame longer than a greeting is held to no room for it:
    // it is closed at once, not when its time to greet runs out.
    const int claimer = ConnectLoopback(dock.port, 1000);
    ASSERT_GE(claimer, 0);
    const auto claimed = std::chrono::steady_clock::now();
    ASSERT_TRUE(SendAll(claimer, {0, 0, 1, 0, 1, 0}, 1000));
    std::vector<uint8_t> body;
    EXPECT_EQ(ReceiveFrame(claimer, 5000, 0, &body), Received::Closed);
    // The one-second bound shows the claimer is closed at once, not when its greeting time runs
    // out.
    EXPECT_LT(std::chrono::steady_clock::now() - claimed, std::chrono::milliseconds(1000));
    close(claimer);
}

TEST_F(RapiTest, ALostLinkFailsItsCallAndARestartedCradleServesTheNext) {
    // An optional lets the cradle be destroyed and a new one built in its place, on the same dock
    // file.
    std::optional<CradleChild> cradle;
    // The option makes the cradle drop the link at the second write.
    cradle.emplace(device_, std::vector<std::string>{"--drop-after-writes", "2"});
    ASSERT_TRUE(cradle->Ready()) << cradle->Errors();
    cradle->UseForDesktop();
    Rapi rapi;
    ASSERT_EQ(rapi.Connect(), S_OK);
    HANDLE file =
        rapi.CreateFile(u"\\Windows\\a.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(rapi.WriteFile(file, "one", 3, &written, nullptr));
    // The second write drops the link: it fails, and the handle with it, at once.
    EXPECT_FALSE(rapi.WriteFile(file, "two", 3, &written, nullptr));
    // Timing starts after the dropped write: the calls that follow must fail on the desktop side
    // without any wait on the network.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(rapi.WriteFile(file, "two", 3, &written, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(rapi.CloseHandle(file));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    // The next call reconnects to the same cradle, which closed the old file.
    file =
        rapi.CreateFile(u"\\Windows\\a.bin", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(rapi.CloseHandle(file));

    // A cradle that went away and came back on another port serves the next call.
    file =
        rapi.CreateFile(u"\\Windows\\b.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const fs::path dock = cradle->dock();
    // SIGKILL ends the cradle without cleanup, so the call right after must fail with nothing
    // listening.
    cradle->Stop(SIGKILL);
    EXPECT_EQ(rapi.GetFileAttributes(u"\\Windows"), INVALID_FILE_ATTRIBUTES);
    // The new cradle writes the same dock file, so the library finds its new port on the next
    // call.
    cradle.emplace(device_, std::vector<std::string>{}, dock);
    ASSERT_TRUE(cradle->Ready()) << cradle->Errors();
    EXPECT_NE(rapi.GetFileAttributes(u"\\Windows\\a.bin"), INVALID_FILE_ATTRIBUTES);
    // A handle from the killed cradle stays invalid after the reconnection.
    EXPECT_FALSE(rapi.WriteFile(file, "x", 1, &written, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// A cradle stand-in that greets and then answers the first request with `reply`.
class FakeCradle {
  public:
    // Binding to port 0 lets the kernel choose a free port, which getsockname reads back and the
    // dock records with a fixed token. The thread serves one connection: it answers any greeting
    // with S_OK, sends reply as given to the first request, then waits until the desktop hangs up.
    explicit FakeCradle(const fs::path& dock, std::vector<uint8_t> reply) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 4);
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        const std::string token = "0123456789abcdef0123456789abcdef";
        WriteOwnDock(dock, FormatDock({ntohs(address.sin_port), token}));
        thread_ = std::thread([this, reply] {
            const int fd = accept(listener_, nullptr, nullptr);
            std::vector<uint8_t> body;
            ReceiveFrame(fd, 5000, 0, &body);
            SendAll(fd, EncodeReply(static_cast<uint16_t>(Op::Hello), S_OK, 0, Writer()), 1000);
            ReceiveFrame(fd, 5000, 0, &body);
            SendAll(fd, reply, 1000);
            ReceiveFrame(fd, 5000, 0, &body);  // until the desktop hangs up
            close(fd);
        });
    }
    // The join comes before the close because the thread uses listener_ in accept.
    ~FakeCradle() {
        thread_.join();
        close(listener_);
    }

  private:
    int listener_ = -1;
    std::thread thread_;
};

TEST_F(RapiTest, AMalformedOrOverlongReplyIsALostLink) {
    const fs::path dock = roots_.base() / "fake.dock";
    setenv("MAPFERRY_CRADLE", dock.c_str(), 1);
    // Three bad replies to a find request: an overlong frame head, a find reply without its find
    // data, and a reply carrying another operation's code. Each must make FindFirstFile fail.
    std::vector<uint8_t> overlong{0xFF, 0xFF, 0xFF, 0x00};
    Writer shortValues;
    shortValues.U16(1);  // a find reply without its find data
    const std::vector<std::vector<uint8_t>> replies{
        overlong,
        EncodeReply(static_cast<uint16_t>(Op::FindFirstFile), 1, 0, shortValues),
        EncodeReply(static_cast<uint16_t>(Op::GetFileAttributes), 0x10, 0, Writer()),
    };
    for (const std::vector<uint8_t>& reply : replies) {
        Rapi rapi;
        {
            // Each reply gets a fresh Rapi and fake. Each fake rewrites the dock file with its own
            // port.
            FakeCradle fake(dock, reply);
            ASSERT_EQ(rapi.Connect(), S_OK);
            CE_FIND_DATA found{};
            EXPECT_EQ(rapi.FindFirstFile(u"\\*", &found), INVALID_HANDLE_VALUE);
            // Uninit hangs up inside the block, before the fake's destructor joins its thread,
            // which waits for that hang-up.
            rapi.Uninit();
        }
    }
}

}  // namespace
