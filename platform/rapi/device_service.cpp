/*
 * Serves a desktop's remote-API requests against the host's emulated device store, one frame at a
 * time: `DeviceSession::Handle` reads an operation code and its arguments, checks any named path
 * with `IsDevicePath` and `StaysInDeviceRoot`, makes the matching Win32 or registry call and
 * encodes the result, last error and extra values into the reply. The first frame must be a
 * greeting carrying the protocol version and a token; nothing else is served until it passes.
 * Files, searches and registry keys opened for the desktop are kept in `entries_` under small
 * numeric ids, and libraries loaded by `Invoke` are cached in `libraries_`. The destructor closes
 * whatever is still open.
 */
#include "platform/rapi/device_service.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <optional>

#include "platform/rapi/protocol.h"
#include "platform/rapi/rapi.h"
#include "platform/shell/shell.h"

namespace platform::rapi {
namespace {

// Every diagnostic goes to standard error with a fixed prefix; no reply carries this text.
void Say(const std::string& text) {
    std::fprintf(stderr, "cradle: %s\n", text.c_str());
}

std::string Narrow(std::u16string_view text) {
    return WideToUtf8(text);
}

// Ids in this range are taken as predefined registry roots and used as the key value itself,
// without any entry in the table.
bool IsPredefinedKey(uint32_t id) {
    return id >= 0x80000000u && id <= 0x80000002u;
}

// Maps the processor type from the options to the architecture reported by GetSystemInfo; any type
// not listed gives 0xFFFF.
DWORD ArchitectureOf(DWORD processorType) {
    switch (processorType) {
        case PROCESSOR_STRONGARM:
        case 2336:
            return PROCESSOR_ARCHITECTURE_ARM;
        case PROCESSOR_MIPS_R4000:
            return PROCESSOR_ARCHITECTURE_MIPS;
        case PROCESSOR_HITACHI_SH3:
            return PROCESSOR_ARCHITECTURE_SHX;
        default:
            return 0xFFFF;
    }
}

}  // namespace

// A device path is absolute with a single leading backslash, shorter than MAX_PATH, has no '/' or
// ':', and has no "." or ".." part and no part `IsInternalName` rejects.
bool IsDevicePath(std::u16string_view path) {
    if (path.empty() || path.size() >= MAX_PATH || path[0] != u'\\')
        return false;
    // "\\.\COM1" and "\\server\share" are not files of the device's store.
    if (path.size() >= 2 && path[1] == u'\\')
        return false;
    if (path.find_first_of(u"/:") != std::u16string_view::npos)
        return false;
    // The bound `start <= size` also checks the empty part after a trailing backslash; for "\a\"
    // the parts are "a" and "".
    size_t start = 1;
    while (start <= path.size()) {
        size_t end = path.find(u'\\', start);
        if (end == std::u16string_view::npos)
            end = path.size();
        const std::u16string_view part = path.substr(start, end - start);
        if (part == u"." || part == u".." || IsInternalName(Narrow(part)))
            return false;
        start = end + 1;
    }
    return true;
}

// Only ASCII letters, digits, '_', '-' and '.' are allowed, so a library name can carry no folder;
// `Invoke` always loads it from "\Windows\".
bool IsLibraryName(std::u16string_view name) {
    if (name.empty() || name.size() > kMaxNameChars || name == u"." || name == u"..")
        return false;
    for (char16_t c : name) {
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                           (c >= u'0' && c <= u'9') || c == u'_' || c == u'-' || c == u'.';
        if (!plain)
            return false;
    }
    return name.find(u"..") == std::u16string_view::npos;
}

namespace {

// `path` with every link on the way followed as the file calls follow them (a link
// that does not resolve yet is followed too: creating through it would land at its
// target); none for a loop of links.
std::optional<std::filesystem::path> Followed(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    // Parts still to walk sit in a deque so a link's target parts can be pushed in front of the
    // rest and walked in turn.
    const fs::path start = path.relative_path();
    std::deque<fs::path> parts(start.begin(), start.end());
    fs::path done = path.root_path();
    int links = 0;
    while (!parts.empty()) {
        const fs::path part = parts.front();
        parts.pop_front();
        if (part.empty() || part == ".")
            continue;
        // ".." is applied to the path as resolved so far, so after a link it climbs from the
        // link's target, not from the link.
        if (part == "..") {
            done = done.parent_path();
            continue;
        }
        const fs::path next = done / part;
        std::error_code ec;
        // `symlink_status` does not follow the link, so a dangling link still counts as one; a
        // part that fails to stat is appended unchanged.
        if (!fs::is_symlink(fs::symlink_status(next, ec))) {
            done = next;
            continue;
        }
        const fs::path target = fs::read_symlink(next, ec);
        // The count covers all links on the whole walk, so a chain or loop of more than 40 gives
        // none; an unreadable link also gives none.
        if (ec || ++links > 40)
            return std::nullopt;
        // An absolute target restarts from its root; a relative one is resolved against `done`,
        // the folder that holds the link.
        if (target.is_absolute())
            done = target.root_path();
        const fs::path relative = target.relative_path();
        parts.insert(parts.begin(), relative.begin(), relative.end());
    }
    return done;
}

// Compares component by component; a trailing separator in `folder` ends in an empty component,
// which is allowed to stay unmatched.
bool Within(const std::filesystem::path& path, const std::filesystem::path& folder) {
    auto [inFolder, inPath] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    // Example: folder "/r/dev/" against path "/r/dev/a" stops at the empty last part of the
    // folder, so the path lies within; "/r/devx" fails at "devx".
    return inFolder == folder.end() || (std::next(inFolder) == folder.end() && inFolder->empty());
}

}  // namespace

bool StaysInDeviceRoot(std::u16string_view path, bool followLast) {
    // Without its last part the path is mapped up to its folder, whose link is followed,
    // and the last part (a name or a pattern) is taken as it is.
    const size_t last = path.find_last_of(u'\\');
    // With `followLast` false, "\Windows\a.txt" maps "\Windows"; `max(last, 1)` keeps "\" for
    // "\a.txt" rather than an empty path.
    const std::u16string mapped(followLast || last == std::u16string_view::npos
                                    ? path
                                    : path.substr(0, std::max<size_t>(last, 1)));
    std::filesystem::path host;
    // A path that cannot be mapped to the host is treated as outside the root.
    if (!HostPathFor(mapped.c_str(), &host))
        return false;
    // The root is followed too, so comparing it with a followed path is not upset when the root
    // itself lies behind a link.
    const std::optional<std::filesystem::path> root =
        Followed(std::filesystem::absolute(DeviceRoot()));
    const std::optional<std::filesystem::path> reached = Followed(host);
    return root && reached && Within(reached->lexically_normal(), root->lexically_normal());
}

DeviceSession::DeviceSession(ServiceOptions options) : options_(std::move(options)) {}

// Each entry is closed with the call matching its kind, and each cached library is freed once.
DeviceSession::~DeviceSession() {
    for (auto& [id, entry] : entries_) {
        switch (entry.kind) {
            case Entry::Kind::File:
                CloseHandle(entry.handle);
                break;
            case Entry::Kind::Find:
                FindClose(entry.handle);
                break;
            case Entry::Kind::Key:
                RegCloseKey(entry.key);
                break;
        }
    }
    for (auto& [name, module] : libraries_)
        FreeLibrary(module);
}

// Ids only grow within a session, so a closed id is not handed out again while `next_` does not
// wrap.
uint32_t DeviceSession::Add(Entry entry) {
    const uint32_t id = next_++;
    entries_.emplace(id, entry);
    return id;
}

// The kind must match as well as the id, so a search id cannot be used as a file handle or as a
// key.
DeviceSession::Entry* DeviceSession::Lookup(uint32_t id, Entry::Kind kind) {
    auto it = entries_.find(id);
    if (it == entries_.end() || it->second.kind != kind) {
        Say("handle " + std::to_string(id) + " is not one this desktop opened");
        return nullptr;
    }
    return &it->second;
}

// Predefined roots pass without a lookup; any other id must name a key this session opened.
bool DeviceSession::KeyOf(uint32_t id, HKEY* key) {
    if (IsPredefinedKey(id)) {
        *key = reinterpret_cast<HKEY>(static_cast<uintptr_t>(id));
        return true;
    }
    Entry* entry = Lookup(id, Entry::Kind::Key);
    if (!entry)
        return false;
    *key = entry->key;
    return true;
}

// The library is open to the remote API only when its `rw-access` value is a REG_DWORD of exactly
// the expected size and equals 3; a missing key or value means no.
bool DeviceSession::OpenedToRemoteApi(const std::u16string& fileName) {
    const std::u16string keyPath = u"Security\\Metabase\\RAPI\\Windows\\" + fileName + u"\\*";
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    DWORD type = 0, value = 0, size = sizeof value;
    const LONG result =
        RegQueryValueExW(key, u"rw-access", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    return result == ERROR_SUCCESS && type == REG_DWORD && size == sizeof value && value == 3;
}

HRESULT DeviceSession::Invoke(const std::u16string& library, const std::u16string& function,
                              std::vector<uint8_t>& input, std::vector<uint8_t>* output) {
    // A name without a dot gets ".dll", so "foo" and "foo.dll" load the same file.
    std::u16string fileName = library;
    if (fileName.find(u'.') == std::u16string::npos)
        fileName += u".dll";
    if (options_.restricted && !OpenedToRemoteApi(fileName)) {
        Say("the device does not open " + Narrow(fileName) + " to the remote API");
        return E_ACCESSDENIED;
    }
    // The cache key is upper-cased, so names that differ only in case share one loaded module.
    std::u16string folded = fileName;
    for (char16_t& c : folded)
        c = towupper(c);
    HMODULE module = nullptr;
    if (auto it = libraries_.find(folded); it != libraries_.end()) {
        module = it->second;
    } else {
        // The root check and load happen only on the first call for a name; later calls reuse the
        // cached module.
        if (!StaysInDeviceRoot(u"\\Windows\\" + fileName, true)) {
            Say("\\Windows\\" + Narrow(fileName) + " leads out of the device's root");
            return E_ACCESSDENIED;
        }
        module = LoadLibraryW((u"\\Windows\\" + fileName).c_str());
        if (!module)
            return HRESULT_FROM_WIN32(GetLastError());
        libraries_.emplace(folded, module);
    }
    // The function name is looked up in its UTF-8 form.
    auto entry = reinterpret_cast<RAPIEXT>(GetProcAddress(module, Narrow(function).c_str()));
    if (!entry)
        return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    DWORD outputSize = 0;
    BYTE* block = nullptr;
    // An empty input is passed as a null pointer with size zero.
    const HRESULT result =
        entry(static_cast<DWORD>(input.size()), input.empty() ? nullptr : input.data(), &outputSize,
              &block, nullptr);
    if (block) {
        // The block's own size bounds what is read, whatever size was claimed.
        const size_t size = std::min<size_t>(outputSize, LocalSize(block));
        // An oversized reply is dropped and its block freed; the call's own result is then
        // replaced with E_FAIL.
        if (size > kMaxData) {
            Say(Narrow(function) + " replied more than a frame holds");
            LocalFree(block);
            return E_FAIL;
        }
        // When the function allocates no block, the output stays empty and only its result is
        // returned.
        output->assign(block, block + size);
        LocalFree(block);
    }
    return result;
}

DeviceSession::Next DeviceSession::Handle(const std::vector<uint8_t>& body,
                                          std::vector<uint8_t>* reply) {
    Reader reader(body);
    uint16_t rawOp = 0, flags = 0;
    if (!reader.U16(&rawOp) || !reader.U16(&flags)) {
        Say("a frame too short for a request");
        return Next::Close;
    }
    Writer values;
    uint32_t result = 0;
    DWORD error = ERROR_SUCCESS;
    // Every reply echoes the raw operation code, so an unknown operation is still answered under
    // its own code.
    auto answer = [&](Next next) {
        *reply = EncodeReply(rawOp, result, error, values);
        return next;
    };
    // A refusal clears any values gathered so far, reports result 0 with the given error, and
    // keeps the connection open.
    auto refuse = [&](const std::string& why, DWORD code) {
        Say(why);
        values = Writer();
        result = 0;
        error = code;
        return answer(Next::Reply);
    };
    // Calls report their own failure through the last error.
    auto failed = [&](bool ok) {
        error = ok ? ERROR_SUCCESS : GetLastError();
        return ok;
    };

    const Op op = static_cast<Op>(rawOp);
    if (!greeted_) {
        uint32_t version = 0;
        std::u16string token;
        // Any frame but a well-formed greeting closes the connection without a reply.
        if (op != Op::Hello || !reader.U32(&version) || !reader.Text(&token, kTokenChars) ||
            !reader.Done()) {
            Say("the first frame is not a greeting");
            return Next::Close;
        }
        const std::string given = Narrow(token);
        // Every character is compared, so the time taken tells nothing of the token.
        unsigned differs = given.size() != options_.token.size();
        for (size_t i = 0; i < options_.token.size(); ++i)
            differs |= static_cast<unsigned>(i < given.size() ? given[i] : 0) ^
                       static_cast<unsigned char>(options_.token[i]);
        // The token is checked before the version, so a wrong token is reported as access denied
        // whatever version was sent.
        if (differs) {
            Say("a desktop gave the wrong token");
            result = static_cast<uint32_t>(E_ACCESSDENIED);
            return answer(Next::ReplyThenClose);
        }
        if (version != kProtocolVersion) {
            Say("a desktop speaks protocol version " + std::to_string(version));
            result = static_cast<uint32_t>(E_FAIL);
            return answer(Next::ReplyThenClose);
        }
        greeted_ = true;
        result = static_cast<uint32_t>(S_OK);
        return answer(Next::Reply);
    }

    std::u16string path, other;
    uint32_t id = 0, a = 0, b = 0, c = 0, d = 0;
    std::vector<uint8_t> data;
    // A request whose arguments do not parse, or that has bytes left over, closes the connection
    // without a reply.
    auto bad = [&]() {
        Say("a request of operation " + std::to_string(rawOp) + " that does not read");
        return Next::Close;
    };
    auto badPath = [&](const std::u16string& named) {
        return refuse("refused the path \"" + Narrow(named) + "\"", ERROR_ACCESS_DENIED);
    };
    // A path the desktop may name that also lies inside the device's root on the host,
    // once links are followed (up to the last part only when the call follows it).
    auto reachable = [&](const std::u16string& named, bool followLast) {
        if (!IsDevicePath(named))
            return false;
        if (StaysInDeviceRoot(named, followLast))
            return true;
        Say("\"" + Narrow(named) + "\" leads out of the device's root");
        return false;
    };

    switch (op) {
        case Op::Invoke: {
            std::u16string library, function;
            // The library is read with the path limit and the function with the name limit;
            // `IsLibraryName` then narrows the library to a bare name.
            if (!reader.Text(&library, kMaxPathChars) || !reader.Text(&function, kMaxNameChars) ||
                !reader.Bytes(&data, kMaxData) || !reader.Done())
                return bad();
            if (!IsLibraryName(library))
                return refuse("refused the library \"" + Narrow(library) + "\"",
                              ERROR_ACCESS_DENIED);
            std::vector<uint8_t> output;
            // The HRESULT goes out as the result, and the output bytes are always written, empty
            // when the function returned none.
            result = static_cast<uint32_t>(Invoke(library, function, data, &output));
            values.Bytes(output.data(), output.size());
            return answer(Next::Reply);
        }
        case Op::GetFileAttributes:
        case Op::CreateDirectory:
        case Op::DeleteFile: {
            if (!reader.Text(&path, kMaxPathChars) || !reader.Done())
                return bad();
            // A delete removes a link itself, never what it points at.
            if (!reachable(path, op != Op::DeleteFile)) {
                Next next = badPath(path);
                // The refusal's reply is replaced so the result reads INVALID_FILE_ATTRIBUTES, the
                // value a failed attribute query returns, with access denied as the error.
                if (op == Op::GetFileAttributes)
                    *reply =
                        EncodeReply(rawOp, INVALID_FILE_ATTRIBUTES, ERROR_ACCESS_DENIED, Writer());
                return next;
            }
            if (op == Op::GetFileAttributes) {
                result = GetFileAttributesW(path.c_str());
                failed(result != INVALID_FILE_ATTRIBUTES);
            } else if (op == Op::CreateDirectory) {
                // The call's BOOL becomes the result, and `failed` fills in the error when it is
                // zero.
                result = failed(CreateDirectoryW(path.c_str(), nullptr));
            } else {
                result = failed(DeleteFileW(path.c_str()));
            }
            return answer(Next::Reply);
        }
        case Op::CopyFile:
        case Op::MoveFile: {
            // For a copy, `a` is the fail-if-exists flag; any nonzero value counts as true.
            if (!reader.Text(&path, kMaxPathChars) || !reader.Text(&other, kMaxPathChars) ||
                (op == Op::CopyFile && !reader.U32(&a)) || !reader.Done())
                return bad();
            // A copy reads and writes through links; a move renames a link itself.
            if (!reachable(path, op == Op::CopyFile))
                return badPath(path);
            // Both source and destination must stay inside the root before anything is copied or
            // moved.
            if (!reachable(other, op == Op::CopyFile))
                return badPath(other);
            result = failed(op == Op::CopyFile ? CopyFileW(path.c_str(), other.c_str(), a != 0)
                                               : MoveFileW(path.c_str(), other.c_str()));
            return answer(Next::Reply);
        }
        case Op::CreateFile: {
            // `a`, `b`, `c` and `d` are passed in CreateFileW's order: access, share mode,
            // creation disposition and flags.
            if (!reader.Text(&path, kMaxPathChars) || !reader.U32(&a) || !reader.U32(&b) ||
                !reader.U32(&c) || !reader.U32(&d) || !reader.Done())
                return bad();
            if (!reachable(path, true))
                return badPath(path);
            HANDLE file = CreateFileW(path.c_str(), a, b, nullptr, c, d, nullptr);
            // The desktop gets the session id, not the host handle; on failure the result stays 0.
            if (failed(file != INVALID_HANDLE_VALUE))
                result = Add({Entry::Kind::File, file, nullptr});
            return answer(Next::Reply);
        }
        case Op::ReadFile: {
            if (!reader.U32(&id) || !reader.U32(&a) || !reader.Done())
                return bad();
            Entry* entry = Lookup(id, Entry::Kind::File);
            if (!entry)
                return refuse("refused a read", ERROR_INVALID_HANDLE);
            // The read is capped at `kMaxData` whatever size was asked for, so a reply frame can
            // hold it.
            std::vector<uint8_t> bytes(std::min(a, kMaxData));
            DWORD read = 0;
            result = failed(ReadFile(entry->handle, bytes.data(), static_cast<DWORD>(bytes.size()),
                                     &read, nullptr));
            // The byte count is zero when the read fails, so no uninitialised buffer contents are
            // sent.
            values.Bytes(bytes.data(), result ? read : 0);
            return answer(Next::Reply);
        }
        case Op::WriteFile: {
            if (!reader.U32(&id) || !reader.Bytes(&data, kMaxData) || !reader.Done())
                return bad();
            Entry* entry = Lookup(id, Entry::Kind::File);
            if (!entry)
                return refuse("refused a write", ERROR_INVALID_HANDLE);
            // When the hook returns false the connection closes without writing and without a
            // reply.
            if (options_.beforeWrite && !options_.beforeWrite())
                return Next::Close;
            DWORD written = 0;
            result = failed(WriteFile(entry->handle, data.data(), static_cast<DWORD>(data.size()),
                                      &written, nullptr));
            values.U32(written);
            return answer(Next::Reply);
        }
        case Op::GetFileSize: {
            if (!reader.U32(&id) || !reader.Done())
                return bad();
            Entry* entry = Lookup(id, Entry::Kind::File);
            // The refusal's reply is replaced so the result reads INVALID_FILE_SIZE with a zero
            // high part, the shape of a normal size reply.
            if (!entry) {
                refuse("refused a size", ERROR_INVALID_HANDLE);
                *reply =
                    EncodeReply(rawOp, INVALID_FILE_SIZE, ERROR_INVALID_HANDLE, Writer().U32(0));
                return Next::Reply;
            }
            DWORD high = 0;
            // A size whose low part equals INVALID_FILE_SIZE can be valid, so the last error is
            // cleared first and sent as it stands; only a nonzero error marks failure.
            SetLastError(ERROR_SUCCESS);
            result = GetFileSize(entry->handle, &high);
            error = GetLastError();
            values.U32(high);
            return answer(Next::Reply);
        }
        case Op::SetFilePointer: {
            if (!reader.U32(&id) || !reader.U32(&a) || !reader.U32(&b) || !reader.U32(&c) ||
                !reader.Done())
                return bad();
            Entry* entry = Lookup(id, Entry::Kind::File);
            if (!entry) {
                refuse("refused a seek", ERROR_INVALID_HANDLE);
                *reply = EncodeReply(rawOp, INVALID_SET_FILE_POINTER, ERROR_INVALID_HANDLE,
                                     Writer().U32(0));
                return Next::Reply;
            }
            // `a` is the low distance, `b` the high distance and `c` the move method; the updated
            // high part is returned alongside the low result.
            LONG high = static_cast<LONG>(b);
            // As with the size, INVALID_SET_FILE_POINTER can be a valid low part, so the error is
            // cleared first and returned as found.
            SetLastError(ERROR_SUCCESS);
            result = SetFilePointer(entry->handle, static_cast<LONG>(a), &high, c);
            error = GetLastError();
            values.U32(static_cast<uint32_t>(high));
            return answer(Next::Reply);
        }
        case Op::CloseHandle:
        case Op::FindClose: {
            if (!reader.U32(&id) || !reader.Done())
                return bad();
            const auto kind = op == Op::CloseHandle ? Entry::Kind::File : Entry::Kind::Find;
            Entry* entry = Lookup(id, kind);
            if (!entry)
                return refuse("refused a close", ERROR_INVALID_HANDLE);
            result = failed(kind == Entry::Kind::File ? CloseHandle(entry->handle)
                                                      : FindClose(entry->handle));
            // The id is dropped even when the close call fails, so it cannot be retried.
            entries_.erase(id);
            return answer(Next::Reply);
        }
        case Op::FindFirstFile: {
            if (!reader.Text(&path, kMaxPathChars) || !reader.Done())
                return bad();
            // The last part is a pattern, matched among the folder's own entries.
            if (!reachable(path, false))
                return badPath(path);
            WIN32_FIND_DATAW found{};
            HANDLE search = FindFirstFileW(path.c_str(), &found);
            // On success the reply holds the new search id followed by the first match's data.
            if (failed(search != INVALID_HANDLE_VALUE)) {
                result = Add({Entry::Kind::Find, search, nullptr});
                PutFindData(values, found);
            }
            return answer(Next::Reply);
        }
        case Op::FindNextFile: {
            if (!reader.U32(&id) || !reader.Done())
                return bad();
            Entry* entry = Lookup(id, Entry::Kind::Find);
            if (!entry)
                return refuse("refused a search", ERROR_INVALID_HANDLE);
            WIN32_FIND_DATAW found{};
            // On failure, such as no more files, no find data follows the result.
            result = failed(FindNextFileW(entry->handle, &found));
            if (result)
                PutFindData(values, found);
            return answer(Next::Reply);
        }
        case Op::RegOpenKey:
        case Op::RegCreateKey: {
            HKEY parent = nullptr;
            // `id` names the parent key; `other` is the class string passed only on create; `a`
            // and `b` go to the registry call as options and access mask.
            if (!reader.U32(&id) || !reader.Text(&path, kMaxPathChars) ||
                (op == Op::RegCreateKey && !reader.Text(&other, kMaxPathChars)) ||
                !reader.U32(&a) || !reader.U32(&b) || !reader.Done())
                return bad();
            // An unknown parent yields ERROR_INVALID_HANDLE with a zero id and zero disposition,
            // keeping the reply's layout.
            if (!KeyOf(id, &parent)) {
                result = ERROR_INVALID_HANDLE;
                values.U32(0).U32(0);
                return answer(Next::Reply);
            }
            HKEY key = nullptr;
            DWORD disposition = 0;
            LONG status = op == Op::RegOpenKey
                              ? RegOpenKeyExW(parent, path.c_str(), a, b, &key)
                              : RegCreateKeyExW(parent, path.c_str(), 0, other.c_str(), a, b,
                                                nullptr, &key, &disposition);
            // Registry calls return their status directly, so it becomes the result and `error`
            // stays ERROR_SUCCESS.
            result = static_cast<uint32_t>(status);
            values.U32(status == ERROR_SUCCESS ? Add({Entry::Kind::Key, nullptr, key}) : 0)
                .U32(disposition);
            return answer(Next::Reply);
        }
        case Op::RegCloseKey: {
            if (!reader.U32(&id) || !reader.Done())
                return bad();
            Entry* entry = Lookup(id, Entry::Kind::Key);
            // Predefined roots have no entry here, so closing one reports an invalid handle.
            result = entry ? static_cast<uint32_t>(RegCloseKey(entry->key)) : ERROR_INVALID_HANDLE;
            if (entry)
                entries_.erase(id);
            return answer(Next::Reply);
        }
        case Op::RegSetValue: {
            HKEY key = nullptr;
            if (!reader.U32(&id) || !reader.Text(&path, kMaxPathChars) || !reader.U32(&a) ||
                !reader.Bytes(&data, kMaxData) || !reader.Done())
                return bad();
            // `a` is the value type; the data bytes are stored as sent.
            result =
                KeyOf(id, &key)
                    ? static_cast<uint32_t>(RegSetValueExW(key, path.c_str(), 0, a, data.data(),
                                                           static_cast<DWORD>(data.size())))
                    : ERROR_INVALID_HANDLE;
            return answer(Next::Reply);
        }
        case Op::RegQueryValue: {
            HKEY key = nullptr;
            if (!reader.U32(&id) || !reader.Text(&path, kMaxPathChars) || !reader.U32(&a) ||
                !reader.Done())
                return bad();
            if (!KeyOf(id, &key)) {
                result = ERROR_INVALID_HANDLE;
                values.U32(0).U32(0).Bytes(nullptr, 0);
                return answer(Next::Reply);
            }
            // a: the caller's buffer size, or 0xFFFFFFFF when it asks for the size only.
            const bool wantsData = a != 0xFFFFFFFFu;
            // A requested size above `kMaxData` is cut down; if the value is larger, the status
            // says so and `size` holds the needed length.
            std::vector<uint8_t> bytes(wantsData ? std::min(a, kMaxData) : 0);
            DWORD type = 0, size = static_cast<DWORD>(bytes.size());
            LONG status = RegQueryValueExW(key, path.c_str(), nullptr, &type,
                                           wantsData ? bytes.data() : nullptr, &size);
            result = static_cast<uint32_t>(status);
            // Data bytes follow only on success; on any other status the size is still returned
            // but no bytes are sent.
            values.U32(type).U32(size).Bytes(bytes.data(),
                                             status == ERROR_SUCCESS && wantsData ? size : 0);
            return answer(Next::Reply);
        }
        case Op::GetSystemInfo: {
            if (!reader.Done())
                return bad();
            SYSTEM_INFO info{};
            GetSystemInfo(&info);
            // Processor type and architecture come from the options; page size, processor count,
            // level and revision come from the host.
            values.U32(options_.processorType)
                .U16(static_cast<uint16_t>(ArchitectureOf(options_.processorType)))
                .U32(info.dwPageSize)
                .U32(info.dwNumberOfProcessors)
                .U16(info.wProcessorLevel)
                .U16(info.wProcessorRevision);
            return answer(Next::Reply);
        }
        case Op::GlobalMemoryStatus: {
            if (!reader.Done())
                return bad();
            MEMORYSTATUS status{};
            status.dwLength = sizeof status;
            GlobalMemoryStatus(&status);
            values.U32(status.dwMemoryLoad)
                .U64(status.dwTotalPhys)
                .U64(status.dwAvailPhys)
                .U64(status.dwTotalPageFile)
                .U64(status.dwAvailPageFile)
                .U64(status.dwTotalVirtual)
                .U64(status.dwAvailVirtual);
            return answer(Next::Reply);
        }
        case Op::GetVersion: {
            if (!reader.Done())
                return bad();
            // The version reply is fixed apart from major and minor from the options: build 1, the
            // CE platform id and an empty service-pack text.
            result = TRUE;
            values.U32(options_.osMajor)
                .U32(options_.osMinor)
                .U32(1)
                .U32(VER_PLATFORM_WIN32_CE)
                .Text(u"");
            return answer(Next::Reply);
        }
        case Op::CreateShortcut: {
            if (!reader.Text(&path, kMaxPathChars) || !reader.Text(&other, kMaxPathChars) ||
                !reader.Done())
                return bad();
            // Only the shortcut's own location is checked against the root; `other` is the text
            // the shortcut points at.
            if (!reachable(path, true))
                return badPath(path);
            result = failed(SHCreateShortcut(path.data(), other.data()));
            return answer(Next::Reply);
        }
        // A greeting is accepted only once; a repeat is refused but the connection stays open.
        case Op::Hello:
            return refuse("a second greeting", ERROR_INVALID_PARAMETER);
        default:
            return refuse("an unknown operation " + std::to_string(rawOp),
                          ERROR_CALL_NOT_IMPLEMENTED);
    }
}

}  // namespace platform::rapi
