// cabinstall: the handheld's package installer for the navigation package, on a
// device root. It calls the package's installer hooks in "setup.dll" as the handheld's
// installer does, puts the programs in place and keeps a record of what it put there,
// which a removal follows exactly.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "setup/setup_hooks.h"

namespace cabinstall {

inline constexpr const char16_t* kInstallFolder = u"\\Program Files\\Zanter\\Wayscribe";
// The record of an installation, kept on the device.
inline constexpr const char16_t* kRecordPath = u"\\Windows\\Wayscribe.cabinstall";

// A package's installer hooks, loaded from its set-up library into this process.
struct SetupHooks {
    explicit SetupHooks(const std::u16string& library);
    ~SetupHooks();
    SetupHooks(const SetupHooks&) = delete;
    SetupHooks& operator=(const SetupHooks&) = delete;
    bool Complete() const { return installInit && installExit && uninstallInit && uninstallExit; }

    HMODULE module = nullptr;
    PFN_Install_Init installInit = nullptr;
    PFN_Install_Exit installExit = nullptr;
    PFN_Uninstall_Init uninstallInit = nullptr;
    PFN_Uninstall_Exit uninstallExit = nullptr;
};

// The hooks of a package's set-up library run in a process of their own, the program
// "cabhooks" beside this one: a library the loader cannot map safely, or a hook that
// crashes or hangs, ends that process and never the installation, which then undoes
// what it did. The library is loaded once, when the process starts; each call waits
// for the hook's answer at most kHookWaitMs. The process is killed when the object
// goes, and dies with the thread that made it. `program` stands in for "cabhooks".
class HookProcess {
  public:
    HookProcess(const std::filesystem::path& library, const std::filesystem::path& root,
                const std::filesystem::path& program = {});
    ~HookProcess();
    HookProcess(const HookProcess&) = delete;
    HookProcess& operator=(const HookProcess&) = delete;

    // The library loaded and has all four hooks.
    bool Loaded() const { return pid_ > 0; }
    // A hook's answer, or none when the process did not give one (see Failure).
    std::optional<int> InstallInit(bool previouslyInstalled);
    std::optional<int> InstallExit();
    std::optional<int> UninstallInit();
    std::optional<int> UninstallExit();
    // How the process failed: "its process ended by signal 11", "no answer within 20 s", ...
    const std::string& Failure() const { return failure_; }

  private:
    std::optional<int> Call(const std::string& command);
    // The next line from the process, or none (failure_ says why) once it has ended.
    std::optional<std::string> Answer();
    void End(const std::string& why);

    pid_t pid_ = -1;
    int channel_ = -1;
    std::string pending_;
    std::string failure_;
};
inline constexpr int kHookWaitMs = 20000;

// One file of the package: its name in the package's folder and where it goes.
struct PackageFile {
    std::string source;
    std::u16string devicePath;
};
std::vector<PackageFile> PackageFiles();

// What an installation put on the device. A record that does not read is nothing.
struct Record {
    std::vector<std::u16string> files;  // device paths
};
std::string FormatRecord(const Record& record);
std::optional<Record> ParseRecord(const std::string& text);

// The operations on the device root `root` (an existing folder) with the package in
// `from`. Each returns the exit status: 0 done, 1 failed (said on `err`) with nothing
// changed, but for a removal whose Uninstall_Exit fails after the files went; `out`
// gets what was done and a line of figures.
int Install(const std::filesystem::path& root, const std::filesystem::path& from, std::ostream& out,
            std::ostream& err);
int Remove(const std::filesystem::path& root, const std::filesystem::path& from, std::ostream& out,
           std::ostream& err);

}  // namespace cabinstall
