// Where this process may not trace its children, the kill tests are told why and
// skip; the refusal is made here by a seccomp filter in a child of the test.
#include "tests/support/kill_at_each_change.h"

#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <iterator>
#include <string>

namespace {

// Fails this process's (and its children's) ptrace(request) with `error`. The
// request is read from the low word of the first argument: little-endian hosts.
bool DenyPtrace(unsigned request, int error) {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_ptrace, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, request, 0, 1),
        BPF_STMT(BPF_RET | BPF_K,
                 SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// The probe's answer in a child under the filter; "no filter" when it could not be set.
std::string ProbeUnder(unsigned request, int error) {
    int fds[2];
    if (::pipe(fds) != 0)
        return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const std::string answer =
            DenyPtrace(request, error) ? testing_support::ProbeTracing() : "no filter";
        ssize_t written = ::write(fds[1], answer.data(), answer.size());
        ::_exit(written == static_cast<ssize_t>(answer.size()) ? 0 : 1);
    }
    ::close(fds[1]);
    std::string answer;
    char buffer[256];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        answer.append(buffer, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return answer;
}

TEST(KillAtEachFileChangeTest, TracingRefusedIsToldAndOtherFailuresAreNot) {
    if (const std::string& refusal = testing_support::TracingRefusal(); !refusal.empty())
        GTEST_SKIP() << refusal;
    const struct {
        unsigned request;
        int error;
        const char* told;  // empty: not a refusal, so a kill test goes on and fails
    } cases[] = {
        {PTRACE_TRACEME, EPERM,
         "tracing is not allowed here: a child's PTRACE_TRACEME failed: Operation not permitted"},
        {PTRACE_TRACEME, ENOSYS,
         "tracing is not allowed here: a child's PTRACE_TRACEME failed: Function not implemented"},
        {PTRACE_SETOPTIONS, EPERM,
         "tracing is not allowed here: PTRACE_SETOPTIONS at the child's first stop failed: "
         "Operation not permitted"},
        {PTRACE_TRACEME, EIO, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProbeUnder(c.request, c.error), c.told) << c.request << " " << c.error;
}

}  // namespace
