// While a ManualClock lives, the platform clock stands still (AdvanceClock moves it).
#pragma once

#include "platform/kernel/clock.h"

namespace testing_support {

struct ManualClock {
    ManualClock() { platform::UseManualClock(true); }
    ~ManualClock() { platform::UseManualClock(false); }
};

}  // namespace testing_support
