/*
 * Installs and removes a fixed set of package files under a host folder used as the device root,
 * while DeviceRootFor points platform file and registry calls there. The package's setup.dll hooks
 * run in a separate cabhooks process, which is driven by one-line commands and one-line integer
 * answers over a socket pair. Install writes each file under a .cabnew name, moves any existing
 * copy to .cabold, places the new files, writes the record, runs Install_Exit, sets the start
 * item, and deletes the .cabold copies only at the end. Any earlier failure runs undo. Remove
 * reads the record, asks Uninstall_Init, deletes the listed files except the shortcut, runs
 * Uninstall_Exit and deletes the record.
 */
#include "tools/cabinstall/cabinstall.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>

#include "platform/kernel/kernel.h"
#include "platform/shell/shell.h"
#include "setup/setup_hooks.h"

namespace cabinstall {
namespace {

namespace fs = std::filesystem;

// The record holds this header line, one "file <UTF-8 path>" line per file and a closing "end
// <count>" line. ParseRecord rejects any other layout.
constexpr const char* kRecordHeader = "cabinstall record 1";
// Suffixes of the new files while they are written and of the files they replace
// until every new one is in place.
constexpr const char16_t* kNewSuffix = u".cabnew";
constexpr const char16_t* kOldSuffix = u".cabold";

std::string Narrow(std::u16string_view text) {
    return platform::WideToUtf8(text);
}

// The device root is the process's for the run, and the one before it afterwards.
class DeviceRootFor {
  public:
    // The previous root and side are captured before they are switched. The destructor restores
    // them, so the switch lasts exactly as long as the object's scope in Install or Remove.
    explicit DeviceRootFor(const fs::path& root)
        : before_(platform::DeviceRoot()), side_(platform::CurrentSide()) {
        platform::SetDeviceRoot(fs::absolute(root));
        platform::SetCurrentSide(platform::Side::Device);
    }
    ~DeviceRootFor() {
        platform::SetDeviceRoot(before_);
        platform::SetCurrentSide(side_);
    }

  private:
    fs::path before_;
    platform::Side side_;
};

bool Exists(const std::u16string& path) {
    // Any path with attributes, file or folder, counts as existing.
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Makes each missing folder of `folder`, remembering it.
bool MakeFolders(const std::u16string& folder, std::vector<std::u16string>* made) {
    // The search starts at index 1 so a leading backslash is not taken as a separator. "\A\B"
    // tries "\A" and then "\A\B", the npos substring being the whole folder. Only folders this
    // call creates are recorded, in creation order, so undo can remove them newest first and never
    // touches folders that already existed.
    for (size_t at = folder.find(u'\\', 1);; at = folder.find(u'\\', at + 1)) {
        const std::u16string part = folder.substr(0, at);
        if (!part.empty() && !Exists(part)) {
            if (!CreateDirectoryW(part.c_str(), nullptr))
                return false;
            made->push_back(part);
        }
        if (at == std::u16string::npos)
            return true;
    }
}

std::u16string FolderOf(const std::u16string& path) {
    // For a path with no backslash, find_last_of gives npos and the whole path comes back.
    return path.substr(0, path.find_last_of(u'\\'));
}

// Writes the record under a new name and renames it into place.
bool WriteRecord(const Record& record) {
    const std::string text = FormatRecord(record);
    // The text goes to kRecordPath plus .cabnew first and replaces the record only if every byte
    // was written and flushed. On failure the partial file is deleted.
    const std::u16string making = std::u16string(kRecordPath) + kNewSuffix;
    HANDLE file = CreateFileW(making.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool ok =
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
        written == text.size() && FlushFileBuffers(file);
    CloseHandle(file);
    DeleteFileW(kRecordPath);
    if (!ok || !MoveFileW(making.c_str(), kRecordPath)) {
        DeleteFileW(making.c_str());
        return false;
    }
    return true;
}

std::optional<Record> ReadRecord() {
    HANDLE file = CreateFileW(kRecordPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::string text;
    char buffer[4096];
    DWORD read = 0;
    // A record lists a handful of files; one far longer is no record of ours.
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0 && text.size() < 65536)
        text.append(buffer, read);
    CloseHandle(file);
    return ParseRecord(text);
}

bool SetStartItem(const std::u16string& shortcut) {
    HKEY key = nullptr;
    // The key is opened, or created if missing. The value's size counts the terminating null, as
    // REG_SZ data includes it.
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kStartItemsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return false;
    const LONG result = RegSetValueExW(key, kStartItemsValue, 0, REG_SZ,
                                       reinterpret_cast<const BYTE*>(shortcut.c_str()),
                                       static_cast<DWORD>((shortcut.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

double SecondsSince(std::chrono::steady_clock::time_point started) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

}  // namespace

SetupHooks::SetupHooks(const std::u16string& library) {
    // If the library fails to load, the hook pointers keep their constructed values and the
    // destructor frees nothing.
    module = LoadLibraryW(library.c_str());
    if (!module)
        return;
    installInit = reinterpret_cast<PFN_Install_Init>(GetProcAddress(module, "Install_Init"));
    installExit = reinterpret_cast<PFN_Install_Exit>(GetProcAddress(module, "Install_Exit"));
    uninstallInit = reinterpret_cast<PFN_Uninstall_Init>(GetProcAddress(module, "Uninstall_Init"));
    uninstallExit = reinterpret_cast<PFN_Uninstall_Exit>(GetProcAddress(module, "Uninstall_Exit"));
}

SetupHooks::~SetupHooks() {
    if (module)
        FreeLibrary(module);
}

// The default program is cabhooks beside the running executable, found through /proc/self/exe. The
// child gets our environment with any PATHLUME_DEVICE entry replaced by the absolute device root.
HookProcess::HookProcess(const fs::path& library, const fs::path& root, const fs::path& given) {
    std::error_code ec;
    const fs::path program =
        given.empty() ? fs::read_symlink("/proc/self/exe", ec).parent_path() / "cabhooks" : given;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        failure_ = std::string("no channel to it: ") + std::strerror(errno);
        return;
    }
    std::vector<std::string> args{program.string(), library.string()};
    std::vector<std::string> env;
    for (char** entry = environ; entry && *entry; ++entry)
        if (std::string_view(*entry).rfind("PATHLUME_DEVICE=", 0) != 0)
            env.emplace_back(*entry);
    env.push_back("PATHLUME_DEVICE=" + fs::absolute(root).string());
    std::vector<char*> rawArgs, rawEnv;
    for (std::string& arg : args)
        rawArgs.push_back(arg.data());
    rawArgs.push_back(nullptr);
    for (std::string& entry : env)
        rawEnv.push_back(entry.data());
    rawEnv.push_back(nullptr);
    // The channel is its descriptor 3; what it prints goes to our stderr, never into the
    // installer's report on stdout.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 onto descriptor 3 gives the child a copy without close-on-exec, while addclosefrom_np
    // closes every descriptor from 4 up, including the socket pair's originals.
    posix_spawn_file_actions_adddup2(&actions, pair[1], 3);
    posix_spawn_file_actions_adddup2(&actions, 2, 1);
    posix_spawn_file_actions_addclosefrom_np(&actions, 4);
    pid_t pid = -1;
    const int error =
        posix_spawn(&pid, program.c_str(), &actions, nullptr, rawArgs.data(), rawEnv.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes the child's end, so a read returns 0 once the child has gone.
    close(pair[1]);
    if (error != 0) {
        close(pair[0]);
        failure_ = "cannot start " + program.string() + ": " + std::strerror(error);
        return;
    }
    pid_ = pid;
    channel_ = pair[0];
    // The first line must be "loaded". If no line comes, Answer has already ended the process and
    // kept the reason.
    const std::optional<std::string> first = Answer();
    if (first && *first != "loaded")
        End("the library did not load or lacks a hook");
}

HookProcess::~HookProcess() {
    // The destructor kills the process if it still runs. With an empty reason, failure_ describes
    // how it ended.
    End("");
}

std::optional<int> HookProcess::InstallInit(bool previouslyInstalled) {
    // The previous-install flag is sent as 1 or 0 after the command name.
    return Call(previouslyInstalled ? "Install_Init 1" : "Install_Init 0");
}
std::optional<int> HookProcess::InstallExit() {
    return Call("Install_Exit");
}
std::optional<int> HookProcess::UninstallInit() {
    return Call("Uninstall_Init");
}
std::optional<int> HookProcess::UninstallExit() {
    return Call("Uninstall_Exit");
}

// Calls after End return nullopt at once because End sets pid_ to -1.
std::optional<int> HookProcess::Call(const std::string& command) {
    if (pid_ <= 0)
        return std::nullopt;
    // The process speaks only when asked: a line ahead of the call answers nothing.
    char ahead = 0;
    // MSG_PEEK with MSG_DONTWAIT checks, without blocking or consuming anything, whether bytes
    // arrived unasked. Leftover bytes after an earlier answer's newline count as unasked.
    if (!pending_.empty() || recv(channel_, &ahead, 1, MSG_PEEK | MSG_DONTWAIT) > 0) {
        End("an answer nobody asked for");
        return std::nullopt;
    }
    const std::string line = command + "\n";
    // MSG_NOSIGNAL makes a closed peer produce an error instead of SIGPIPE.
    if (send(channel_, line.data(), line.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(line.size())) {
        End("");
        return std::nullopt;
    }
    const std::optional<std::string> answer = Answer();
    if (!answer)
        return std::nullopt;
    // A hook returns an int; anything else, a number too large for one included, is no
    // answer (cut to an int, 4294967296 would read as 0, "continue").
    int result = 0;
    const char* end = answer->data() + answer->size();
    const auto [at, error] = std::from_chars(answer->data(), end, result);
    // from_chars rejects leading spaces and '+', and the whole line must be consumed, so "12 " is
    // refused as well.
    if (error != std::errc() || at != end) {
        End("an answer that is no number");
        return std::nullopt;
    }
    return result;
}

std::optional<std::string> HookProcess::Answer() {
    // One deadline covers the whole answer, however many reads it takes. Bytes after the first
    // newline stay in pending_.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHookWaitMs);
    for (;;) {
        const size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // A partial line longer than 256 bytes ends the process. The timeout message uses whole
        // seconds, kHookWaitMs / 1000.
        if (left.count() <= 0 || pending_.size() > 256) {
            End(left.count() <= 0 ? "no answer within " + std::to_string(kHookWaitMs / 1000) + " s"
                                  : "an answer too long");
            return std::nullopt;
        }
        pollfd watched{channel_, POLLIN, 0};
        const int ready = poll(&watched, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) {
            End(std::string("cannot wait for it: ") + std::strerror(errno));
            return std::nullopt;
        }
        // Both EINTR and a poll timeout loop back, and the deadline check above decides whether to
        // stop.
        if (ready <= 0)
            continue;
        char buffer[256];
        const ssize_t got = read(channel_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        // A read of 0 means the child closed its end, so End("") reports the exit status.
        if (got <= 0) {
            End("");
            return std::nullopt;
        }
        pending_.append(buffer, static_cast<size_t>(got));
    }
}

// Ends the process (a hook may have closed its channel and gone on running), and
// keeps why: `why`, or else how it ended.
void HookProcess::End(const std::string& why) {
    // Once pid_ is -1, later calls do nothing, so the first reason recorded is the one kept.
    if (pid_ <= 0)
        return;
    close(channel_);
    channel_ = -1;
    // The process is killed even if it has already exited. waitpid then reaps it and retries on
    // EINTR.
    kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    if (!why.empty())
        failure_ = why;
    else if (WIFSIGNALED(status) && WTERMSIG(status) != SIGKILL)
        failure_ = "its process ended by signal " + std::to_string(WTERMSIG(status));
    else if (WIFEXITED(status))
        failure_ = "its process ended with status " + std::to_string(WEXITSTATUS(status));
    else
        failure_ = "its process ended";
}

std::vector<PackageFile> PackageFiles() {
    // Six files go to the install folder and oxloserv.dll goes to \Windows, seven in all. Each
    // source is the bare name inside the package folder.
    std::vector<PackageFile> files;
    for (const char* name : {"pathlumeVGA.exe", "pathlumeQVGA.exe", "pathlumePhone.exe",
                             "launcher.exe", "portscout.exe", "theme.ini"})
        files.push_back(
            {name, std::u16string(kInstallFolder) + u"\\" + platform::Utf8ToWide(name)});
    files.push_back({"oxloserv.dll", u"\\Windows\\oxloserv.dll"});
    return files;
}

std::string FormatRecord(const Record& record) {
    // With two files the text reads: the header, "file \X\a", "file \X\b", "end 2".
    std::string text = std::string(kRecordHeader) + "\n";
    for (const std::u16string& file : record.files)
        text += "file " + Narrow(file) + "\n";
    text += "end " + std::to_string(record.files.size()) + "\n";
    return text;
}

std::optional<Record> ParseRecord(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kRecordHeader)
        return std::nullopt;
    Record record;
    // Only "file" lines may precede the end line, and any other line rejects the record.
    while (std::getline(in, line)) {
        if (line.rfind("file ", 0) == 0) {
            const std::u16string path = platform::Utf8ToWide(line.substr(5));
            // Only the package's own folders, named as the device names them.
            const bool inFolder = (path.rfind(std::u16string(kInstallFolder) + u"\\", 0) == 0 ||
                                   path.rfind(u"\\Windows\\", 0) == 0) &&
                                  path.find(u"\\..") == std::u16string::npos &&
                                  path.find(u'/') == std::u16string::npos;
            if (!inFolder)
                return std::nullopt;
            record.files.push_back(path);
            continue;
        }
        // The count must match the file lines read, and nothing may follow. With "end 2" and one
        // more empty line, the next getline succeeds and the record is rejected. Text that ends
        // with no end line is rejected too.
        if (line == "end " + std::to_string(record.files.size()) && !std::getline(in, line))
            return record;
        return std::nullopt;
    }
    return std::nullopt;
}

namespace {

// The set-up library's process, or none, said on `err`, when it does not serve.
std::unique_ptr<HookProcess> StartHooks(const fs::path& from, const fs::path& root,
                                        std::ostream& err) {
    // setup.dll is taken from the package folder, and its process sees the device root through
    // PATHLUME_DEVICE.
    const fs::path library = from / "setup.dll";
    auto hooks = std::make_unique<HookProcess>(library, root);
    if (hooks->Loaded())
        return hooks;
    err << "cabinstall: " << library.string() << " cannot be loaded or lacks an installer hook ("
        << hooks->Failure() << ")\n";
    return nullptr;
}

void SayHookFailed(const char* hook, const HookProcess& hooks, const char* outcome,
                   std::ostream& err) {
    err << "cabinstall: the package's set-up failed in " << hook << " (" << hooks.Failure() << "); "
        << outcome << "\n";
}

}  // namespace

int Install(const fs::path& root, const fs::path& from, std::ostream& out, std::ostream& err) {
    const auto started = std::chrono::steady_clock::now();
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
        err << "cabinstall: " << root.string() << " is not a device root folder\n";
        return 1;
    }
    const std::vector<PackageFile> package = PackageFiles();
    for (const PackageFile& file : package) {
        if (!fs::is_regular_file(from / file.source, ec)) {
            err << "cabinstall: the package has no " << (from / file.source).string() << "\n";
            return 1;
        }
    }
    DeviceRootFor device(root);
    std::unique_ptr<HookProcess> hooks = StartHooks(from, root, err);
    if (!hooks)
        return 1;
    // A readable record means an earlier installation, and Install_Init is told so with 1.
    const bool previously = ReadRecord().has_value();
    const std::optional<int> init = hooks->InstallInit(previously);
    if (!init) {
        SayHookFailed("Install_Init", *hooks, "nothing was installed", err);
        return 1;
    }
    if (*init != kInstallContinue) {
        err << "cabinstall: the package's set-up refused the installation\n";
        return 1;
    }

    // Every new file is written under a new name first; only when all are there do
    // they take the places of the old ones, which wait under old names until the
    // set-up's end hook has run, so that a failure up to then brings them back.
    std::vector<std::u16string> madeFolders, written, replaced, placed;
    const std::u16string oldRecord = std::u16string(kRecordPath) + kOldSuffix;
    bool recordSetAside = false, recordWritten = false;
    // undo reverses the steps in the opposite order: delete the placed files, restore the .cabold
    // copies, delete leftover .cabnew files, drop the new record and restore the old one, then
    // remove the created folders newest first. It returns 1 so each failure can return it
    // directly.
    auto undo = [&]() {
        for (const std::u16string& path : placed) {
            // The end hook may have protected what it found in place.
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(path.c_str());
        }
        for (const std::u16string& path : replaced)
            MoveFileW((path + kOldSuffix).c_str(), path.c_str());
        for (const std::u16string& path : written)
            DeleteFileW((path + kNewSuffix).c_str());
        if (recordWritten)
            DeleteFileW(kRecordPath);
        if (recordSetAside)
            MoveFileW(oldRecord.c_str(), kRecordPath);
        for (auto it = madeFolders.rbegin(); it != madeFolders.rend(); ++it)
            RemoveDirectoryW(it->c_str());
        return 1;
    };
    std::vector<std::u16string> targets;
    for (const PackageFile& file : package) {
        const std::u16string making = file.devicePath + kNewSuffix;
        if (!MakeFolders(FolderOf(file.devicePath), &madeFolders) ||
            !CopyFileW(platform::HostPathText(from / file.source).c_str(), making.c_str(), FALSE)) {
            err << "cabinstall: cannot write " << Narrow(file.devicePath) << "\n";
            // Deleting the partial copy here is needed because the file is not yet in written, so
            // undo would not remove it.
            DeleteFileW(making.c_str());
            return undo();
        }
        written.push_back(file.devicePath);
        targets.push_back(file.devicePath);
    }
    WCHAR launcher[MAX_PATH];
    const std::u16string launcherPath = std::u16string(kInstallFolder) + u"\\launcher.exe";
    // SHCreateShortcut takes WCHAR buffers, so both paths are copied in with a terminating null.
    std::copy(launcherPath.begin(), launcherPath.end(), launcher);
    launcher[launcherPath.size()] = 0;
    WCHAR shortcutMaking[MAX_PATH];
    const std::u16string shortcutNew = std::u16string(kStartMenuShortcut) + kNewSuffix;
    std::copy(shortcutNew.begin(), shortcutNew.end(), shortcutMaking);
    shortcutMaking[shortcutNew.size()] = 0;
    if (!MakeFolders(FolderOf(kStartMenuShortcut), &madeFolders) ||
        !SHCreateShortcut(shortcutMaking, launcher)) {
        err << "cabinstall: cannot write " << Narrow(kStartMenuShortcut) << "\n";
        return undo();
    }
    written.push_back(kStartMenuShortcut);
    targets.push_back(kStartMenuShortcut);

    // If the third placement fails, the first two are in placed and undo deletes them and restores
    // their .cabold copies. A file moved aside but not yet placed is already in replaced, so it
    // comes back too.
    for (const std::u16string& path : targets) {
        if (Exists(path)) {
            if (!MoveFileW(path.c_str(), (path + kOldSuffix).c_str())) {
                err << "cabinstall: cannot replace " << Narrow(path) << "\n";
                return undo();
            }
            replaced.push_back(path);
        }
        if (!MoveFileW((path + kNewSuffix).c_str(), path.c_str())) {
            err << "cabinstall: cannot place " << Narrow(path) << "\n";
            return undo();
        }
        placed.push_back(path);
        // Once placed, a path leaves written, so undo does not look for its .cabnew any more.
        std::erase(written, path);
    }
    Record record;
    // The record lists every target, including the shortcut, which Remove skips.
    record.files = targets;
    if (Exists(kRecordPath)) {
        // The old record waits under its .cabold name so undo can restore it.
        recordSetAside = MoveFileW(kRecordPath, oldRecord.c_str());
        if (!recordSetAside) {
            err << "cabinstall: cannot replace the installation's record\n";
            return undo();
        }
    }
    recordWritten = WriteRecord(record);
    if (!recordWritten) {
        err << "cabinstall: cannot write the installation's record\n";
        return undo();
    }
    // Only whether Install_Exit answered matters here. Any integer it returns counts as success.
    if (!hooks->InstallExit()) {
        SayHookFailed("Install_Exit", *hooks, "nothing was installed", err);
        return undo();
    }
    if (!SetStartItem(kStartMenuShortcut)) {
        err << "cabinstall: cannot write the installation's record\n";
        return undo();
    }
    for (const std::u16string& path : replaced) {
        // Attributes are reset first so a protected old copy can still be deleted.
        SetFileAttributesW((path + kOldSuffix).c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW((path + kOldSuffix).c_str());
    }
    if (recordSetAside)
        DeleteFileW(oldRecord.c_str());
    char figures[64];
    // The elapsed time is printed in seconds with three decimals.
    std::snprintf(figures, sizeof figures, "%.3f", SecondsSince(started));
    out << "cabinstall: installed " << targets.size() << " files into " << root.string()
        << (previously ? " (over the earlier installation)" : "") << " seconds=" << figures << "\n";
    return 0;
}

int Remove(const fs::path& root, const fs::path& from, std::ostream& out, std::ostream& err) {
    const auto started = std::chrono::steady_clock::now();
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
        err << "cabinstall: " << root.string() << " is not a device root folder\n";
        return 1;
    }
    DeviceRootFor device(root);
    // Without a readable record nothing is touched and no hook process is started.
    const std::optional<Record> record = ReadRecord();
    if (!record) {
        err << "cabinstall: no readable record of an installation on " << root.string()
            << "; nothing was removed\n";
        return 1;
    }
    std::unique_ptr<HookProcess> hooks = StartHooks(from, root, err);
    if (!hooks)
        return 1;
    const std::optional<int> init = hooks->UninstallInit();
    if (!init) {
        SayHookFailed("Uninstall_Init", *hooks, "nothing was removed", err);
        return 1;
    }
    if (*init != kUninstallContinue) {
        err << "cabinstall: the package's set-up refused the removal\n";
        return 1;
    }
    // The shortcut is the set-up's to remove: it goes only while the Start menu lists it.
    int removed = 0;
    for (const std::u16string& path : record->files) {
        if (path == kStartMenuShortcut)
            continue;
        // removed counts only the deletions that succeeded, so files already missing are not
        // counted.
        removed += DeleteFileW(path.c_str()) ? 1 : 0;
    }
    // The files are gone whatever the end hook does, so their record goes too.
    const bool ended = hooks->UninstallExit().has_value();
    // RemoveDirectoryW fails on a folder that is not empty, so the parent folder is tried only if
    // the install folder went.
    DeleteFileW(kRecordPath);
    // The folders the installation made go when nothing of the user's is left in them.
    if (RemoveDirectoryW(kInstallFolder))
        RemoveDirectoryW(FolderOf(kInstallFolder).c_str());
    // The result is 1 even though the files are already deleted.
    if (!ended) {
        SayHookFailed("Uninstall_Exit", *hooks,
                      "the files are removed; the Start-menu shortcut and the remote API's grant "
                      "may be left",
                      err);
        return 1;
    }
    char figures[64];
    std::snprintf(figures, sizeof figures, "%.3f", SecondsSince(started));
    out << "cabinstall: removed " << removed << " files from " << root.string()
        << " seconds=" << figures << "\n";
    return 0;
}

}  // namespace cabinstall
