/*
 * Provides the desktop-side services that map generation and copying use: message tables with a
 * fallback chain, the dialogs' progress state, a device link that maps handheld-style paths into a
 * desktop folder, a logging test link, registry helpers and disc-information loading. Every
 * CPcDriveLink operation first turns its device path into a desktop path through DesktopPathFor,
 * so the root and card name fixed in the constructor shape all file calls. CTestDeviceLink either
 * answers from its own fields under m_lock or logs the call, and then hands the call to the
 * PC-drive link. LoadDiscInformation reads three files from the program folder and zeroes
 * dataVersion on any bad input. It then publishes its result in one process-wide store, which
 * CurrentDiscInformation copies under the same mutex.
 */
#include "mapferry/convert/installer_services.h"

#include <cstring>
#include <optional>

#include "mapferry/convert/file_services.h"
#include "mapferry/convert/region_names.h"

namespace sd = formats::source_disc;

// ---- Message texts ---------------------------------------------------------------

std::atomic<int> g_languageIndex{0};

// Always resets the default language to index 0. A null or empty text is stored as null, so Get
// skips this slot and can end at "unknown".
void CMessageTable::SetDefault(LPCWSTR text) {
    m_defaultIndex.store(0);
    m_text[0].store(text && *text ? text : nullptr);
}

// Unlike SetDefault, an empty text is stored as given, so Get returns it rather than falling back.
void CMessageTable::Set(int languageIndex, LPCWSTR text) {
    if (languageIndex >= 0 && languageIndex < kLanguageCount) {
        m_text[languageIndex].store(text);
    }
}

// Tries the asked language, then the default language, then the literal. With kLanguageCount 1,
// Get(3) skips the first branch and reads m_text[0]; if that slot is null, the result is
// "unknown".
LPCWSTR CMessageTable::Get(int languageIndex) const {
    if (languageIndex >= 0 && languageIndex < kLanguageCount) {
        if (LPCWSTR text = m_text[languageIndex].load()) {
            return text;
        }
    }
    // The shown code only ever stores 0 here, but the index is still range-checked before the
    // array is read.
    int fallback = m_defaultIndex.load();
    if (fallback >= 0 && fallback < kLanguageCount) {
        if (LPCWSTR text = m_text[fallback].load()) {
            return text;
        }
    }
    return u"unknown";
}

// Constant-initialised, so they hold their texts before any other static runs.
constinit CMessageTable MSG_WAITING_TO_COPY(u"Waiting to copy file");
constinit CMessageTable MSG_COPYING_FILE(u"Copying File");
// Texts with "%s" are kept unformatted; Get returns the pattern and the caller supplies the file
// name.
constinit CMessageTable MSG_ERR_COPY_FILE(u"Error Copying File %s");
constinit CMessageTable MSG_ERR_READ_SOURCE(u"Error reading source %s");
constinit CMessageTable MSG_ERR_ALLOC(u"Error allocating memory");
constinit CMessageTable MSG_WRITE_FUNCTION_ERROR(u"Write function error.");
constinit CMessageTable MSG_NO_ROOM(
    u"Not enough room on storage device for map data.\n\nPlease check available storage space "
    u"or load smaller amount of map data.");
constinit CMessageTable MSG_ERR_WRITE_DEST(u"Error writing destination file %s.  ");
constinit CMessageTable MSG_ERR_OPEN_DEST(u"Error opening destination file %s.");
constinit CMessageTable MSG_ERR_OPEN_SOURCE(u"Error opening source file %s.");
constinit CMessageTable MSG_INSTALL_COMPLETED(u"Map Installation Completed.");
constinit CMessageTable MSG_CANCEL(u"Cancel");
constinit CMessageTable MSG_INCOMPLETE_ERASED(
    u"Incomplete map data will be erased on the target device.");
constinit CMessageTable MSG_OLD_MAP_REMOVED(
    u"The map data installed before was removed to make room for the new map data.");
constinit CMessageTable MSG_STAGED_FILE_CUT(
    u"Error Copying File %s\n\nThe copy on the target is shorter than its contents say: it was "
    u"cut short. The new map was not installed.");
constinit CMessageTable MSG_LINK_LOST(
    u"The connection to the Pocket PC was lost while copying %s.\n\nConnect the Pocket PC "
    u"again, then click Retry.");

// ---- Dialog state ----------------------------------------------------------------

CGeneratingDlg::CGeneratingDlg() {
    m_hAbortEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_hReadyEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_hMutex = CreateMutexW(nullptr, FALSE, nullptr);
}

CGeneratingDlg::~CGeneratingDlg() {
    // A handle whose creation failed is null and is skipped; the class cannot be copied, so each
    // handle is closed once.
    for (HANDLE handle : {m_hAbortEvent, m_hReadyEvent, m_hMutex}) {
        if (handle) {
            CloseHandle(handle);
        }
    }
}

void CGeneratingDlg::SetTargetFolder(std::u16string_view folder) {
    std::lock_guard<std::mutex> guard(m_textLock);
    // Cuts the folder to MAX_PATH - 1 characters, leaving room for a terminator in a MAX_PATH
    // buffer; a longer folder is silently shortened.
    m_targetFolder = folder.substr(0, MAX_PATH - 1);
}

std::u16string CGeneratingDlg::GetTargetFolder() const {
    std::lock_guard<std::mutex> guard(m_textLock);
    return m_targetFolder;
}

void CGeneratingDlg::SetFileProgress(int percent) {
    // The store is atomic and outside m_textLock, so a reader may see a new percent next to older
    // texts; the value is not clamped.
    m_filePercent.store(percent);
}

void CGeneratingDlg::SetOverallProgress(LPCWSTR caption, LPCWSTR fileName, int index,
                                        int stepFlag) {
    std::lock_guard<std::mutex> guard(m_textLock);
    // Any other stepFlag leaves the count unchanged. The count and all three texts change under
    // one lock, so the getters never see a half-updated set.
    if (stepFlag == 1) {
        ++m_overallCount;
    }
    m_captionText = caption ? caption : u"";
    if (fileName) {
        m_fileText = fileName;
        WCHAR count[64];
        // m_fileCount is a setup field read without the lock. Index 3 with 16 files gives "3 of
        // 16", well within the 64-character buffer.
        swprintf(count, 64, u"%d of %d", index, m_fileCount);
        m_countText = count;
    } else {
        m_fileText.clear();
        m_countText.clear();
    }
}

int CGeneratingDlg::GetOverallCount() const {
    std::lock_guard<std::mutex> guard(m_textLock);
    return m_overallCount;
}

std::u16string CGeneratingDlg::GetCaptionText() const {
    std::lock_guard<std::mutex> guard(m_textLock);
    return m_captionText;
}

std::u16string CGeneratingDlg::GetFileText() const {
    std::lock_guard<std::mutex> guard(m_textLock);
    return m_fileText;
}

std::u16string CGeneratingDlg::GetCountText() const {
    std::lock_guard<std::mutex> guard(m_textLock);
    return m_countText;
}

// Same lock-free atomic store as the generating dialog; this dialog keeps no texts.
void CCopyingMapsDlg::SetFileProgress(int percent) {
    m_filePercent.store(percent);
}

// ---- Transfer buffer -------------------------------------------------------------

CTransferBuffer::CTransferBuffer() : m_pBuffer(new (std::nothrow) BYTE[kSize]) {}

CTransferBuffer::~CTransferBuffer() {
    // delete[] on a null pointer does nothing, so a failed nothrow allocation needs no special
    // case.
    delete[] m_pBuffer;
}

// ---- PC-drive link ---------------------------------------------------------------

namespace {

// Adds one backslash unless the folder is empty or already ends with one: "D:\H\Maps" and "a.dat"
// give "D:\H\Maps\a.dat"; an empty folder gives just "a.dat".
std::u16string JoinDevicePath(std::u16string_view folder, std::u16string_view name) {
    std::u16string path(folder);
    if (!path.empty() && path.back() != u'\\') {
        path += u'\\';
    }
    path += name;
    return path;
}

// Uses the bytes free to the caller, which quotas can make smaller than the disk's free total; any
// failure reads as 0.0. For example, 5,242,880 free bytes gives 5.0.
double FreeMegabytes(const std::u16string& folder) {
    ULARGE_INTEGER freeBytes{};
    if (!GetDiskFreeSpaceExW(folder.c_str(), &freeBytes, nullptr, nullptr)) {
        return 0.0;
    }
    return static_cast<double>(freeBytes.QuadPart) / 1048576.0;
}

}  // namespace

CPcDriveLink::CPcDriveLink(std::u16string root, std::u16string cardName)
    : m_root(std::move(root)), m_cardName(std::move(cardName)) {
    // Strips trailing backslashes because DesktopPathFor always puts one in front of the device
    // path: "D:\Handheld\" becomes "D:\Handheld", so joined paths get a single separator.
    while (!m_root.empty() && m_root.back() == u'\\') {
        m_root.pop_back();
    }
}

// "Maps\x" gains a leading backslash and becomes root + "\Maps\x"; a null or empty path gives root
// + "\".
std::u16string CPcDriveLink::DesktopPathFor(const char* devicePath) const {
    std::u16string path = platform::AnsiToWide(devicePath ? devicePath : "");
    if (path.empty() || path.front() != u'\\') {
        path.insert(path.begin(), u'\\');
    }
    return m_root + path;
}

int CPcDriveLink::GetStorageCardCount() {
    // Returns -1 when the root folder is gone; otherwise 0 or 1, because only card index 0 exists.
    if (!LocalFileExists(m_root.c_str()))
        return -1;
    return GetStorageCardName(0).empty() ? 0 : 1;
}

std::u16string CPcDriveLink::GetStorageCardName(int cardIndex) {
    if (cardIndex != 0 || m_cardName.empty()) {
        return {};
    }
    // Returns the card's handheld-style name, not its desktop path, and only while that sub-folder
    // exists below the root.
    std::string card = platform::WideToAnsi(m_cardName);
    return LocalFileExists(DesktopPathFor(card.c_str()).c_str()) ? m_cardName : std::u16string();
}

// A missing card gives 0.0 here, never the -1.0 the interface allows.
double CPcDriveLink::GetStorageCardFree(int cardIndex) {
    std::u16string card = GetStorageCardName(cardIndex);
    if (card.empty()) {
        return 0.0;
    }
    return FreeMegabytes(DesktopPathFor(platform::WideToAnsi(card).c_str()));
}

double CPcDriveLink::GetMainMemoryFree() {
    // Main memory is the free space of the drive holding the root folder.
    return FreeMegabytes(m_root);
}

double CPcDriveLink::GetProgramMemoryFree() {
    // There is no program memory on a PC drive, so this is always 0.0.
    return 0.0;
}

int CPcDriveLink::DeviceFileExists(const char* path) {
    // Any attribute hit, file or folder, counts as present.
    if (GetFileAttributesW(DesktopPathFor(path).c_str()) != INVALID_FILE_ATTRIBUTES)
        return 1;
    // GetLastError is read directly after the failed GetFileAttributesW. ERROR_FILE_NOT_FOUND
    // gives 0, while an error such as ERROR_ACCESS_DENIED gives kPresenceUnknown.
    return IsMissingFileError(GetLastError()) ? 0 : kPresenceUnknown;
}

int CPcDriveLink::DeviceFolderExists(const char* path) {
    return LocalFileExists(DesktopPathFor(path).c_str());
}

int CPcDriveLink::CreateDeviceFolder(const char* path) {
    std::u16string folder = DesktopPathFor(path);
    // The result of CreateFolderPath is not used; success is judged by checking again, so a folder
    // created by someone else in between also counts.
    if (!LocalFileExists(folder.c_str())) {
        CreateFolderPath(folder.c_str(), 0);
    }
    return LocalFileExists(folder.c_str());
}

ULONGLONG CPcDriveLink::GetDeviceFolderSize(const char* folder) {
    // Hands the desktop's own Win32 find functions to the shared tree walk.
    return FolderTreeSize(DesktopPathFor(folder), FindFirstFileW, FindNextFileW, FindClose);
}

DWORD CPcDriveLink::ReadDeviceFile(const char* path, std::vector<BYTE>* bytes) {
    // Clearing first means a failed open leaves *bytes empty as well as returning 0.
    bytes->clear();
    HANDLE file = CreateFileW(DesktopPathFor(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    bytes->resize(kMaxDeviceFileRead);
    DWORD total = 0, read = 0;
    // Reads until the cap, end of file (0 bytes read) or an error. A 10,000-byte file yields 4096
    // bytes; a 100-byte file reads 100 bytes, then 0, and stops.
    while (total < kMaxDeviceFileRead &&
           ReadFile(file, bytes->data() + total, kMaxDeviceFileRead - total, &read, nullptr) &&
           read > 0)
        total += read;
    CloseHandle(file);
    bytes->resize(total);
    return total;
}

int CPcDriveLink::CopyFileToDevice(LPCWSTR sourcePath, const char* deviceFolder,
                                   const char* deviceFileName, DWORD flags, ICopyProgress* dialog) {
    // Only the root's presence is checked; a missing destination folder is left for the copy
    // itself to report.
    if (!LocalFileExists(m_root.c_str())) {
        return kCopyDestinationNotOpened;  // the link is not ready
    }
    std::u16string folder = DesktopPathFor(deviceFolder);
    std::u16string destination =
        JoinDevicePath(folder, platform::AnsiToWide(deviceFileName ? deviceFileName : ""));
    // Without a dialog, progress goes nowhere and cancel always reads false, so the copy runs to
    // its end.
    return CopyFileInPieces(
        &m_buffer, sourcePath, destination.c_str(),
        [dialog](int percent) {
            if (dialog) {
                dialog->SetFileProgress(percent);
            }
        },
        [dialog] { return dialog && dialog->CopyCancelled(); });
}

std::unique_ptr<formats::map_files::ByteSource> CPcDriveLink::OpenDeviceFile(const char* path) {
    return OpenFileSource(LocalFileReadCalls(), DesktopPathFor(path).c_str());
}

void CPcDriveLink::DeleteDeviceFile(const char* path) {
    // The DeleteFileW result is discarded, as the interface allows.
    DeleteFileW(DesktopPathFor(path).c_str());
}

int CPcDriveLink::RenameDeviceFile(const char* existingPath, const char* newPath) {
    // MoveFileW without replace flags fails when newPath exists, which keeps the interface's
    // no-overwrite rule.
    return MoveFileW(DesktopPathFor(existingPath).c_str(), DesktopPathFor(newPath).c_str()) ? 1 : 0;
}

// Walks depth first with an explicit stack instead of recursion. A folder whose search cannot
// start adds nothing and is skipped. Names beginning with '.' are skipped, which covers "." and
// ".." and also any dot-named entry.
ULONGLONG FolderTreeSize(const std::u16string& folder, FindFirstCall first, FindNextCall next,
                         FindCloseCall close) {
    ULONGLONG total = 0;
    std::vector<std::u16string> pending{folder};
    while (!pending.empty()) {
        // The entry is copied before pop_back, because a reference to back() would dangle
        // afterwards.
        const std::u16string current = pending.back();
        pending.pop_back();
        WIN32_FIND_DATAW found{};
        HANDLE search = first((current + u"\\*.*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE)
            continue;
        do {
            // Inside do-while, continue jumps to the loop condition, so next() still moves past
            // skipped entries.
            if (found.cFileName[0] == u'.')
                continue;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                pending.push_back(current + u"\\" + found.cFileName);
            else
                total += (ULONGLONG{found.nFileSizeHigh} << 32) | found.nFileSizeLow;
        } while (next(search, &found));
        close(search);
    }
    return total;
}

// ---- Test link -------------------------------------------------------------------

void CTestDeviceLink::ScriptCopyResults(std::vector<int> results) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Replaces any results still queued instead of appending to them.
    m_copyResults.assign(results.begin(), results.end());
}

void CTestDeviceLink::SetFreeSpace(double cardMegabytes, double mainMegabytes,
                                   double programMegabytes) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_cardFree = cardMegabytes;
    m_mainFree = mainMegabytes;
    m_programFree = programMegabytes;
}

std::vector<std::string> CTestDeviceLink::Calls() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_calls;
}

void CTestDeviceLink::Log(std::string call) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_calls.push_back(std::move(call));
}

double CTestDeviceLink::GetStorageCardFree(int cardIndex) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Any figure that was set, -1.0 included, wins; only an unset figure falls back to the
        // real measurement.
        if (m_cardFree) {
            return *m_cardFree;
        }
    }
    // The lock has been released by now, so the base class's disk query does not run under m_lock.
    return CPcDriveLink::GetStorageCardFree(cardIndex);
}

double CTestDeviceLink::GetMainMemoryFree() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_mainFree) {
            return *m_mainFree;
        }
    }
    return CPcDriveLink::GetMainMemoryFree();
}

double CTestDeviceLink::GetProgramMemoryFree() {
    std::lock_guard<std::mutex> guard(m_lock);
    // An unset figure gives 0.0, which is the same as the base link's answer.
    return m_programFree.value_or(0.0);
}

int CTestDeviceLink::CreateDeviceFolder(const char* path) {
    // Logs before delegating, so a failing call still appears in Calls.
    Log(std::string("CreateDeviceFolder ") + (path ? path : ""));
    return CPcDriveLink::CreateDeviceFolder(path);
}

int CTestDeviceLink::CopyFileToDevice(LPCWSTR sourcePath, const char* deviceFolder,
                                      const char* deviceFileName, DWORD flags,
                                      ICopyProgress* dialog) {
    // Folder "\Maps" and file "a.dat" are logged as "CopyFileToDevice \Maps\a.dat".
    Log(std::string("CopyFileToDevice ") + (deviceFolder ? deviceFolder : "") + "\\" +
        (deviceFileName ? deviceFileName : ""));
    std::optional<int> scripted;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Each copy takes one queued result. With a queue of [3, kCopyDone], the first copy
        // returns 3 without touching any file, and the second and every later copy run for real.
        if (!m_copyResults.empty()) {
            scripted = m_copyResults.front();
            m_copyResults.pop_front();
        }
    }
    if (scripted && *scripted != kCopyDone) {
        return *scripted;
    }
    return CPcDriveLink::CopyFileToDevice(sourcePath, deviceFolder, deviceFileName, flags, dialog);
}

void CTestDeviceLink::DeleteDeviceFile(const char* path) {
    Log(std::string("DeleteDeviceFile ") + (path ? path : ""));
    CPcDriveLink::DeleteDeviceFile(path);
}

int CTestDeviceLink::RenameDeviceFile(const char* existingPath, const char* newPath) {
    Log(std::string("RenameDeviceFile ") + (existingPath ? existingPath : "") + " " +
        (newPath ? newPath : ""));
    return CPcDriveLink::RenameDeviceFile(existingPath, newPath);
}

// ---- Registry --------------------------------------------------------------------

int WriteRegistryString(HKEY root, LPCWSTR subKey, LPCWSTR valueName, LPCWSTR text) {
    HKEY key = nullptr;
    // Opens an existing key only, with full access; a missing key returns 1.
    if (RegOpenKeyExW(root, subKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
        return 1;
    }
    std::u16string value = text ? text : u"";
    // Counts the terminator: "abc" is stored as (3 + 1) * 2 = 8 bytes.
    DWORD bytes = static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR));
    LONG result = RegSetValueExW(key, valueName, 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(value.c_str()), bytes);
    RegCloseKey(key);
    return result == ERROR_SUCCESS ? 0 : 1;
}

int WriteRegistryDword(HKEY root, LPCWSTR subKey, LPCWSTR valueName, DWORD value) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    // Creates the key when it is missing; the disposition is requested but not looked at.
    if (RegCreateKeyExW(root, subKey, 0, u"", REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                        &key, &disposition) != ERROR_SUCCESS) {
        return 1;
    }
    LONG result = RegSetValueExW(key, valueName, 0, REG_DWORD,
                                 reinterpret_cast<const BYTE*>(&value), sizeof(value));
    RegCloseKey(key);
    return result == ERROR_SUCCESS ? 0 : 1;
}

DWORD ReadRegistryDword(HKEY root, LPCWSTR subKey, LPCWSTR valueName, DWORD defaultValue) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return defaultValue;
    }
    BYTE buffer[4] = {};
    DWORD size = sizeof(buffer);
    DWORD type = 0;
    // A value longer than 4 bytes makes the query fail, so the default is returned; the type is
    // never checked.
    LONG result = RegQueryValueExW(key, valueName, nullptr, &type, buffer, &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS) {
        return defaultValue;
    }
    // A shorter value keeps the zero bytes beyond it.
    DWORD value = 0;
    std::memcpy(&value, buffer, sizeof(value));
    return value;
}

// ---- Disc information ------------------------------------------------------------

namespace {

// Function-local statics are created on first use with thread-safe initialisation, which avoids
// static-initialisation order problems.
std::mutex& DiscInformationLock() {
    static std::mutex lock;
    return lock;
}
DiscInformation& DiscInformationStore() {
    static DiscInformation information;
    return information;
}

// The file's bytes, at most limit; nullopt when it cannot be opened or read.
std::optional<std::string> ReadSmallFile(const std::u16string& path, size_t limit) {
    // Makes a single ReadFile call and keeps only the bytes it got: a limit of 512 with a 100-byte
    // file yields 100 bytes. A longer file is cut at the limit.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    std::string bytes(limit, '\0');
    DWORD got = 0;
    BOOL ok = ReadFile(file, bytes.data(), static_cast<DWORD>(limit), &got, nullptr);
    CloseHandle(file);
    if (!ok) {
        return std::nullopt;
    }
    bytes.resize(got);
    return bytes;
}

// "%d %d %d %d" as the C library reads it: each number after optional white space,
// with an optional sign. Returns how many numbers were read.
int ScanNumbers(const std::string& text, int* numbers, int count) {
    // Only space, tab, CR and LF count as white space. For "3 -12 x" with count 4, numbers[0] is
    // 3, numbers[1] is -12 and the result is 2; the parsed values stay written.
    size_t position = 0;
    for (int i = 0; i < count; ++i) {
        while (position < text.size() && (text[position] == ' ' || text[position] == '\t' ||
                                          text[position] == '\r' || text[position] == '\n')) {
            ++position;
        }
        bool negative = false;
        if (position < text.size() && (text[position] == '-' || text[position] == '+')) {
            negative = text[position] == '-';
            ++position;
        }
        size_t start = position;
        long long value = 0;
        while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
            value = value * 10 + (text[position] - '0');
            // Because the magnitude is checked before the sign is applied, "-2147483648" is
            // rejected as well.
            if (value > 0x7FFFFFFF) {
                return i;  // out of range: as good as no number
            }
            ++position;
        }
        // A sign with no digits after it counts as no number.
        if (position == start) {
            return i;
        }
        numbers[i] = static_cast<int>(negative ? -value : value);
    }
    return count;
}

std::u16string InFolder(LPCWSTR folder, const char16_t* name) {
    std::u16string path = folder ? folder : u"";
    if (!path.empty() && path.back() != u'\\' && path.back() != u'/') {
        // The separator follows the folder's first character: "/data" gives "/data/name",
        // "C:\Prog" gives "C:\Prog\name", and an empty or null folder gives just the name.
        path += path.front() == u'/' ? u'/' : u'\\';
    }
    return path + name;
}

}  // namespace

DiscInformation LoadDiscInformation(LPCWSTR programFolder) {
    DiscInformation information;
    std::optional<std::string> cdinfo =
        ReadSmallFile(InFolder(programFolder, sd::kDiscInfoFile), sd::kMaxIniBytes);
    int numbers[sd::kIniFieldCount] = {};
    // Every field must parse; otherwise all four fields keep their 0 defaults. A version read as 0
    // looks the same as a bad file.
    if (cdinfo && ScanNumbers(*cdinfo, numbers, sd::kIniFieldCount) == sd::kIniFieldCount) {
        information.dataVersion = numbers[sd::kCdInfoVersion];
        information.disc2FirstColumn = numbers[sd::kCdInfoDisc2FirstColumn];
        information.disc3FirstColumn = numbers[sd::kCdInfoDisc3FirstColumn];
        information.totalColumns = numbers[sd::kCdInfoTotalColumns];
        // Split columns out of order would send generation to the wrong disc or
        // clip the detailed network wrongly: such a file counts as bad.
        if (!sd::SplitColumnsValid(information.disc2FirstColumn, information.disc3FirstColumn,
                                   information.totalColumns)) {
            information.dataVersion = 0;
        }
    }
    if (information.dataVersion == 0) {
        // This also shows when the file parsed but its split columns were rejected.
        MessageBoxW(nullptr, u"Bad or missing cdinfo.ini", nullptr, MB_ICONSTOP | MB_SYSTEMMODAL);
    }

    std::optional<std::string> headers =
        ReadSmallFile(InFolder(programFolder, sd::kMapHeadersFile), sd::kMapHeadersFileSize);
    // ReadSmallFile caps the read at this same size, so a longer file is cut to the size and
    // accepted. Header i is copied from offset i * kMapHeaderSize.
    if (headers && headers->size() == sd::kMapHeadersFileSize) {
        for (int i = 0; i < sd::kMapHeaderCount; ++i) {
            std::memcpy(information.mapHeaders[i].data(), headers->data() + i * sd::kMapHeaderSize,
                        sd::kMapHeaderSize);
        }
    } else {
        // A bad cdinfo.ini leaves dataVersion at 0, so the mh.ini message below also shows even
        // when mh.ini is good.
        information.dataVersion = 0;
    }
    if (information.dataVersion == 0) {
        MessageBoxW(nullptr, u"Bad or missing mh.ini", nullptr, MB_ICONSTOP | MB_SYSTEMMODAL);
    }

    // A missing region file leaves regionNames empty, and the program's regions are still named
    // from that empty list.
    if (std::optional<std::string> names = ReadSmallFile(
            InFolder(programFolder, sd::kRegionNamesFile), sd::kMaxRegionNamesBytes)) {
        information.regionNames = sd::ParseRegionNames(*names);
    }
    NameRegionsAfterDisc(ProgramRegions(), information.regionNames);

    // Publishes only after all message boxes, so CurrentDiscInformation sees either the old result
    // or the complete new one.
    std::lock_guard<std::mutex> guard(DiscInformationLock());
    DiscInformationStore() = information;
    return information;
}

DiscInformation CurrentDiscInformation() {
    // Returns a copy under the lock; before any load it has a dataVersion of 0.
    std::lock_guard<std::mutex> guard(DiscInformationLock());
    return DiscInformationStore();
}
