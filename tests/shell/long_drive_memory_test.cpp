// The running program's memory over a long drive on roads it has already loaded: a
// receiver's fixes, the first 200 of a drive forwards and back again, over and over,
// headless under a script as the program tests run it.
#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "pathlume/position/nmea_receiver.h"
#include "pathlume/shell/main_frame.h"
#include "pathlume/shell/main_view.h"
#include "platform/gdi/gdi.h"
#include "platform/host/script.h"
#include "platform/user/user.h"
#include "tests/position/drives.h"
#include "tests/route/route_test_maps.h"
#include "tests/shell/running_view.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator stands in for malloc's and says what it holds.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace shell_test {
namespace {

// Bytes the process has allocated and not freed.
size_t LiveHeapBytes() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// What a drive could add to: the allocator's live bytes, the program heap's and the
// drawing objects.
struct Held {
    size_t heap = 0;
    size_t programHeap = 0;
    int drawingObjects = 0;
};

Held HeldNow() {
    return {LiveHeapBytes(), HeapBytesInUse(), platform::CountGdiObjects()};
}

// A script runs while it lives, with no lines: what a scripted run keeps besides.
struct EmptyScript {
    EmptyScript() { platform::host::RunScript({}); }
    ~EmptyScript() { platform::host::StopScript(); }
};

class LongDriveMemoryTest : public RunningViewTest {};

TEST_F(LongDriveMemoryTest, EightThousandFixesOverLoadedRoadsKeepMemoryFlat) {
    // The first 200 fixes of a drive across the town, then back the same way, 20
    // times: 8,000 fixes, ten a second as a fast receiver gives them. No route: its
    // panel would double what each fix draws, and the growth came with the fixes.
    const std::vector<position_test::DriveFix> drive =
        position_test::MakeDrive(route_test::RouteTown(), 8.0, 3.0, 84);
    constexpr size_t kLeg = 200;
    constexpr int kPasses = 20;
    ASSERT_GE(drive.size(), kLeg);
    std::vector<position_test::DriveFix> pass(drive.begin(), drive.begin() + kLeg);
    for (size_t i = kLeg; i-- > 0;) {
        position_test::DriveFix back = drive[i];
        back.headingDegrees = std::fmod(back.headingDegrees + 180.0, 360.0);
        pass.push_back(back);
    }

    EmptyScript script;
    ::SetForegroundWindow(frame_->GetSafeHwnd());

    CNmeaReceiver* receiver = g_gpsReceiver.load();
    ASSERT_NE(receiver, nullptr);
    std::vector<Held> held;
    held.reserve(kPasses);
    int second = 0;
    for (int p = 0; p < kPasses; ++p) {
        for (const position_test::DriveFix& fix : pass) {
            // As the reader hands on a fix that came from the port.
            const std::string epoch = position_test::DriveAsNmea({fix}, second++);
            receiver->FrameBytes(epoch.data(), epoch.size(),
                                 [receiver] { receiver->NotifyFix(kNotifyPost); });
            platform::AdvanceClockAndPump(100);
            // The message loop's idle work, once its queue is empty between fixes.
            app_->OnIdle(0);
        }
        WaitForVoiceToEnd();
        Pump();
        app_->OnIdle(0);
        held.push_back(HeldNow());
    }
    ASSERT_EQ(second, 8000);

    // After the first pass, what the roads needed is there: the rest
    // of the drive adds nothing that stays (a few bytes a fix would be 80 kB).
    constexpr size_t kSlack = 64 * 1024;
    std::ostringstream figures;
    for (size_t p = 0; p < held.size(); ++p)
        figures << "pass " << p + 1 << ": " << held[p].heap << " bytes, program heap "
                << held[p].programHeap << ", drawing objects " << held[p].drawingObjects << "\n";
    for (size_t p = 1; p < held.size(); ++p) {
        EXPECT_LE(held[p].heap, held[0].heap + kSlack) << figures.str();
        EXPECT_LE(held[p].programHeap, held[0].programHeap + kSlack) << figures.str();
        EXPECT_LE(held[p].drawingObjects, held[0].drawingObjects) << figures.str();
        if (HasFailure())
            break;
    }
}

}  // namespace
}  // namespace shell_test
