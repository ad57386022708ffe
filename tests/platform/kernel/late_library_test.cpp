/*
 * Checks LateLibrary, which resolves functions by name either from a carried table of name and
 * address pairs ending in a null entry, or by opening the named library. With a table, the absent
 * library is never opened, so its calls still work. A name missing from the table, or the absent
 * library used without a table, ends the process with status 127, which is why those cases run in
 * a child process.
 */
#include <gtest/gtest.h>

#include "platform/kernel/late_library.h"
#include "tests/support/test_child.h"

namespace {

int LateLibraryTwice(int x) {
    return 2 * x;
}
int LateLibraryThrice(int x) {
    return 3 * x;
}

// No such library exists: a table that is consulted leaves it unopened, one that is
// not ends the process.
constexpr const char* kAbsentLibrary = "libpathlume-absent.so.0";
const platform::LinkedFunction kLateLibraryTable[] = {
    {"twice", reinterpret_cast<void*>(&LateLibraryTwice)},
    {"thrice", reinterpret_cast<void*>(&LateLibraryThrice)},
    {nullptr, nullptr},
};

// args[0] chooses whether the table is passed and args[1] names the function. The child returns
// that function's result for 4, so "twice" exits with 8.
TEST_CHILD(late_library_call) {
    platform::LateLibrary library(kAbsentLibrary,
                                  args.at(0) == "carried" ? kLateLibraryTable : nullptr);
    return reinterpret_cast<int (*)(int)>(library.Function(args.at(1).c_str()))(4);
}

TEST(LateLibrary, ACarriedLibraryIsNeverOpened) {
    platform::LateLibrary library(kAbsentLibrary, kLateLibraryTable);
    EXPECT_EQ(reinterpret_cast<int (*)(int)>(library.Function("thrice"))(5), 15);
    EXPECT_EQ(reinterpret_cast<int (*)(int)>(library.Function("twice"))(5), 10);
}

TEST(LateLibrary, WhatIsNotThereEndsTheProcessWithStatus127) {
    using testing_support::RunChild;
    EXPECT_EQ(RunChild("late_library_call", {"carried", "twice"}), 8);
    EXPECT_EQ(RunChild("late_library_call", {"carried", "halve"}), 127);
    EXPECT_EQ(RunChild("late_library_call", {"opened", "twice"}), 127);
}

}  // namespace
