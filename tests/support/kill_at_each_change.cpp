/*
 * Kills a piece of work at each of its file changes. RunOnce forks a child that asks to be traced
 * and stops itself. The parent then resumes it from one syscall stop to the next, counts syscall
 * entries that change files, and sends SIGKILL at the entry of change number killAt, before the
 * kernel carries it out. KillAtEachFileChange repeats this with killAt = 0, 1, 2, …, calling
 * prepare before each run and check after it. ProbeTracing forks a child that tries to be traced,
 * to tell a refused ptrace apart from other failures. TracingRefusal runs that probe once.
 */
#include "tests/support/kill_at_each_change.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace testing_support {
namespace {

// This caps the number of runs, and with it the number of changes a work may make before the loop
// gives up.
constexpr int kMostChanges = 10000;

bool MayCreateOrWrite(unsigned long long flags) {
    // O_RDONLY is 0, so a read-only open is not counted, while O_CREAT alone is.
    return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0;
}

// The system calls that change what a file system holds.
bool IsChange(const __ptrace_syscall_info& info) {
    const auto& args = info.entry.args;
    switch (info.entry.nr) {
        case SYS_open:
            // The open flags are argument 1 for open and argument 2 for openat, after the
            // directory descriptor. openat2 passes them in a structure, so it is always counted.
            return MayCreateOrWrite(args[1]);
        case SYS_openat:
            return MayCreateOrWrite(args[2]);
        case SYS_openat2:
        case SYS_creat:
        case SYS_write:
        case SYS_pwrite64:
        case SYS_writev:
        case SYS_pwritev:
        case SYS_pwritev2:
        case SYS_truncate:
        case SYS_ftruncate:
        case SYS_fallocate:
        case SYS_fsync:
        case SYS_fdatasync:
        case SYS_sync_file_range:
        case SYS_rename:
        case SYS_renameat:
        case SYS_renameat2:
        case SYS_unlink:
        case SYS_unlinkat:
        case SYS_link:
        case SYS_linkat:
        case SYS_symlink:
        case SYS_symlinkat:
        case SYS_mkdir:
        case SYS_mkdirat:
        case SYS_rmdir:
        case SYS_copy_file_range:
        case SYS_sendfile:
            return true;
        default:
            return false;
    }
}

// Waits for the traced child's next stop or end.
int WaitFor(pid_t pid) {
    int status = 0;
    // Waits interrupted by a signal are retried, so a status is returned only once waitpid
    // succeeds.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

enum class Run { Killed, Ended, Failed };

// Runs the work in a traced child, killed before its change number `killAt`; *changes
// gets the number of changes it made.
Run RunOnce(const std::function<void()>& work, int killAt, int* changes) {
    *changes = 0;
    const pid_t pid = ::fork();
    if (pid < 0)
        return Run::Failed;
    if (pid == 0) {
        // The child stops itself after asking to be traced, so the parent can set options before
        // work() makes any call.
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            ::_exit(126);
        ::raise(SIGSTOP);
        work();
        ::_exit(0);  // no exit handlers: the test program's are not the child's
    }
    int status = WaitFor(pid);
    // TRACESYSGOOD marks syscall stops as SIGTRAP|0x80, setting them apart from real traps.
    // EXITKILL kills the child if the tracer exits.
    if (!WIFSTOPPED(status) ||
        ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) != 0) {
        ::kill(pid, SIGKILL);
        WaitFor(pid);
        return Run::Failed;
    }
    int pass = 0;  // the signal to hand on at the next resume
    for (;;) {
        if (::ptrace(PTRACE_SYSCALL, pid, nullptr,
                     reinterpret_cast<void*>(static_cast<intptr_t>(pass))) != 0)
            break;
        pass = 0;
        status = WaitFor(pid);
        if (WIFEXITED(status))
            return WEXITSTATUS(status) == 0 ? Run::Ended : Run::Failed;
        if (WIFSIGNALED(status))
            return Run::Failed;
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            // Any other signal is handed to the child at the next resume, so its behaviour is the
            // same as untraced.
            pass = WSTOPSIG(status);
            continue;
        }
        __ptrace_syscall_info info{};
        if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) <= 0)
            break;
        // Each syscall stops twice, at entry and at exit. Only entries are counted, so a kill
        // lands before the call runs.
        if (info.op != PTRACE_SYSCALL_INFO_ENTRY || !IsChange(info))
            continue;
        // With killAt 0 the child dies at its first change, having made none. *changes counts only
        // the changes it was allowed to make.
        if (*changes == killAt) {
            ::kill(pid, SIGKILL);
            do {
                // Stops seen after the kill are skipped until the child has actually ended.
                status = WaitFor(pid);
            } while (!WIFEXITED(status) && !WIFSIGNALED(status));
            return Run::Killed;
        }
        ++*changes;
    }
    ::kill(pid, SIGKILL);
    WaitFor(pid);
    return Run::Failed;
}

// The probe child's exit statuses: its request to be traced refused with EPERM or
// ENOSYS, or failing otherwise.
constexpr int kRefusedEperm = 120;
constexpr int kRefusedEnosys = 121;
constexpr int kRequestFailed = 122;

bool IsRefusal(int error) {
    return error == EPERM || error == ENOSYS;
}

std::string Refused(const char* what, int error) {
    return std::string("tracing is not allowed here: ") + what + " failed: " + std::strerror(error);
}

}  // namespace

std::string ProbeTracing() {
    const pid_t pid = ::fork();
    if (pid < 0)
        return {};  // not a refusal: the kill test's own fork fails and says so
    if (pid == 0) {
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
            ::_exit(errno == EPERM    ? kRefusedEperm
                    : errno == ENOSYS ? kRefusedEnosys
                                      : kRequestFailed);
        }
        ::raise(SIGSTOP);
        ::_exit(0);
    }
    const int status = WaitFor(pid);
    if (WIFEXITED(status)) {
        if (WEXITSTATUS(status) == kRefusedEperm)
            return Refused("a child's PTRACE_TRACEME", EPERM);
        if (WEXITSTATUS(status) == kRefusedEnosys)
            return Refused("a child's PTRACE_TRACEME", ENOSYS);
        return {};
    }
    if (!WIFSTOPPED(status))
        return {};
    std::string refusal;
    // Only EPERM or ENOSYS from setting options is a refusal; any other error leaves the answer
    // empty.
    if (::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_EXITKILL) != 0 && IsRefusal(errno))
        refusal = Refused("PTRACE_SETOPTIONS at the child's first stop", errno);
    ::kill(pid, SIGKILL);
    int end = 0;
    do {
        end = WaitFor(pid);
    } while (!WIFEXITED(end) && !WIFSIGNALED(end));
    return refusal;
}

const std::string& TracingRefusal() {
    // The probe runs once per process, on the first call.
    static const std::string refusal = ProbeTracing();
    return refusal;
}

int KillAtEachFileChange(const std::function<void()>& prepare, const std::function<void()>& work,
                         const std::function<void(int change, bool killed)>& check) {
    // For a work that makes 3 changes, runs 0 to 2 are killed, run 3 ends on its own and returns
    // 3, and check is called 4 times.
    for (int n = 0; n < kMostChanges; ++n) {
        prepare();
        int changes = 0;
        const Run run = RunOnce(work, n, &changes);
        if (run == Run::Failed) {
            ADD_FAILURE() << "the work could not be traced, or failed, at change " << n;
            return -1;
        }
        check(n, run == Run::Killed);
        if (run == Run::Ended)
            return changes;
    }
    ADD_FAILURE() << "the work made more than " << kMostChanges << " changes";
    return -1;
}

}  // namespace testing_support
