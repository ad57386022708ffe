// Kills a piece of work at each of its changes to files: the work runs in a forked
// child that this process traces, and the child is killed (SIGKILL) as it is about
// to make its n-th change (a write, a rename, a delete, a flush, an open that may
// create or truncate), for n = 0, 1, 2, ... until a run ends on its own.
#pragma once

#include <functional>

namespace testing_support {

// For each n: prepare() here, work() in the child, killed before its n-th change,
// then check(n, killed) here (killed false for the last run, which ended on its
// own). Returns the number of changes the whole work made, or -1 (with a test
// failure) when the child could not be traced or died of something else.
int KillAtEachFileChange(const std::function<void()>& prepare, const std::function<void()>& work,
                         const std::function<void(int change, bool killed)>& check);

}  // namespace testing_support
