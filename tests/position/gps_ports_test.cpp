// Choosing the GPS port: the registry, the Bluetooth stack's serial port, active
// drivers, and the stack's radio switched through its tray program.
#include "pathlume/position/gps_ports.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "pathlume/foundation/registry_helpers.h"
#include "pathlume/position/nmea_receiver.h"
#include "pathlume/position/serial_port.h"
#include "platform/kernel/msgbox.h"
#include "platform/kernel/registry.h"
#include "platform/kernel/serial.h"
#include "platform/kernel/text.h"
#include "platform/shell/shell.h"
#include "tests/support/pty.h"
#include "tests/support/temp_root.h"

namespace {

namespace fs = std::filesystem;

class GpsPortsTest : public testing_support::RootsTest {
  protected:
    GpsPortsTest() {
        settings_.devFolder = roots_.base() / "dev";
        settings_.sysFolder = roots_.base() / "sys";
        fs::create_directories(settings_.devFolder);
        fs::create_directories(settings_.sysFolder);
        setenv("PATHLUME_SYS_DIR", settings_.sysFolder.c_str(), 1);
        setenv("PATHLUME_DEV_DIR", settings_.devFolder.c_str(), 1);
        g_gpsBaud.store(0);
        g_btPortNumber.store(0);
    }
    ~GpsPortsTest() override {
        platform::StopBluetoothTray();
        platform::SetDeviceOpener({});
        unsetenv("PATHLUME_SYS_DIR");
        unsetenv("PATHLUME_DEV_DIR");
    }
    // A host adapter, and an rfkill switch for it when `blocked` is given.
    void AddAdapter(const char* blocked = nullptr) {
        fs::create_directories(settings_.sysFolder / "class" / "bluetooth" / "hci0");
        if (!blocked)
            return;
        const fs::path rfkill = settings_.sysFolder / "class" / "rfkill" / "rfkill0";
        fs::create_directories(rfkill);
        std::ofstream(rfkill / "type") << "bluetooth\n";
        std::ofstream(rfkill / "soft") << blocked << "\n";
        std::ofstream(rfkill / "hard") << "0\n";
    }
    // COM8, the chosen port, is the Bluetooth stack's serial port, served by `rfcomm`.
    void UseBluetoothPortOn(const testing_support::Pty& rfcomm) {
        ASSERT_TRUE(platform::SetHostSerialPort(8, platform::Utf8ToWide(rfcomm.path)));
        AddAdapter();
        platform::RebuildActiveDrivers(settings_, false);
        RegSetDword(HKEY_CURRENT_USER, kSettingsKey, kCommPortValue, 8);
        InitGpsPort();
        SetPortNumber(g_btPort, 8);
        ASSERT_TRUE(IsBluetoothGpsPort());
    }
    void AddApplication(const char16_t* key, const char16_t* name, DWORD port) {
        const std::u16string path = std::u16string(kBtApplicationsKey) + u"\\" + key;
        HKEY sub;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &sub, nullptr),
                  ERROR_SUCCESS);
        // Stored without its terminator, as another program may leave it.
        RegSetValueExW(sub, u"Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(name),
                       static_cast<DWORD>(std::char_traits<char16_t>::length(name) * 2));
        RegSetValueExW(sub, u"ComPortNumber", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&port),
                       sizeof port);
        RegCloseKey(sub);
    }
    DWORD StackMode() { return RegGetDword(HKEY_LOCAL_MACHINE, kBtGeneralKey, u"StackMode", 7); }

    platform::SerialScanSettings settings_;
};

TEST_F(GpsPortsTest, TheConfiguredPortOrTheBluetoothOne) {
    RegSetDword(HKEY_CURRENT_USER, kSettingsKey, kNmeaBaudValue, 38400);
    RegSetDword(HKEY_CURRENT_USER, kSettingsKey, kCommPortValue, 3);
    EXPECT_EQ(InitGpsPort(), 38400u);
    EXPECT_EQ(g_gpsPortName.Get(), u"COM3:");
    EXPECT_EQ(g_btSerialPortName.Get(), u"COM8:");  // no stack

    AddApplication(u"0001", u"Headset", 4);
    AddApplication(u"0002", u"Generic Serial Port", 6);
    RegSetDword(HKEY_CURRENT_USER, kSettingsKey, kCommPortValue, 0);
    g_gpsBaud.store(0);
    EXPECT_EQ(InitGpsPort(), 4800u);  // whatever "NMEABaud" holds
    EXPECT_EQ(g_gpsPortName.Get(), u"COM6:");
    EXPECT_EQ(g_btSerialPortName.Get(), u"COM6:");
    EXPECT_TRUE(IsBluetoothGpsPort());

    WCHAR small[4];
    EXPECT_EQ(FindBluetoothSerialPort(small, 4), 1);
    EXPECT_EQ(std::u16string(small), u"COM");  // cut to the buffer it was given
}

// A COM port pointed at another host device (as a user does with devroot) leads
// there from the next start on, though the start before opened the old one.
TEST_F(GpsPortsTest, APortPointedElsewhereOpensThereAtTheNextStart) {
    testing_support::Pty first, second;
    RegSetDword(HKEY_CURRENT_USER, kSettingsKey, kCommPortValue, 1);
    // Which pseudo-terminal a byte written to the port arrives at.
    auto reached = [](const testing_support::Pty& pty) {
        platform::InstallSerialPorts();  // as the program's serial port does
        HANDLE port = CreateFileW(u"COM1:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (port == INVALID_HANDLE_VALUE)
            return false;
        DWORD written = 0;
        WriteFile(port, "x", 1, &written, nullptr);
        pollfd arrival{pty.master, POLLIN, 0};
        const bool arrived = written == 1 && ::poll(&arrival, 1, 10000) == 1;
        CloseHandle(port);
        char byte = 0;
        return arrived && ::read(pty.master, &byte, 1) == 1 && byte == 'x';
    };
    ASSERT_TRUE(platform::SetHostSerialPort(1, platform::Utf8ToWide(first.path)));
    InitGpsPort();
    EXPECT_EQ(g_gpsPortName.Get(), u"COM1:");
    EXPECT_TRUE(reached(first));

    ASSERT_TRUE(platform::SetHostSerialPort(1, platform::Utf8ToWide(second.path)));
    InitGpsPort();
    EXPECT_TRUE(reached(second));
}

// A port re-pointed while the program runs (devroot set on "Drivers\HostSerial")
// leads, when the user chooses it, where it names now, not where the start found it;
// so does a port the detector or gpslog opens with CreateFileW itself.
TEST_F(GpsPortsTest, AChosenPortOpensWhereItIsPointedNow) {
    testing_support::Pty running, first, second;
    ASSERT_TRUE(platform::SetHostSerialPort(1, platform::Utf8ToWide(running.path)));
    ASSERT_TRUE(platform::SetHostSerialPort(3, platform::Utf8ToWide(first.path)));
    RegSetDword(HKEY_CURRENT_USER, kSettingsKey, kCommPortValue, 1);
    InitGpsPort();
    CSerialPort port;
    ASSERT_EQ(port.Reopen(u"COM1:", 4800, 8, NOPARITY, ONESTOPBIT, FALSE), kPortOpened);

    struct Case {
        const char16_t* name;
        const testing_support::Pty* now;
        const testing_support::Pty* before;
        bool direct;  // CreateFileW, not CSerialPort
    } cases[] = {{u"COM3:", &second, &first, false},
                 {u"\\\\.\\COM3", &first, &second, false},
                 {u"COM3:", &second, &first, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::WideToUtf8(c.name) + (c.direct ? " by CreateFileW" : ""));
        ASSERT_TRUE(platform::SetHostSerialPort(3, platform::Utf8ToWide(c.now->path)));
        HANDLE handle = INVALID_HANDLE_VALUE;
        if (c.direct) {
            port.Close();
            handle = CreateFileW(c.name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
        } else if (port.Reopen(c.name, 4800, 8, NOPARITY, ONESTOPBIT, FALSE) == kPortOpened) {
            handle = port.Handle();
        }
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        EXPECT_TRUE(WriteFile(handle, "x", 1, &written, nullptr));
        pollfd arrival{c.now->master, POLLIN, 0};
        ASSERT_EQ(::poll(&arrival, 1, 10000), 1);
        char byte = 0;
        EXPECT_EQ(::read(c.now->master, &byte, 1), 1);
        pollfd stray{c.before->master, POLLIN, 0};
        EXPECT_EQ(::poll(&stray, 1, 0), 0);
        if (c.direct)
            CloseHandle(handle);
    }
}

TEST_F(GpsPortsTest, ActiveDriversAreFoundByTheirPnpId) {
    HKEY sub;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Drivers\\Active\\42", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &sub, nullptr),
              ERROR_SUCCESS);
    const std::u16string pnp = u"PRETEC-CompactGPS-1234", name = u"COM5:";
    RegSetValueExW(sub, u"PnpId", 0, REG_SZ, reinterpret_cast<const BYTE*>(pnp.c_str()),
                   static_cast<DWORD>((pnp.size() + 1) * 2));
    RegSetValueExW(sub, u"Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                   static_cast<DWORD>((name.size() + 1) * 2));
    RegCloseKey(sub);
    WCHAR port[20];
    EXPECT_EQ(FindActiveDriverPort(port, sizeof port, u"PRETEC"), 1);
    EXPECT_EQ(std::u16string(port), u"COM5:");
    EXPECT_EQ(FindActiveDriverPort(port, sizeof port, u"CFGPS"), 0);
    EXPECT_EQ(std::u16string(port), u"COM1:");
}

TEST_F(GpsPortsTest, TheScanMakesRfcommTtysTheStacksSerialPorts) {
    testing_support::Pty rfcomm;
    fs::create_symlink(rfcomm.path, settings_.devFolder / "rfcomm0");
    AddAdapter("1");  // blocked
    platform::RebuildActiveDrivers(settings_, false);
    EXPECT_EQ(StackMode(), 0u);
    RegSetDword(HKEY_CURRENT_USER, kSettingsKey, kCommPortValue, 0);
    InitGpsPort();
    EXPECT_EQ(g_gpsPortName.Get(), u"COM8:");
    EXPECT_EQ(g_btPortNumber.load(), 8);

    fs::remove_all(settings_.sysFolder / "class" / "rfkill");
    AddAdapter("0");
    platform::RebuildActiveDrivers(settings_, false);
    EXPECT_EQ(StackMode(), 1u);
    // With the radio on the port opens without the tray program.
    CNmeaReceiver receiver;
    EXPECT_EQ(receiver.OpenPort(u"COM8:", 4800, 0, FALSE), 0);
    EXPECT_EQ(FindWindowW(kBtTrayClass, nullptr), nullptr);
    EXPECT_EQ(GetBtBrowserEnabled(g_btPort), 0u);  // cleared once the port opened
    receiver.Close();
}

TEST_F(GpsPortsTest, ReopeningTheBluetoothPortWaitsForTheLinkAndKeepsOtherOpensOut) {
    testing_support::Pty rfcomm;
    ASSERT_NO_FATAL_FAILURE(UseBluetoothPortOn(rfcomm));
    CNmeaReceiver receiver;
    ASSERT_EQ(receiver.Open(u"COM8:", 4800, FALSE), 0);
    ASSERT_TRUE(receiver.IsPortOpen());

    // The second open closes the link and opens it again on the reader thread after
    // five seconds; an open meanwhile is refused.
    std::atomic<int> deferred{-99};
    std::thread first([&] { deferred = receiver.Open(u"COM8:", 4800, FALSE); });
    Sleep(300);
    EXPECT_EQ(receiver.Open(u"COM8:", 4800, FALSE), kOpenInProgress);
    first.join();
    EXPECT_EQ(deferred.load(), 0);
    for (int i = 0; i < 300 && (!receiver.IsPortOpen() || receiver.IsOpenInProgress()); ++i)
        Sleep(10);
    EXPECT_TRUE(receiver.IsPortOpen());
    EXPECT_FALSE(receiver.IsOpenInProgress());  // the reader ended the open
    // Nothing had been read, so the stack's browser was shown, and cleared once open.
    EXPECT_EQ(GetBtBrowserEnabled(g_btPort), 0u);
    receiver.Close();
}

// The port detector has the program close its port just as a reopen of the Bluetooth
// port has left its open to the reader thread: the port is free once the close
// returns, whenever that thread makes its open.
TEST_F(GpsPortsTest, AClosePendingTheBluetoothReopenLeavesThePortFree) {
    testing_support::Pty rfcomm;
    ASSERT_NO_FATAL_FAILURE(UseBluetoothPortOn(rfcomm));
    CNmeaReceiver receiver;
    ASSERT_EQ(receiver.Open(u"COM8:", 4800, FALSE), 0);
    ASSERT_EQ(receiver.Open(u"COM8:", 4800, FALSE), 0);  // deferred to the reader
    receiver.Close();
    EXPECT_FALSE(receiver.IsPortOpen());
    const HANDLE probe = CreateFileW(u"COM8:", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(probe, INVALID_HANDLE_VALUE) << "the port is still held";
    CloseHandle(probe);
}

TEST_F(GpsPortsTest, TheTrayProgramSwitchesTheRadioOn) {
    AddAdapter("0");
    platform::WriteBluetoothStackMode(0);
    SetPortNumber(g_btPort, 8);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(StartBtTray(g_btPort, TRUE), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    HWND tray = FindWindowW(kBtTrayClass, nullptr);
    ASSERT_NE(tray, nullptr);
    EXPECT_EQ(StartBtTray(g_btPort, TRUE), 1);  // on already: nothing to do
    PostMessageW(tray, WM_COMMAND, kBtTrayRadioOff, 0);
    for (int i = 0; i < 200 && StackMode() != 0; ++i)
        Sleep(10);
    EXPECT_EQ(StackMode(), 0u);
}

TEST_F(GpsPortsTest, WithoutAnAdapterThereIsNoTrayAndNoWait) {
    platform::StopBluetoothTray();
    platform::WriteBluetoothStackMode(0);
    SetPortNumber(g_btPort, 8);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(StartBtTray(g_btPort, TRUE), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(FindWindowW(kBtTrayClass, nullptr), nullptr);
}

// A radio that cannot be switched on is said once a start: the watchdog's reopens say
// nothing and find the port marked failed, so they stop; the user's own open says it
// again.
TEST_F(GpsPortsTest, ARadioThatStaysOffIsSaidOnceUntilTheUserAsks) {
    platform::StopBluetoothTray();
    platform::WriteBluetoothStackMode(0);
    SetPortNumber(g_btPort, 8);
    platform::ClearMessageBoxes();
    CNmeaReceiver receiver;
    auto radioBoxes = [] {
        int count = 0;
        for (const auto& box : platform::ShownMessageBoxes())
            count += box.text == u"Couldn't enable Bluetooth Radio";
        return count;
    };
    const BOOL asked[] = {FALSE, FALSE, FALSE, TRUE, FALSE};
    const int said[] = {1, 1, 1, 2, 2};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(receiver.Open(u"COM8:", 4800, asked[i]), kOpenRadioOff);
        EXPECT_EQ(radioBoxes(), said[i]);
        EXPECT_TRUE(receiver.GetFlags() & kGpsBluetoothFailed);
    }
    receiver.Close();
}

}  // namespace
