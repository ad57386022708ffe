/*
 * Connects the desktop to a handheld through the remote API library, puts a helper service library
 * on the handheld, and wraps that library's queries and the handheld's file calls. One
 * process-wide table of entry points, guarded by a mutex, is filled by LoadRapiLibrary and copied
 * out by CurrentRapi at the start of each call, and every entry is tested for null before use.
 * CDeviceLink's Connect must succeed first: it sets the connected and service-ready flags that
 * Invoke and the queries check, records the processor folder, and installs the service when the
 * handheld lacks it. Failed file calls record a lost link through NoteLostLink, and TakeLinkLoss
 * reports it once. Copies share one transfer buffer under a lock.
 */
#include "mapferry/ui/device_link.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "mapferry/convert/file_services.h"
#include "platform/kernel/kernel.h"

namespace {

constexpr const char16_t* kCaption = u"Wayscribe mapferry";
constexpr const char16_t* kServiceLibrary = u"oxloserv";
constexpr const char16_t* kServiceFile = u"oxloserv.dll";
constexpr const char16_t* kDeviceWindows = u"\\windows\\";
// Short writes of one piece that the service library's copy accepts before it gives up.
constexpr int kMostShortWrites = 10;

// The loaded module's entry points and the file name the next load uses; the lock guards both,
// since calls on other threads read the table while it may be reloaded.
struct RapiLibrary {
    std::mutex lock;
    RapiEntryPoints table;
    std::u16string name = u"rapi.dll";
};

RapiLibrary& Library() {
    // Allocated once and never deleted, so it is still there during static destruction; every
    // reader goes through this function.
    static RapiLibrary* library = new RapiLibrary;  // copy threads may outlive statics
    return *library;
}

// A device path as the handheld takes it: wide, at most 259 characters.
std::u16string Wide(const char* path) {
    // A null path becomes empty text. Cutting to MAX_PATH - 1 leaves room for the terminator: a
    // 300-character path keeps its first 259.
    std::u16string wide = platform::AnsiToWide(path ? path : "");
    if (wide.size() >= MAX_PATH)
        wide.resize(MAX_PATH - 1);
    return wide;
}

// The folder part of a path: "\\a\\b.txt" gives "\\a". A path with no backslash, or one whose only
// backslash is first, such as "\\x", gives empty text.
std::string CutAtLastBackslash(const std::string& path) {
    const size_t at = path.rfind('\\');
    return at == std::string::npos ? std::string() : path.substr(0, at);
}

// Digits at the start, base 10, after any leading spaces: "123 free" gives 123, text with no
// leading digits gives 0.
unsigned long long LeadingNumber(const std::u16string& text) {
    const std::string narrow = platform::WideToUtf8(text);
    return std::strtoull(narrow.c_str(), nullptr, 10);
}

}  // namespace

// ---- The library -------------------------------------------------------------------

void SetRapiLibraryName(std::u16string name) {
    // The new name is used by the next LoadRapiLibrary; a table already loaded stays as it is.
    RapiLibrary& library = Library();
    std::lock_guard<std::mutex> guard(library.lock);
    library.name = std::move(name);
}

void UnloadRapiLibrary() {
    RapiLibrary& library = Library();
    std::lock_guard<std::mutex> guard(library.lock);
    if (library.table.module)
        FreeLibrary(library.table.module);
    // The emptied table makes CurrentRapi hand out null entries, which each caller tests before
    // calling.
    library.table = RapiEntryPoints{};
}

RapiEntryPoints CurrentRapi() {
    RapiLibrary& library = Library();
    std::lock_guard<std::mutex> guard(library.lock);
    return library.table;
}

// Returns 0 when every required export was found, 1 otherwise. It unloads first, and the new table
// is published only when complete, so a failed load leaves the empty table.
int LoadRapiLibrary() {
    UnloadRapiLibrary();
    RapiLibrary& library = Library();
    RapiEntryPoints table;
    {
        std::lock_guard<std::mutex> guard(library.lock);
        table.module = LoadLibraryW(library.name.c_str());
    }
    if (!table.module)
        return 1;
    bool complete = true;
    // Each export is cast to its entry's pointer type. A missing required one clears complete, but
    // lookup goes on, so every name is tried before the single message.
    auto find = [&](auto& entry, const char* name, bool required = true) {
        entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(
            GetProcAddress(table.module, name));
        complete = complete && (entry || !required);
    };
    find(table.CeRapiInvoke, "CeRapiInvoke");
    find(table.CeRapiInitEx, "CeRapiInitEx");
    find(table.CeRapiUninit, "CeRapiUninit");
    find(table.CeGetFileAttributes, "CeGetFileAttributes");
    find(table.CeCreateDirectory, "CeCreateDirectory");
    find(table.CeCopyFile, "CeCopyFile");
    find(table.CeDeleteFile, "CeDeleteFile");
    find(table.CeGetFileSize, "CeGetFileSize");
    find(table.CeRegOpenKeyEx, "CeRegOpenKeyEx");
    find(table.CeRegCreateKeyEx, "CeRegCreateKeyEx");
    find(table.CeRegCloseKey, "CeRegCloseKey");
    find(table.CeRegSetValueEx, "CeRegSetValueEx");
    find(table.CeRegQueryValueEx, "CeRegQueryValueEx");
    find(table.CeFindFirstFile, "CeFindFirstFile");
    find(table.CeFindNextFile, "CeFindNextFile");
    find(table.CeFindClose, "CeFindClose");
    find(table.CeCreateFile, "CeCreateFile");
    find(table.CeReadFile, "CeReadFile");
    find(table.CeWriteFile, "CeWriteFile");
    find(table.CeCloseHandle, "CeCloseHandle");
    find(table.CeGetSystemInfo, "CeGetSystemInfo");
    find(table.CeSHCreateShortcut, "CeSHCreateShortcut");
    // The only optional entry: without it GetMemoryStatusValue returns 0.
    find(table.CeGlobalMemoryStatus, "CeGlobalMemoryStatus", false);
    find(table.CeGetVersionEx, "CeGetVersionEx");
    find(table.CeMoveFile, "CeMoveFile");
    find(table.CeSetFilePointer, "CeSetFilePointer");
    if (!complete) {
        FreeLibrary(table.module);
        MessageBoxW(nullptr, u"Fail to load all Rapi.dll functions.", kCaption,
                    MB_OK | MB_ICONERROR | MB_SYSTEMMODAL);
        return 1;
    }
    std::lock_guard<std::mutex> guard(library.lock);
    library.table = table;
    return 0;
}

std::u16string GetProgramFolder() {
    // Computed once, on the first call. Example: "C:\\app\\Release\\x.exe" is cut to
    // "C:\\app\\Release", the leaf "Release" matches without regard to case, and the folder
    // becomes "C:\\app".
    static const std::u16string folder = [] {
        WCHAR module[MAX_PATH] = {};
        const DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH);
        // A length of MAX_PATH means the name was cut short, and it counts as no name, which leads
        // to ".\\".
        std::u16string path(module, length < MAX_PATH ? length : 0);
        const size_t separator = path.find_last_of(u"\\/");
        if (path.empty() || separator == std::u16string::npos)
            return std::u16string(u".\\");
        path.resize(separator);
        // A build's own output folder stands for the program's folder.
        const size_t last = path.find_last_of(u"\\/");
        const std::u16string leaf = last == std::u16string::npos ? path : path.substr(last + 1);
        const std::string narrow = platform::WideToUtf8(leaf);
        if (last != std::u16string::npos && (strcasecmp(narrow.c_str(), "debug") == 0 ||
                                             strcasecmp(narrow.c_str(), "release") == 0))
            path.resize(last);
        return path;
    }();
    return folder;
}

// ---- Connection --------------------------------------------------------------------

CDeviceLink::~CDeviceLink() {
    // Only a live session is ended, so destroying an unconnected link calls nothing.
    if (IsConnected())
        Disconnect();
}

std::string CDeviceLink::GetProcessorFolder() const {
    // Read under m_folderLock because Connect writes the folder; the caller gets a copy.
    std::lock_guard<std::mutex> guard(m_folderLock);
    return m_processorFolder;
}

void CDeviceLink::Disconnect() {
    const RapiEntryPoints rapi = CurrentRapi();
    if (rapi.CeRapiUninit)
        rapi.CeRapiUninit();
    // The flag is cleared even when the uninit entry is missing.
    m_connected = 0;
}

// Returns kConnectDone, or a kConnect code naming the step that failed. It makes up to three
// starts, each waiting three seconds for the start event.
int CDeviceLink::Connect() {
    GetProgramFolder();
    const RapiEntryPoints rapi = CurrentRapi();
    if (!rapi.CeRapiInitEx || !rapi.CeRapiUninit)
        return kConnectTimedOut;
    // A session already open is ended first, so each Connect begins a fresh one.
    if (IsConnected()) {
        rapi.CeRapiUninit();
        m_connected = 0;
    }
    // A start that fails at once (no cradle) is a failed attempt like one whose
    // answer does not come.
    for (int attempt = 0; attempt < 3 && !IsConnected(); ++attempt) {
        RAPIINIT init{sizeof(RAPIINIT), nullptr, 0};
        if (FAILED(rapi.CeRapiInitEx(&init)))
            continue;
        // A timeout or a failed start result ends that session before the next attempt, so no
        // half-started session is left over.
        if (WaitForSingleObject(init.heRapiInit, 3000) == WAIT_OBJECT_0 &&
            SUCCEEDED(init.hrRapiInit)) {
            m_connected = 1;
            break;
        }
        rapi.CeRapiUninit();
    }
    if (!IsConnected())
        return kConnectTimedOut;
    {
        std::lock_guard<std::mutex> guard(m_bufferLock);
        // The buffer is made once and kept across reconnects. With nothrow a failed allocation
        // leaves it null, which the install and copy steps report as their own errors.
        if (!m_transferBuffer)
            m_transferBuffer.reset(new (std::nothrow) BYTE[kTransferSize]);
    }
    CE_FIND_DATA found{};
    const std::u16string servicePath = std::u16string(kDeviceWindows) + kServiceFile;
    // Looks for the service in the handheld's windows folder. The search handle is only a presence
    // test and is closed on each path below.
    HANDLE search = rapi.CeFindFirstFile ? rapi.CeFindFirstFile(servicePath.c_str(), &found)
                                         : INVALID_HANDLE_VALUE;
    SYSTEM_INFO info{};
    // Called without a null test because LoadRapiLibrary treats this entry as required.
    rapi.CeGetSystemInfo(&info);
    m_processorType = info.dwProcessorType;
    std::string folder;
    // Each listed processor code picks the program subfolder holding the matching service build.
    // Any other code ends Connect with a message, and no folder is recorded.
    switch (info.dwProcessorType) {
        case 2577:
        case 2336:
            folder = "arm";
            break;
        case 4000:
            folder = "mips";
            break;
        case 10003:
            folder = "sh3";
            break;
        default:
            if (search != INVALID_HANDLE_VALUE)
                rapi.CeFindClose(search);
            MessageBoxW(nullptr, u"Unsupported Pocket PC proccessor type.", kCaption,
                        MB_OK | MB_ICONERROR | MB_SYSTEMMODAL);
            return kConnectUnsupportedProcessor;
    }
    {
        std::lock_guard<std::mutex> guard(m_folderLock);
        m_processorFolder = folder;
    }
    // A service already on the handheld is taken as installed, without being copied again.
    if (search != INVALID_HANDLE_VALUE) {
        rapi.CeFindClose(search);
        m_serviceReady = 1;
        return kConnectDone;
    }
    return InstallServiceLibrary(rapi, folder);
}

// Copies "<program folder>\\<processor folder>\\<service file>" to the handheld's windows folder
// in pieces of kTransferSize. Returns kConnectDone, or the code for the side that failed.
int CDeviceLink::InstallServiceLibrary(const RapiEntryPoints& rapi, const std::string& folder) {
    const std::u16string source =
        GetProgramFolder() + u"\\" + platform::Utf8ToWide(folder) + u"\\" + kServiceFile;
    HANDLE local = CreateFileW(source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (local == INVALID_HANDLE_VALUE)
        return kConnectNoServiceCopy;
    const std::u16string target = std::u16string(kDeviceWindows) + kServiceFile;
    HANDLE device = rapi.CeCreateFile(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (device == INVALID_HANDLE_VALUE) {
        // The handheld would not take the library: that is no service to rely on.
        CloseHandle(local);
        return kConnectServiceWriteFailed;
    }
    // The buffer lock is held for the whole copy, so a CopyFileToDevice on another thread cannot
    // use the same buffer meanwhile.
    std::lock_guard<std::mutex> guard(m_bufferLock);
    int result = m_transferBuffer ? kConnectDone : kConnectServiceReadFailed;
    while (result == kConnectDone) {
        DWORD read = 0;
        if (!ReadFile(local, m_transferBuffer.get(), kTransferSize, &read, nullptr)) {
            result = kConnectServiceReadFailed;
            break;
        }
        if (read == 0)
            break;
        DWORD done = 0;
        // Writes the rest of the piece until all of it is taken. The count of short writes starts
        // again for each piece: 8192 bytes taken as 4096 and then 4096 is one short write, and the
        // tenth short write of one piece fails the install.
        for (int shortWrites = 0; done < read;) {
            DWORD written = 0;
            if (!rapi.CeWriteFile(device, m_transferBuffer.get() + done, read - done, &written,
                                  nullptr) ||
                (written < read - done && ++shortWrites >= kMostShortWrites)) {
                result = kConnectServiceWriteFailed;
                break;
            }
            done += written;
        }
    }
    // Both handles are closed whatever the result.
    rapi.CeCloseHandle(device);
    CloseHandle(local);
    if (result == kConnectDone) {
        m_serviceReady = 1;
    } else {
        // A library cut short would pass for an installed one on the next connection.
        rapi.CeDeleteFile(target.c_str());
    }
    return result;
}

// ---- Service calls -----------------------------------------------------------------

template <class T, class Parse>
T CDeviceLink::Answer(const char16_t* exportName, const char16_t* command, T notReady, T empty,
                      Parse parse) {
    // NotReady and Empty return the caller's values without parsing; only a Text reply reaches
    // parse.
    std::u16string text;
    switch (Invoke(exportName, command, &text)) {
        case Reply::NotReady:
            return notReady;
        case Reply::Empty:
            return empty;
        case Reply::Text:
            break;
    }
    return parse(text);
}

// Sends the command as UTF-16 with its terminator. The reply bytes are read as little-endian pairs
// until the first zero character or the end, and an odd last byte is dropped. Example: bytes
// '3',0,'2',0,0,0 give "32". The output is freed with LocalFree on every path.
CDeviceLink::Reply CDeviceLink::Invoke(const char16_t* exportName, const char16_t* command,
                                       std::u16string* text) {
    text->clear();
    const RapiEntryPoints rapi = CurrentRapi();
    if (!IsConnected() || !IsServiceReady() || !rapi.CeRapiInvoke)
        return Reply::NotReady;
    std::u16string input(command);
    DWORD size = 256;
    BYTE* output = nullptr;
    const HRESULT result = rapi.CeRapiInvoke(
        kServiceLibrary, exportName, static_cast<DWORD>((input.size() + 1) * sizeof(char16_t)),
        reinterpret_cast<BYTE*>(input.data()), &size, &output, nullptr, 0);
    // A call that failed (the link lost) says nothing, not "nothing".
    if (FAILED(result)) {
        LocalFree(output);
        return Reply::NotReady;
    }
    // Fewer than two bytes cannot hold one character.
    if (!output || size < 2) {
        LocalFree(output);
        return Reply::Empty;
    }
    for (DWORD i = 0; i + 1 < size; i += 2) {
        const char16_t c = static_cast<char16_t>(output[i] | (output[i + 1] << 8));
        if (c == 0)
            break;
        *text += c;
    }
    LocalFree(output);
    return Reply::Text;
}

bool CDeviceLink::Reconnect() {
    // True only when Connect returned kConnectDone and both flags are set afterwards.
    return Connect() == kConnectDone && IsConnected() && IsServiceReady();
}

void CDeviceLink::NoteLostLink(bool ownHandle) {
    // The error is read first, before any other call can overwrite it. This sets the flag but
    // never clears it.
    const DWORD error = GetLastError();
    // A handle this copy opened is refused only by a session that is not the one it
    // came from: the link went away and came back.
    if (error == ERROR_NOT_CONNECTED || error == ERROR_INVALID_DATA ||
        (ownHandle && error == ERROR_INVALID_HANDLE))
        m_linkLost = true;
}

bool CDeviceLink::TakeLinkLoss() {
    // exchange reports a noted loss once and clears it. With no noted loss, a failed probe of the
    // root folder's attributes, or a missing entry, counts as lost.
    if (m_linkLost.exchange(false))
        return true;
    // Whatever the failed call said, a handheld that no longer answers is gone: its
    // root folder is always there.
    const RapiEntryPoints rapi = CurrentRapi();
    return !rapi.CeGetFileAttributes || rapi.CeGetFileAttributes(u"\\") == INVALID_FILE_ATTRIBUTES;
}

int CDeviceLink::GetStorageCardCount() {
    // -1 when not ready, 0 for an empty reply, otherwise the reply's leading integer; text with no
    // digits also gives 0.
    return Answer(
        u"FnGetFreeSpaceSize", u"GetNumStorageCard", -1, 0, [](const std::u16string& text) {
            return static_cast<int>(std::strtol(platform::WideToUtf8(text).c_str(), nullptr, 10));
        });
}

namespace {

// Card 0 and any index outside 1-4 are the first card.
const char16_t* CardCommand(int cardIndex, bool name) {
    // kFree and kName are parallel: index 2 picks the "...3" command of each.
    static constexpr const char16_t* kFree[] = {u"GetFreeStorageCard", u"GetFreeStorageCard2",
                                                u"GetFreeStorageCard3", u"GetFreeStorageCard4",
                                                u"GetFreeStorageCard5"};
    static constexpr const char16_t* kName[] = {u"GetStorageCardName", u"GetStorageCard2Name",
                                                u"GetStorageCard3Name", u"GetStorageCard4Name",
                                                u"GetStorageCard5Name"};
    const int index = cardIndex >= 1 && cardIndex <= 4 ? cardIndex : 0;
    return name ? kName[index] : kFree[index];
}

}  // namespace

double CDeviceLink::GetStorageCardFree(int cardIndex) {
    // The reply's leading number is bytes, divided by 1048576 to give MB: "5242880" gives 5.0.
    // -1.0 means not ready, 0.0 an empty reply.
    return Answer(u"FnGetFreeSpaceSize", CardCommand(cardIndex, false), -1.0, 0.0,
                  [](const std::u16string& text) {
                      return static_cast<double>(LeadingNumber(text)) / 1048576.0;
                  });
}

double CDeviceLink::GetMainMemoryFree() {
    // The reply is the store's size and free space, "size:free".
    return Answer(u"FnGetFreeSpaceSize", u"GetFreeObjectStore", -1.0, 0.0,
                  [](const std::u16string& text) {
                      // The text after the last colon is the free part: "33554432:10485760" gives
                      // 10.0. Text without a colon is parsed whole.
                      const size_t colon = text.rfind(u':');
                      return static_cast<double>(LeadingNumber(
                                 colon == std::u16string::npos ? text : text.substr(colon + 1))) /
                             1048576.0;
                  });
}

std::u16string CDeviceLink::GetStorageCardName(int cardIndex) {
    std::u16string text;
    // Empty when not ready or when the reply was empty.
    if (Invoke(u"FnGetFilePath", CardCommand(cardIndex, true), &text) != Reply::Text)
        return {};
    // The name as the desktop keeps it: single-byte text of at most 259 bytes.
    std::string ansi = platform::WideToAnsi(text);
    if (ansi.size() >= MAX_PATH)
        ansi.resize(MAX_PATH - 1);
    return platform::AnsiToWide(ansi);
}

DWORD CDeviceLink::GetMemoryStatusValue(int kind) {
    const RapiEntryPoints rapi = CurrentRapi();
    if (!rapi.CeGlobalMemoryStatus)
        return 0;
    MEMORYSTATUS status{};
    status.dwLength = sizeof status;
    rapi.CeGlobalMemoryStatus(&status);
    // Kind 1 is the load percentage, 2 total physical memory, any other available physical memory.
    // SIZE_T values are held to 0xFFFFFFFF so the DWORD does not wrap.
    switch (kind) {
        case 1:
            return status.dwMemoryLoad;
        case 2:
            return static_cast<DWORD>(std::min<SIZE_T>(status.dwTotalPhys, 0xFFFFFFFFu));
        default:
            return static_cast<DWORD>(std::min<SIZE_T>(status.dwAvailPhys, 0xFFFFFFFFu));
    }
}

double CDeviceLink::GetProgramMemoryFree() {
    // -1.0 means not connected; otherwise available physical memory (kind 3) in MB.
    if (!IsConnected())
        return -1.0;
    return static_cast<double>(GetMemoryStatusValue(3)) / 1048576.0;
}

int CDeviceLink::CloseDeviceProgram() {
    const RapiEntryPoints rapi = CurrentRapi();
    if (!IsConnected() || !IsServiceReady() || !rapi.CeRapiInvoke)
        return 1;
    // The export's own name is also sent as the input text; the reply is only freed.
    std::u16string input = u"FnCloseTravona";
    DWORD size = 256;
    BYTE* output = nullptr;
    const HRESULT result =
        rapi.CeRapiInvoke(kServiceLibrary, u"FnCloseTravona",
                          static_cast<DWORD>((input.size() + 1) * sizeof(char16_t)),
                          reinterpret_cast<BYTE*>(input.data()), &size, &output, nullptr, 0);
    LocalFree(output);
    // 0 only for S_OK; any other result, even a success code, gives 1.
    return result == S_OK ? 0 : 1;
}

// ---- Files -------------------------------------------------------------------------

int CDeviceLink::DeviceFileExists(const char* path) {
    // 1 when present. 0 only when the error is a missing-file kind. Any other failure notes a
    // possible lost link and gives kPresenceUnknown.
    const RapiEntryPoints rapi = CurrentRapi();
    if (!rapi.CeGetFileAttributes)
        return kPresenceUnknown;
    if (rapi.CeGetFileAttributes(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES)
        return 1;
    if (IsMissingFileError(GetLastError()))
        return 0;
    NoteLostLink();
    return kPresenceUnknown;
}

int CDeviceLink::DeviceFolderExists(const char* path) {
    // 1 only for an existing directory. A file, a missing path or a failed call all give 0, and no
    // loss is noted.
    const RapiEntryPoints rapi = CurrentRapi();
    if (!rapi.CeGetFileAttributes)
        return 0;
    const DWORD attributes = rapi.CeGetFileAttributes(Wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
}

// Creates missing ancestors first, by recursion. Example: for "\\A\\B\\C" with none present, "\\A"
// is made, then "\\A\\B", then "\\A\\B\\C". Returns 1 when the folder was made or exists
// afterwards, and 0 for an empty path.
int CDeviceLink::CreateDeviceFolder(const char* path) {
    const std::string folder = path ? path : "";
    if (folder.empty())
        return 0;
    const std::string parent = CutAtLastBackslash(folder);
    if (!parent.empty() && !DeviceFolderExists(parent.c_str()))
        CreateDeviceFolder(parent.c_str());
    const RapiEntryPoints rapi = CurrentRapi();
    if (rapi.CeCreateDirectory && rapi.CeCreateDirectory(Wide(folder.c_str()).c_str(), nullptr))
        return 1;
    return DeviceFolderExists(folder.c_str());
}

// 1 when the path has no folder part or the folder exists; otherwise the result of creating it.
int CDeviceLink::CreateParentFolder(const char* filePath) {
    const std::string folder = CutAtLastBackslash(filePath ? filePath : "");
    if (folder.empty() || DeviceFolderExists(folder.c_str()))
        return 1;
    return CreateDeviceFolder(folder.c_str());
}

// 0 when a search entry is missing; otherwise FolderTreeSize's sum, given the three search calls.
ULONGLONG CDeviceLink::GetDeviceFolderSize(const char* folder) {
    const RapiEntryPoints rapi = CurrentRapi();
    if (!rapi.CeFindFirstFile || !rapi.CeFindNextFile || !rapi.CeFindClose)
        return 0;
    return FolderTreeSize(Wide(folder), rapi.CeFindFirstFile, rapi.CeFindNextFile,
                          rapi.CeFindClose);
}

// Returns the byte count read, and bytes ends that long. An open failure, an empty file or an
// unknown size give 0 with bytes empty, and none of them notes a lost link.
DWORD CDeviceLink::ReadDeviceFile(const char* path, std::vector<BYTE>* bytes) {
    bytes->clear();
    const RapiEntryPoints rapi = CurrentRapi();
    if (!rapi.CeCreateFile || !rapi.CeGetFileSize || !rapi.CeReadFile)
        return 0;
    HANDLE file = rapi.CeCreateFile(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    const DWORD size = rapi.CeGetFileSize(file, nullptr);
    DWORD total = 0;
    if (size != 0 && size != INVALID_FILE_SIZE) {
        // The buffer holds at most 4 KB, and no read goes past it.
        bytes->resize(std::min<DWORD>(size, kMaxDeviceFileRead));
        DWORD read = 0;
        // Stops when the buffer is full, a read fails, or a read returns nothing.
        while (total < bytes->size() &&
               rapi.CeReadFile(file, bytes->data() + total,
                               static_cast<DWORD>(bytes->size()) - total, &read, nullptr) &&
               read > 0)
            total += read;
        bytes->resize(total);
    }
    rapi.CeCloseHandle(file);
    return total;
}

std::unique_ptr<formats::map_files::ByteSource> CDeviceLink::OpenDeviceFile(const char* path) {
    const RapiEntryPoints rapi = CurrentRapi();
    FileReadCalls calls{rapi.CeCreateFile, rapi.CeGetFileSize, rapi.CeSetFilePointer,
                        rapi.CeReadFile, rapi.CeCloseHandle};
    // A failure on the opened handle notes loss as its own handle. A failure to open notes it
    // without that.
    auto file = OpenFileSource(calls, Wide(path).c_str(), [this] { NoteLostLink(true); });
    if (!file)
        NoteLostLink();
    return file;
}

void CDeviceLink::DeleteDeviceFile(const char* path) {
    const RapiEntryPoints rapi = CurrentRapi();
    // Nothing is returned: a failed delete is only noted as a possible lost link.
    if (rapi.CeDeleteFile && !rapi.CeDeleteFile(Wide(path).c_str()))
        NoteLostLink();
}

int CDeviceLink::RenameDeviceFile(const char* existingPath, const char* newPath) {
    const RapiEntryPoints rapi = CurrentRapi();
    // 1 when moved; a failed move notes a possible lost link and gives 0.
    if (!rapi.CeMoveFile)
        return 0;
    if (rapi.CeMoveFile(Wide(existingPath).c_str(), Wide(newPath).c_str()))
        return 1;
    NoteLostLink();
    return 0;
}

// Returns kCopyDone or the kCopy code of the step that stopped it. The buffer lock is held through
// the whole copy.
int CDeviceLink::CopyFileToDevice(LPCWSTR sourcePath, const char* deviceFolder, const char* newName,
                                  DWORD flags, ICopyProgress* dialog) {
    std::lock_guard<std::mutex> guard(m_bufferLock);
    // Each copy is judged by its own calls.
    m_linkLost = false;
    if (!m_transferBuffer)
        return kCopyNoBuffer;
    const std::string source = platform::WideToAnsi(sourcePath ? sourcePath : u"");
    std::string destination = deviceFolder ? deviceFolder : "";
    const size_t firstBackslash = source.find('\\');
    // The file name follows the last separator, a host path's too.
    const size_t lastBackslash = source.find_last_of("\\/");
    // Example with folder "\\SD" and source "maps\\x.map": flags 1|8 give "\\SD\\x.map" (from the
    // first backslash), flags 1 alone give "\\SD\\maps\\x.map", a newName gives "\\SD\\<newName>",
    // and no flags give "\\SD\\x.map" (after the last separator).
    if (flags & 1) {
        destination += (flags & 8) && firstBackslash != std::string::npos
                           ? source.substr(firstBackslash)
                           : "\\" + source;
    } else if (newName) {
        destination.append(1, '\\').append(newName);
    } else if ((flags & 8) && firstBackslash != std::string::npos) {
        destination += source.substr(firstBackslash);
    } else {
        destination +=
            "\\" + (lastBackslash == std::string::npos ? source : source.substr(lastBackslash + 1));
    }
    // The result is ignored: a folder that could not be made shows up as the open failure below.
    CreateParentFolder(destination.c_str());

    std::u16string local = sourcePath ? sourcePath : u"";
    // A path is absolute when it starts with a separator or has a drive colon. Otherwise
    // "maps\\x.map" becomes "<program folder>\\maps\\x.map".
    const bool absolute = (!local.empty() && (local[0] == u'\\' || local[0] == u'/')) ||
                          (local.size() >= 2 && local[1] == u':');
    if (!absolute)
        local = GetProgramFolder() + u"\\" + local;
    HANDLE input = CreateFileW(local.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (input == INVALID_HANDLE_VALUE)
        return kCopySourceNotOpened;
    const RapiEntryPoints rapi = CurrentRapi();
    if (!rapi.CeCreateFile) {
        CloseHandle(input);
        return kCopyDestinationNotOpened;
    }
    HANDLE output =
        rapi.CeCreateFile(Wide(destination.c_str()).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                          nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (output == INVALID_HANDLE_VALUE) {
        // Only the failed call's own error says whether the link went away.
        NoteLostLink();
        CloseHandle(input);
        return kCopyDestinationNotOpened;
    }
    DWORD sizeHigh = 0;
    const DWORD sizeLow = GetFileSize(input, &sizeHigh);
    const ULONGLONG total =
        sizeLow == INVALID_FILE_SIZE ? 0 : (ULONGLONG{sizeHigh} << 32) | sizeLow;
    ULONGLONG done = 0;
    int result = kCopyDone;
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(input, m_transferBuffer.get(), kTransferSize, &read, nullptr)) {
            result = kCopyReadFailed;
            break;
        }
        // Progress is reported after each read, including the final empty one, so the last report
        // has done equal to total.
        done += read;
        if (dialog)
            dialog->SetFileProgress(CopyPercent(done, total));
        if (read == 0)
            break;
        DWORD written = 0;
        if (!rapi.CeWriteFile) {
            result = kCopyWriteShort;
            break;
        }
        if (!rapi.CeWriteFile(output, m_transferBuffer.get(), read, &written, nullptr)) {
            NoteLostLink(true);
            result = kCopyWriteFailed;
            break;
        }
        // What the handheld did not take is lost: the copy is not whole.
        if (written < read) {
            result = kCopyWriteShort;
            break;
        }
        // A cancel is checked only after a whole piece is written. The loop leaves with kCopyDone,
        // which becomes kCopyCancelled once the output is closed.
        if (dialog && dialog->CopyCancelled())
            break;
    }
    rapi.CeCloseHandle(output);
    if (result == kCopyDone && dialog && dialog->CopyCancelled())
        result = kCopyCancelled;
    CloseHandle(input);
    return result;
}
