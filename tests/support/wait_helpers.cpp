/*
 * Real-time polling helpers: WaitUntil re-checks a condition each millisecond until a 20-second
 * steady-clock deadline, and WaitUntilBlocked applies it to the kernel's count of blocked waits.
 */
#include "tests/support/wait_helpers.h"

#include <chrono>
#include <thread>

#include "platform/kernel/kernel.h"

namespace testing_support {

bool WaitUntil(const std::function<bool()>& condition) {
    using namespace std::chrono_literals;
    auto until = std::chrono::steady_clock::now() + 20s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

bool WaitUntilBlocked(size_t count) {
    return WaitUntil([count] { return platform::BlockedWaitCount() >= count; });
}

}  // namespace testing_support
