/*
 * Supplies the low-level services that the converters and copy threads share. It copies a file
 * piece by piece with progress and cancel callbacks, creates and deletes folder trees, and reads
 * whole files or reads at any offset through a set of function pointers. It also keeps
 * process-wide generation state and shows the reports that end a run, and it reads and writes the
 * length-prefixed text and place records. Paths that start with '/' are joined and split with
 * slashes only, and all other paths with backslashes. The temporary folder and the noted file
 * fault share one mutex, and the disc in use has its own.
 */
#include "mapferry/convert/file_services.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/afx/afx_app.h"

namespace {

// Platform paths use backslashes; a host path (tools, tests) uses slashes.
bool IsHostPath(std::u16string_view path) {
    // An empty path is never a host path, so it is joined with a backslash.
    return !path.empty() && path.front() == u'/';
}

size_t LastSeparator(std::u16string_view path) {
    // A host path splits only at '/', while a platform path splits at either separator; npos when
    // there is none. For u"C:\\a/b" the result is 4, the index of '/'.
    return IsHostPath(path) ? path.rfind(u'/') : path.find_last_of(u"\\/");
}

// One separator is added only when the folder is non-empty and does not already end in one, so
// u"C:\\tmp" and u"az.bin" give u"C:\\tmp\\az.bin", u"/tmp/" and u"x" give u"/tmp/x", and an empty
// folder gives the name alone.
std::u16string JoinPath(std::u16string_view folder, std::u16string_view name) {
    std::u16string path(folder);
    char16_t separator = IsHostPath(folder) ? u'/' : u'\\';
    if (!path.empty() && path.back() != u'\\' && path.back() != u'/') {
        path += separator;
    }
    path += name;
    return path;
}

std::u16string WithoutTrailingSeparators(std::u16string_view path) {
    std::u16string text(path);
    // Strips trailing separators but keeps at least one character and keeps a drive root:
    // u"C:\\maps\\\\" becomes u"C:\\maps", while u"C:\\" and u"/" stay as they are.
    while (text.size() > 1 && (text.back() == u'\\' || text.back() == u'/') &&
           !(text.size() == 3 && text[1] == u':')) {
        text.pop_back();
    }
    return text;
}

std::u16string ParentOf(std::u16string_view path) {
    // The text before the last separator, or empty when there is none; u"/x" also gives empty,
    // because the cut is at index 0.
    size_t cut = LastSeparator(path);
    return cut == std::u16string_view::npos ? std::u16string()
                                            : std::u16string(path.substr(0, cut));
}

std::mutex& TemporaryFolderLock() {
    // This same lock also guards the file-fault text kept by NoteFileFault.
    static std::mutex* lock = new std::mutex;  // reports may come from late threads
    return *lock;
}
std::u16string& TemporaryFolderText() {
    static std::u16string* text = new std::u16string;
    return *text;
}
std::u16string& FileFaultText() {
    static std::u16string* text = new std::u16string;
    return *text;
}

// Reads the temporary folder under its lock, deletes that tree when one is set and exits; never
// returns, so the code after any call to it in a report does not run.
[[noreturn]] void EndAfterReport() {
    std::u16string folder = GetTemporaryFolder();
    if (!folder.empty()) {
        DeleteFolderTree(folder.c_str());
    }
    ExitProcess(kReportExitCode);
}

// Formats into 512 characters; a null or empty text gives the form without a prefix. The button
// the user presses is not read.
void ShowInternalError(LPCWSTR text, int line) {
    WCHAR message[512];
    if (text && *text) {
        swprintf(message, 512, u"%s Internal error line %d Please contact technical support", text,
                 line);
    } else {
        swprintf(message, 512, u"Internal error line %d Please contact technical support", line);
    }
    MessageBoxW(nullptr, message, nullptr, MB_ICONSTOP | MB_OKCANCEL | MB_SYSTEMMODAL);
}

// Reads exactly count bytes; false on a short or failed read.
bool ReadExactly(CFile& stream, void* buffer, UINT count) {
    // A count of 0 succeeds without calling Read; a CFile exception is deleted here and turns into
    // false, so callers see only a bool.
    try {
        return count == 0 || stream.Read(buffer, count) == count;
    } catch (CException* error) {
        error->Delete();
        return false;
    }
}

// CFile::Write signals failure only by throwing, so returning from it counts as success.
bool WriteAll(CFile& stream, const void* buffer, UINT count) {
    try {
        if (count > 0) {
            stream.Write(buffer, count);
        }
        return true;
    } catch (CException* error) {
        error->Delete();
        return false;
    }
}

}  // namespace

// ---- Copying ---------------------------------------------------------------------

int CopyPercent(ULONGLONG bytesDone, ULONGLONG size) {
    // 64-bit arithmetic: 50 done of 200 gives 25, and any count at or past the size gives 100.
    if (size == 0) {
        return 0;
    }
    ULONGLONG percent = bytesDone >= size ? 100 : bytesDone * 100 / size;
    return static_cast<int>(percent);
}

// Steps in order: check the buffer, open the source, then open the destination with CREATE_ALWAYS,
// which empties an existing file. The source is closed if the destination cannot be opened.
int CopyFileInPieces(CTransferBuffer* buffer, LPCWSTR sourcePath, LPCWSTR destinationPath,
                     const std::function<void(int percent)>& progress,
                     const std::function<bool()>& cancelled) {
    if (!buffer || !buffer->m_pBuffer) {
        return kCopyNoBuffer;
    }
    HANDLE source = CreateFileW(sourcePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (source == INVALID_HANDLE_VALUE) {
        return kCopySourceNotOpened;
    }
    HANDLE destination = CreateFileW(destinationPath, GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (destination == INVALID_HANDLE_VALUE) {
        CloseHandle(source);
        return kCopyDestinationNotOpened;
    }

    ULONGLONG size = 0;
    DWORD sizeHigh = 0;
    // GetFileSize also returns INVALID_FILE_SIZE as the real low word of a large file, so the
    // error code is cleared first and checked afterward. If getting the size fails, size stays 0:
    // the copy goes on but no progress is shown.
    SetLastError(NO_ERROR);
    DWORD sizeLow = GetFileSize(source, &sizeHigh);
    if (sizeLow != INVALID_FILE_SIZE || GetLastError() == NO_ERROR) {
        size = static_cast<ULONGLONG>(sizeHigh) << 32 | sizeLow;
    }

    int result = kCopyDone;
    ULONGLONG done = 0;
    // The last percentage passed to progress. It is called only when the value grows, so a file
    // copied in ten equal pieces reports 10, 20 and so on up to 100, once each.
    int shown = 0;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(source, buffer->m_pBuffer, CTransferBuffer::kSize, &got, nullptr)) {
            result = kCopyReadFailed;
            break;
        }
        // A successful read of zero bytes is the end of the source.
        if (got == 0) {
            break;
        }
        done += got;
        int percent = CopyPercent(done, size);
        if (size > 0 && percent > shown) {
            shown = percent;
            if (progress) {
                progress(percent);
            }
        }
        DWORD written = 0;
        if (!WriteFile(destination, buffer->m_pBuffer, got, &written, nullptr)) {
            result = kCopyWriteFailed;
            break;
        }
        if (written != got) {
            result = kCopyWriteShort;
            break;
        }
        // Cancel is asked only after a whole piece has been written, so a started piece always
        // lands in the destination before the copy stops.
        if (cancelled && cancelled()) {
            break;
        }
    }
    // A failing close can lose buffered data, so it counts as a write failure, but only when
    // nothing earlier had failed.
    if (!CloseHandle(destination) && result == kCopyDone) {
        result = kCopyWriteFailed;
    }
    // Asking again turns a loop ended by cancel, which still holds kCopyDone, into kCopyCancelled.
    // A flag set just after the last piece has the same effect, and that destination is then
    // deleted.
    if (result == kCopyDone && cancelled && cancelled()) {
        result = kCopyCancelled;
    }
    CloseHandle(source);
    // A destination cut short must not look like a finished file.
    if (result != kCopyDone) {
        DeleteFileW(destinationPath);
    }
    return result;
}

namespace {

// A null name takes the source's last path component, for example u"az.bin" from
// u"D:\\mapdata\\az.bin"; a null folder gives the name alone.
std::u16string CopyDestination(LPCWSTR sourcePath, LPCWSTR destinationFolder,
                               LPCWSTR destinationName) {
    std::u16string name;
    if (destinationName) {
        name = destinationName;
    } else {
        std::u16string_view source(sourcePath ? sourcePath : u"");
        size_t cut = LastSeparator(source);
        name = cut == std::u16string_view::npos ? source : source.substr(cut + 1);
    }
    return JoinPath(destinationFolder ? destinationFolder : u"", name);
}

// Both dialogs show the per-file bar and carry a cancel flag the same way.
template <class Dialog>
int CopyToFolder(CTransferBuffer* buffer, LPCWSTR sourcePath, LPCWSTR destinationFolder,
                 LPCWSTR destinationName, Dialog* dialog) {
    std::u16string destination = CopyDestination(sourcePath, destinationFolder, destinationName);
    // The result is not checked here; if the folder is still missing, the open below fails with
    // kCopyDestinationNotOpened.
    CreateLocalParentFolder(destination.c_str());
    return CopyFileInPieces(
        buffer, sourcePath, destination.c_str(),
        [dialog](int percent) {
            if (dialog) {
                dialog->SetFileProgress(percent);
            }
        },
        [dialog] { return dialog && dialog->m_cancelRequested.load() != 0; });
}

}  // namespace

int CopyFileWithProgress(CTransferBuffer* buffer, LPCWSTR sourcePath, LPCWSTR destinationFolder,
                         LPCWSTR destinationName, CGeneratingDlg* dialog) {
    return CopyToFolder(buffer, sourcePath, destinationFolder, destinationName, dialog);
}

int CopyFileWithProgress2(CTransferBuffer* buffer, LPCWSTR sourcePath, LPCWSTR destinationFolder,
                          LPCWSTR destinationName, CCopyingMapsDlg* dialog) {
    return CopyToFolder(buffer, sourcePath, destinationFolder, destinationName, dialog);
}

// ---- Folders ---------------------------------------------------------------------

int LocalFileExists(LPCWSTR path) {
    if (!path || !*path) {
        return 0;
    }
    DWORD attributes = GetFileAttributesW(path);
    // && binds tighter than ?:, so the result is 1 only for a valid attribute set with the
    // directory bit; an ordinary file gives 0.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
}

int CreateFolderPath(LPCWSTR path, int depth) {
    if (!path || !*path) {
        return 0;
    }
    std::u16string folder = WithoutTrailingSeparators(path);
    std::u16string parent = ParentOf(folder);
    // An empty parent or a bare drive such as u"C:" is not created, so u"C:\\maps" goes straight
    // to CreateDirectoryW.
    bool parentIsRoot = parent.empty() || (parent.size() == 2 && parent[1] == u':');
    if (!parentIsRoot && !LocalFileExists(parent.c_str())) {
        // Refuse before making anything, so a path that is too deep leaves no trace.
        if (depth + 1 >= kMaxNewFolders) {
            return 0;
        }
        // A failed parent creation is tolerated when the parent exists anyway, so only a parent
        // still missing stops the chain.
        if (!CreateFolderPath(parent.c_str(), depth + 1) && !LocalFileExists(parent.c_str())) {
            return 0;
        }
    }
    // CreateDirectoryW fails on a folder that already exists, so that case also returns 0.
    return CreateDirectoryW(folder.c_str(), nullptr) ? 1 : 0;
}

void CreateLocalParentFolder(LPCWSTR filePath) {
    if (!filePath) {
        return;
    }
    // The result of the creation is not returned; a caller learns of failure only when it later
    // opens the file.
    std::u16string parent = ParentOf(filePath);
    bool parentIsRoot = parent.empty() || (parent.size() == 2 && parent[1] == u':');
    if (!parentIsRoot && !LocalFileExists(parent.c_str())) {
        CreateFolderPath(parent.c_str(), 0);
    }
}

// bytes is resized only when the size fits the limit; a failed read can leave it resized with
// partial contents. The whole file is read with one ReadFile call.
bool ReadLocalFile(LPCWSTR path, size_t limit, std::vector<uint8_t>* bytes) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD sizeHigh = 0;
    SetLastError(NO_ERROR);
    DWORD sizeLow = GetFileSize(file, &sizeHigh);
    ULONGLONG size = static_cast<ULONGLONG>(sizeHigh) << 32 | sizeLow;
    // Same ambiguity as in the copy: INVALID_FILE_SIZE means an error only when the error code was
    // set.
    bool ok = !(sizeLow == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) && size <= limit;
    if (ok) {
        bytes->resize(static_cast<size_t>(size));
        DWORD got = 0;
        ok = size == 0 || (ReadFile(file, bytes->data(), static_cast<DWORD>(size), &got, nullptr) &&
                           got == size);
    }
    CloseHandle(file);
    return ok;
}

// The desktop calls are passed where the device-link pointer types are expected, which works
// because they share the same form.
FileReadCalls LocalFileReadCalls() {
    return {CreateFileW, GetFileSize, SetFilePointer, ReadFile, CloseHandle};
}

namespace {

// Owns the opened handle, closing it in the destructor, and is not copyable, so the handle is
// closed once. It tracks the file pointer to skip seeks between reads that follow one another.
class CallsFileSource : public formats::map_files::ByteSource {
  public:
    CallsFileSource(const FileReadCalls& calls, HANDLE file, uint64_t size,
                    std::function<void()> onFailure)
        : m_calls(calls), m_file(file), m_size(size), m_onFailure(std::move(onFailure)) {}
    ~CallsFileSource() override { m_calls.closeHandle(m_file); }
    CallsFileSource(const CallsFileSource&) = delete;
    CallsFileSource& operator=(const CallsFileSource&) = delete;

    uint64_t Size() const override { return m_size; }
    bool ReadAt(uint64_t offset, void* out, size_t count) override {
        // Written as count > size - offset so a large count cannot overflow: with size 100, offset
        // 90 and count 20, 20 > 10 rejects the read.
        if (offset > m_size || count > m_size - offset)
            return false;
        // A read that goes on where the last one ended needs no seek (over the link,
        // each call is a round trip).
        if (offset != m_position) {
            // Marked unknown before seeking, so a failed seek forces the next read to seek again.
            m_position = kUnknownPosition;
            LONG high = static_cast<LONG>(offset >> 32);
            SetLastError(NO_ERROR);
            if (m_calls.setFilePointer(m_file, static_cast<LONG>(offset & 0xFFFFFFFFu), &high,
                                       FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
                GetLastError() != NO_ERROR)
                return Failed();
            m_position = offset;
        }
        size_t done = 0;
        while (done < count) {
            // Each ReadFile call asks for at most 1 MiB.
            const DWORD piece = static_cast<DWORD>(std::min<size_t>(count - done, 1u << 20));
            DWORD read = 0;
            if (!m_calls.readFile(m_file, static_cast<uint8_t*>(out) + done, piece, &read,
                                  nullptr)) {
                m_position = kUnknownPosition;
                return Failed();
            }
            // Advanced by what was actually read, so a short read leaves the position correct for
            // the next call. A zero read returns false without calling onFailure.
            m_position += read;
            // The file ended before its size: it was cut while it was read.
            if (read == 0)
                return false;
            done += read;
        }
        return true;
    }

  private:
    bool Failed() {
        if (m_onFailure)
            m_onFailure();
        return false;
    }
    // Marks the file pointer's place as not known, so the next read always seeks.
    static constexpr uint64_t kUnknownPosition = ~uint64_t{0};
    FileReadCalls m_calls;
    HANDLE m_file;
    uint64_t m_size;
    uint64_t m_position = 0;
    std::function<void()> m_onFailure;
};

}  // namespace

std::unique_ptr<formats::map_files::ByteSource> OpenFileSource(const FileReadCalls& calls,
                                                               LPCWSTR path,
                                                               std::function<void()> onFailure) {
    // All five calls are required, because the source uses every one of them.
    if (!calls.createFile || !calls.getFileSize || !calls.setFilePointer || !calls.readFile ||
        !calls.closeHandle)
        return nullptr;
    HANDLE file = calls.createFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return nullptr;
    DWORD high = 0;
    SetLastError(NO_ERROR);
    const DWORD low = calls.getFileSize(file, &high);
    // A failed size call is told to onFailure before the handle is closed; a file that cannot be
    // opened is not told to it.
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) {
        if (onFailure)
            onFailure();
        calls.closeHandle(file);
        return nullptr;
    }
    return std::make_unique<CallsFileSource>(calls, file, (uint64_t{high} << 32) | low,
                                             std::move(onFailure));
}

// A null or empty folder returns 1 without touching anything. Failures of the inner deletes are
// not returned; only removing the root decides the result.
int DeleteFolderTree(LPCWSTR folder) {
    if (!folder || !*folder) {
        return 1;
    }
    std::u16string root = WithoutTrailingSeparators(folder);
    WIN32_FIND_DATAW entry;
    // "*.*" lists every entry, including names that have no dot.
    HANDLE find = FindFirstFileW(JoinPath(root, u"*.*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::u16string name = entry.cFileName;
            // Only the folder's self and parent entries are skipped: any other name,
            // dotted or not, would keep the folder from being removed.
            if (name == u"." || name == u"..") {
                continue;
            }
            std::u16string path = JoinPath(root, name);
            // The read-only bit is cleared first, because the delete calls refuse read-only
            // entries.
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
                SetFileAttributesW(path.c_str(), entry.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY);
            }
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                // Recurses into a sub-folder, which removes that sub-folder's own contents and
                // then the sub-folder itself.
                DeleteFolderTree(path.c_str());
            } else {
                DeleteFileW(path.c_str());
            }
        } while (FindNextFileW(find, &entry));
        FindClose(find);
    }
    return RemoveDirectoryW(root.c_str()) ? 0 : 1;
}

// ---- Program-wide generation state -----------------------------------------------

std::atomic<int> g_internalErrorFlag{0};

void SetTemporaryFolder(std::u16string_view folder) {
    std::lock_guard<std::mutex> guard(TemporaryFolderLock());
    TemporaryFolderText() = folder;
}

// Returns a copy, so the caller holds no reference into the locked text.
std::u16string GetTemporaryFolder() {
    std::lock_guard<std::mutex> guard(TemporaryFolderLock());
    return TemporaryFolderText();
}

std::atomic<int> g_cancelFlag{0};

namespace {
// A lock of its own, apart from the one for the temporary folder and fault text.
std::mutex g_discLock;
DiscInUse g_discInUse;
}  // namespace

void SetDiscInUse(const DiscInUse& disc) {
    std::lock_guard<std::mutex> guard(g_discLock);
    g_discInUse = disc;
}

DiscInUse GetDiscInUse() {
    std::lock_guard<std::mutex> guard(g_discLock);
    return g_discInUse;
}

// ---- Reports ---------------------------------------------------------------------

void ReportInternalError(DWORD errorClass, int line) {
    ReportInternalErrorFile(errorClass, nullptr, line);
}

void ReportInternalErrorFile(DWORD errorClass, LPCWSTR text, int line) {
    // The flag is set before the message box, so other threads can see the failure while the box
    // waits.
    g_internalErrorFlag.store(1);
    ShowInternalError(text, line);
    EndAfterReport();
}

void ReportLowDiskSpace(DWORD errorClass, LPCWSTR folder) {
    g_internalErrorFlag.store(1);
    // Any class without the write bit takes the plain line report; EndAfterReport does not return,
    // so the free-space check below runs only for writes.
    if (!(errorClass & kErrorClassWrite)) {
        ShowInternalError(nullptr, kLowDiskSpaceLine);
        EndAfterReport();
    }
    ULARGE_INTEGER freeBytes{};
    bool known = GetDiskFreeSpaceExW(folder, &freeBytes, nullptr, nullptr) != FALSE;
    // Bytes converted to MB: 20971520 free gives 20.00, below 30, so the low-disk text is shown. A
    // size that cannot be taken shows 0.00.
    double megabytes = known ? static_cast<double>(freeBytes.QuadPart) / 1048576.0 : 0.0;
    if (!known || megabytes < kLowDiskSpaceMegabytes) {
        WCHAR message[256];
        swprintf(message, 256, u"Error writing temporary file - low on disk space %.2f MB.",
                 megabytes);
        // Unlike the internal-error box, this one is not system-modal.
        MessageBoxW(nullptr, message, nullptr, MB_ICONSTOP | MB_OKCANCEL);
    } else {
        ShowInternalError(nullptr, kLowDiskSpaceLine);
    }
    EndAfterReport();
}

namespace {
std::atomic<bool> g_endRequestedAfterFailure{false};
}  // namespace

void RequestProgramEndAfterFailure() {
    // The flag is set before the quit is posted, so code that runs once the loop ends sees it.
    g_endRequestedAfterFailure.store(true);
    CWinApp* app = AfxGetApp();
    // WM_QUIT carries kFailedRunExitCode to the application's thread; without an application or a
    // thread id it goes to the calling thread's queue.
    if (app && app->m_nThreadID != 0)
        PostThreadMessageW(app->m_nThreadID, WM_QUIT, kFailedRunExitCode, 0);
    else
        PostQuitMessage(kFailedRunExitCode);
}

bool ProgramEndRequestedAfterFailure() {
    return g_endRequestedAfterFailure.load();
}

void NoteFileFault(std::u16string_view path, std::u16string_view fault) {
    std::lock_guard<std::mutex> guard(TemporaryFolderLock());
    // Only the last note is kept, as "path: fault".
    FileFaultText() = std::u16string(path) + u": " + std::u16string(fault);
}

std::u16string NotedFileFault() {
    std::lock_guard<std::mutex> guard(TemporaryFolderLock());
    return FileFaultText();
}

void ClearFileFault() {
    std::lock_guard<std::mutex> guard(TemporaryFolderLock());
    FileFaultText().clear();
}

int ReportCorruptedFile(CFile& stream, const char* magic) {
    char found[4] = {};
    // Only a magic of exactly 4 characters can pass; a shorter or null one fails without reading.
    // On success the stream has moved past the 4 bytes.
    size_t magicLength = magic ? strnlen(magic, 4) : 0;
    if (magicLength == 4 && ReadExactly(stream, found, 4) && std::memcmp(found, magic, 4) == 0) {
        return 0;
    }
    std::u16string expected =
        platform::AnsiToWide(std::string_view(magic ? magic : "", magicLength));
    // The fault is noted before the box, so a headless run can print the file name. This function
    // returns 1 and does not end the process itself.
    NoteFileFault(stream.GetFilePath(), u"does not begin with \"" + expected + u"\"");
    WCHAR message[64];
    swprintf(message, 64, u"Corrupted file: %s", expected.c_str());
    MessageBoxW(nullptr, message, u"ERROR", MB_ICONSTOP | MB_SYSTEMMODAL);
    return 1;
}

// ---- Length-prefixed records -----------------------------------------------------

int ReadLengthPrefixedText(CFile& stream, std::string* text) {
    BYTE length = 0;
    // A length above 71 is rejected before any text is read, and *text is left unchanged on every
    // failure.
    if (!ReadExactly(stream, &length, 1) || length > kMaxTextLength) {
        return 1;
    }
    std::string bytes(length, '\0');
    if (!ReadExactly(stream, bytes.data(), length)) {
        return 1;
    }
    *text = std::move(bytes);
    return 0;
}

int WriteLengthPrefixedText(CFile& stream, std::string_view text) {
    // The length must fit the one-byte prefix and the reader's limit.
    if (text.size() > kMaxTextLength) {
        return 1;
    }
    BYTE length = static_cast<BYTE>(text.size());
    return WriteAll(stream, &length, 1) &&
                   WriteAll(stream, text.data(), static_cast<UINT>(text.size()))
               ? 0
               : 1;
}

int ReadPlaceRecord(CFile& stream, PlaceRecord* record) {
    BYTE head = 0;
    if (!ReadExactly(stream, &head, 1)) {
        return 1;
    }
    uint32_t parent = kPlaceNoParent;
    // Bit 7 is tested before bit 6, so a head with both set reads a 4-byte parent and ignores bit
    // 6. Head 0x85 gives a u32 parent and 5 text bytes; 0x43 gives parent -2 and 3 bytes; 0x03
    // gives parent -1 and 3 bytes.
    if (head & kPlaceParentFollows) {
        uint8_t bytes[4];
        if (!ReadExactly(stream, bytes, 4)) {
            return 1;
        }
        parent = formats::source_disc::LoadU32(bytes);
    } else if (head & kPlaceParentMinus2) {
        parent = kPlaceNoParentMinus2;
    }
    // The low six bits give the length, so a text is at most 63 bytes.
    std::string text(head & kPlaceLengthMask, '\0');
    if (!ReadExactly(stream, text.data(), static_cast<UINT>(text.size()))) {
        return 1;
    }
    record->parent = parent;
    record->text = std::move(text);
    // The record is changed only after every read has succeeded.
    return 0;
}

int WritePlaceRecord(CFile& stream, const PlaceRecord& record) {
    if (record.text.size() > kMaxPlaceTextLength) {
        return 1;
    }
    uint8_t bytes[5];
    size_t count = 1;
    bytes[0] = static_cast<uint8_t>(record.text.size());
    // -1 and -2 are never written as a u32: -2 becomes bit 6 and -1 is the bare length. So text
    // "Bath" with parent 7 takes 9 bytes (head 0x84, u32 7, then the text), while with parent -1
    // it takes 5.
    if (record.parent == kPlaceNoParentMinus2) {
        bytes[0] |= kPlaceParentMinus2;
    } else if (record.parent != kPlaceNoParent) {
        bytes[0] |= kPlaceParentFollows;
        formats::source_disc::StoreU32(bytes + 1, record.parent);
        count = 5;
    }
    // The head and parent are written first and the text after; either write failing returns 1.
    return WriteAll(stream, bytes, static_cast<UINT>(count)) &&
                   WriteAll(stream, record.text.data(), static_cast<UINT>(record.text.size()))
               ? 0
               : 1;
}
