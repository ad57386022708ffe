/*
 * Tests the devroot tool: typed value parsing and printing are called directly, then the built
 * executable is run as a child process against the temporary device root. What it writes is
 * checked through this process's registry and flash-card calls. Usage errors give status 2 with
 * the usage text, and failures on a valid command line give status 1. A folder that only contains
 * a device is refused without writes, and close reaches a window created here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/cards/cards.h"
#include "platform/user/user.h"
#include "tests/support/temp_root.h"
#include "tests/support/tool_run.h"
#include "tools/devroot/devroot.h"

namespace {

namespace fs = std::filesystem;

TEST(DevrootValues, TypedValuesAndTheirPrintedForm) {
    struct Case {
        const char* text;
        bool ok;
        const char* printed;
    };
    // A dword takes decimal or hex, and negatives wrap to unsigned: -55 becomes 4294967296 - 55 =
    // 4294967241. Anything past 2^32 - 1 or below -2^31 is refused, and so is trailing text. A
    // float is stored as its single-precision bits, so nan and 1e40, which lies outside that
    // range, are refused. An sz value is everything after the first colon. Unknown types and
    // untyped text are refused.
    const Case cases[] = {
        {"dword:50", true, "50"},
        {"dword:0x40", true, "64"},
        {"dword:4294967295", true, "4294967295"},
        {"dword:-55", true, "4294967241"},
        {"dword:4294967296", false, ""},
        {"dword:-2147483649", false, ""},
        {"dword:12abc", false, ""},
        {"dword:", false, ""},
        {"float:42.5", true, "42.5"},  // kept as 0x422A0000
        {"float:39.15", true, "39.15"},
        {"float:-120.255", true, "-120.255"},
        {"float:nan", false, ""},
        {"float:1e40", false, ""},
        {"sz:COM8:", true, "COM8:"},
        {"sz:", true, ""},
        {"qword:1", false, ""},
        {"50", false, ""},
    };
    // Each case must agree on success; a failure must also leave a message in error.
    for (const Case& c : cases) {
        std::string error;
        auto typed = devroot::ParseTypedValue(c.text, &error);
        EXPECT_EQ(typed.has_value(), c.ok) << c.text;
        if (typed) {
            EXPECT_EQ(devroot::FormatValue(*typed), c.printed) << c.text;
        } else {
            EXPECT_FALSE(error.empty()) << c.text;
        }
    }
    // Binary data prints as lowercase hex bytes joined by commas.
    EXPECT_EQ(devroot::FormatValue({REG_BINARY, {0x01, 0xAB}}), "01,ab");
}

class DevrootTest : public testing_support::RootsTest {
  protected:
    // The tool runs from the base folder; its output streams are kept for the checks that follow
    // each call.
    int Run(const std::string& args) {
        testing_support::ToolRun run = testing_support::RunTool(DEVROOT_EXE, args, roots_.base());
        out_ = run.out;
        err_ = run.err;
        return run.status;
    }
    std::string Root() const { return "'" + roots_.device().string() + "'"; }
    std::string out_, err_;
};

TEST_F(DevrootTest, SetsAndGetsValuesTheProgramReads) {
    const std::string key = "'HKCU\\Software\\Zanterhoff\\Wayscribe'";
    ASSERT_EQ(Run(Root() + " set " + key + " PlaybackDelay dword:50"), 0) << err_;
    ASSERT_EQ(Run(Root() + " set " + key + " LastLat float:42.5"), 0) << err_;
    ASSERT_EQ(Run(Root() + " set 'HKLM\\Drivers\\Active\\99' Name sz:COM8:"), 0) << err_;

    // What the tool wrote, the kernel reads back in this process.
    HKEY opened = nullptr;
    ASSERT_EQ(
        RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Zanterhoff\\Wayscribe", 0, KEY_READ, &opened),
        ERROR_SUCCESS);
    // The float is read into a DWORD on purpose: it is stored as REG_DWORD, holding the bit
    // pattern of 42.5.
    DWORD value = 0, type = 0, size = sizeof value;
    ASSERT_EQ(RegQueryValueExW(opened, u"LastLat", nullptr, &type, reinterpret_cast<BYTE*>(&value),
                               &size),
              ERROR_SUCCESS);
    RegCloseKey(opened);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(value, 0x422A0000u);

    EXPECT_EQ(Run(Root() + " get " + key + " PlaybackDelay"), 0);
    EXPECT_EQ(out_, "50\n");
    // A float pattern prints as the number it holds, or as its DWORD when asked.
    EXPECT_EQ(Run(Root() + " get " + key + " LastLat"), 0);
    EXPECT_EQ(out_, "42.5\n");
    EXPECT_EQ(Run(Root() + " get " + key + " LastLat dword"), 0);
    // 0x422A0000 in decimal is 1110048768.
    EXPECT_EQ(out_, "1110048768\n");
    EXPECT_EQ(Run(Root() + " get " + key + " PlaybackDelay float"), 0);
    // The DWORD 50, read as float bits, is the denormal 50 × 2^-149 ≈ 7.006e-44, which prints in
    // its shortest form.
    EXPECT_EQ(out_, "7e-44\n");
    // The hive and the value name are given in lowercase here and are still found.
    EXPECT_EQ(Run(Root() + " get 'hklm\\Drivers\\Active\\99' name"), 0);
    EXPECT_EQ(out_, "COM8:\n");
    // A missing value gives status 1, writes nothing to stdout and explains the failure on stderr.
    EXPECT_EQ(Run(Root() + " get " + key + " ShowWarning"), 1);
    EXPECT_EQ(out_, "");
    EXPECT_NE(err_.find("is not set"), std::string::npos);
}

TEST_F(DevrootTest, MakesAStorageCard) {
    ASSERT_EQ(Run(Root() + " card 'Storage Card'"), 0) << err_;
    WIN32_FIND_DATA found{};
    HANDLE search = FindFirstFlashCard(&found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_EQ(std::u16string(found.cFileName), u"Storage Card");
    FindClose(search);
}

TEST_F(DevrootTest, BadArgumentsGiveTheUsageAndAMissingRootFails) {
    const std::string key = "'HKCU\\Software\\Zanterhoff\\Wayscribe'";
    // Among the cases are a missing operation, card with no name or two names, set without a typed
    // value, the HKCR hive, a bad dword, a key with no hive, an unknown view type, close with an
    // argument and an unknown operation.
    const std::string bad[] = {
        "",
        Root(),
        Root() + " card",
        Root() + " card a b",
        Root() + " set " + key + " X",
        Root() + " set 'HKCR\\x' X dword:1",
        Root() + " set " + key + " X dword:many",
        Root() + " get 'Software\\x' X",
        Root() + " get " + key + " X bits",
        Root() + " close now",
        Root() + " wipe",
    };
    for (const std::string& args : bad) {
        EXPECT_EQ(Run(args), 2) << args;
        EXPECT_NE(err_.find("usage: devroot"), std::string::npos) << args;
    }
    // A root that does not exist fails with 1 and is not created.
    EXPECT_EQ(Run("'" + (roots_.base() / "nowhere").string() + "' set " + key + " X dword:1"), 1);
    EXPECT_FALSE(fs::exists(roots_.base() / "nowhere"));
    EXPECT_EQ(Run("--help"), 0);
    EXPECT_NE(out_.find("usage: devroot"), std::string::npos);
}

// The folder above a device (the demo's output folder) is no device root: every
// operation on it is refused naming it and the device inside, and writes nothing there.
// It wrote its registry file there with status 0.
TEST_F(DevrootTest, AFolderThatIsNoDeviceRootIsRefusedAndNothingIsWritten) {
    const fs::path above = roots_.base() / "demo";
    fs::create_directories(above / "device" / "Windows");
    fs::create_directories(above / "shots");
    const std::string root = "'" + above.string() + "'";
    for (const std::string& operation :
         {std::string("card 'Storage Card'"),
          std::string("set 'HKCU\\Software\\Zanterhoff\\Wayscribe' CommPort dword:3"),
          std::string("get 'HKCU\\Software\\Zanterhoff\\Wayscribe' CommPort"),
          std::string("close")}) {
        EXPECT_EQ(Run(root + " " + operation), 1) << operation;
        // The message must name both the refused folder and the device root inside it.
        EXPECT_NE(err_.find(above.string() + " is no device root"), std::string::npos) << err_;
        EXPECT_NE(err_.find((above / "device").string() + " is one"), std::string::npos) << err_;
    }
    std::vector<std::string> held;
    for (const fs::directory_entry& entry : fs::directory_iterator(above))
        held.push_back(entry.path().filename().string());
    std::sort(held.begin(), held.end());
    EXPECT_EQ(held, (std::vector<std::string>{"device", "shots"}));
    // The device inside is one, and so is an empty folder: a device with nothing on it.
    EXPECT_EQ(Run("'" + (above / "device").string() + "' card 'Storage Card'"), 0) << err_;
    fs::create_directories(roots_.base() / "new");
    EXPECT_EQ(Run("'" + (roots_.base() / "new").string() + "' card 'Storage Card'"), 0) << err_;
}

// close reaches the program's main window on the root, in another process.
TEST_F(DevrootTest, CloseAsksTheProgramOnTheRootToClose) {
    EXPECT_EQ(Run(Root() + " close"), 1);
    EXPECT_NE(err_.find("no navigation program runs"), std::string::npos) << err_;

    int closes = 0;
    WNDCLASSW windowClass{};
    // The window counts WM_CLOSE in its user data instead of closing, so it outlives the message
    // and the count can be read. A lambda without captures converts to the window procedure
    // pointer.
    windowClass.lpfnWndProc = [](HWND window, UINT message, WPARAM w, LPARAM l) -> LRESULT {
        if (message == WM_CLOSE) {
            SetWindowLongPtrW(window, GWLP_USERDATA, GetWindowLongPtrW(window, GWLP_USERDATA) + 1);
            return 0;
        }
        return DefWindowProcW(window, message, w, l);
    };
    windowClass.lpszClassName = u"WCE_TravonaWCls";
    ASSERT_NE(RegisterClassW(&windowClass), 0);
    HWND program = CreateWindowExW(0, u"WCE_TravonaWCls", u"", WS_VISIBLE | WS_POPUP, 0, 0, 240,
                                   320, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(Run(Root() + " close"), 0) << err_;
    // Polls for up to 500 rounds of about 10 ms, pumping messages so the close sent from the other
    // process gets dispatched.
    for (int waited = 0; closes == 0 && waited < 500; ++waited) {
        platform::PumpUntilIdle();
        closes = static_cast<int>(GetWindowLongPtrW(program, GWLP_USERDATA));
        if (closes == 0)
            Sleep(10);
    }
    EXPECT_EQ(closes, 1);
    // The window is destroyed first so its class can be unregistered.
    DestroyWindow(program);
    UnregisterClassW(u"WCE_TravonaWCls", nullptr);
}

}  // namespace
