// Kills a piece of work at each of its changes to files: the work runs in a forked
// child that this process traces, and the child is killed (SIGKILL) as it is about
// to make its n-th change (a write, a rename, a delete, a flush, an open that may
// create or truncate), for n = 0, 1, 2, ... until a run ends on its own.
#pragma once

#include <functional>
#include <string>

namespace testing_support {

// For each n: prepare() here, work() in the child, killed before its n-th change,
// then check(n, killed) here (killed false for the last run, which ended on its
// own). Returns the number of changes the whole work made, or -1 (with a test
// failure) when the child could not be traced or died of something else.
// Why this process may not trace its children here (a yama setting, a seccomp filter
// of a container), or empty when it may: found once, by a child that asks to be
// traced. A test of kills skips with it, as no kill can be placed without tracing.
const std::string& TracingRefusal();
// The same found anew: a forked child asks to be traced and stops; a request or a
// first stop refused with EPERM or ENOSYS is a refusal, any other failure is not.
std::string ProbeTracing();

int KillAtEachFileChange(const std::function<void()>& prepare, const std::function<void()>& work,
                         const std::function<void(int change, bool killed)>& check);

}  // namespace testing_support
