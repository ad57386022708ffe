/*
 * Chooses the serial port and baud rate of the GPS receiver, and drives the Bluetooth stack's tray
 * program. Registry values are read through two local readers that return a value only when it has
 * the expected type. InitGpsPort is the start-up path. It asks FindBluetoothSerialPort for the
 * stack's serial port, falls back on the "CommPort" and "NMEABaud" settings, and leaves its choice
 * in the shared globals, which other threads read under SharedPortName's lock. StartBtTray and
 * NotifyBtTray find the tray window by its class name, and GetBtStackMode's nonzero value shows
 * the stack has come up.
 */
#include "pathlume/position/gps_ports.h"

#include <algorithm>

#include "pathlume/foundation/registry_helpers.h"
#include "platform/afx/afx_app.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/process.h"
#include "platform/kernel/registry.h"
#include "platform/kernel/serial.h"
#include "platform/kernel/text.h"
#include "platform/shell/shell.h"
#include "platform/user/user.h"

// Empty until InitGpsPort names a port; it keeps up to 49 characters, the size of the buffer
// InitGpsPort fills.
SharedPortName g_gpsPortName{50};
// Once this is nonzero, InitGpsPort returns it without choosing the port again.
std::atomic<DWORD> g_gpsBaud{0};
SharedPortName g_btSerialPortName{20, u"COM8:"};
// Set only when a "Generic Serial" application with a port is found; a later search that finds
// none leaves it as it is.
std::atomic<LONG> g_btPortNumber{0};
BtPortRecord g_btPort;

std::u16string SharedPortName::Get() const {
    std::lock_guard<std::mutex> guard(lock_);
    return name_;
}

void SharedPortName::Set(std::u16string_view name) {
    std::lock_guard<std::mutex> guard(lock_);
    // Keeps at most capacity_ - 1 characters, as a WCHAR buffer of capacity_ would; with a
    // capacity of 0 the stored name is empty.
    name_.assign(name.substr(0, capacity_ > 0 ? capacity_ - 1 : 0));
}

namespace {

std::u16string ComName(LONG number) {
    return platform::Utf8ToWide("COM" + std::to_string(number) + ":");
}

// Makes the same cut as SharedPortName::Set, but into a caller's buffer: at most sizeChars - 1
// characters, always followed by a terminator; a null buffer or a zero size writes nothing.
void CopyOut(const std::u16string& text, LPWSTR buffer, size_t sizeChars) {
    if (!buffer || sizeChars == 0)
        return;
    const size_t n = std::min(text.size(), sizeChars - 1);
    std::copy_n(text.begin(), n, buffer);
    buffer[n] = 0;
}

// A registry text read whole and terminated, whatever the stored data holds.
bool ReadText(HKEY key, LPCWSTR name, std::u16string* text, size_t maxChars) {
    // One character more than the query may fill, and the size handed over leaves it out, so the
    // text is terminated even when the stored data has no NUL. Data longer than maxChars
    // characters makes the query fail, so it reads as missing rather than cut.
    std::u16string buffer(maxChars + 1, u'\0');
    DWORD type = 0;
    DWORD size = static_cast<DWORD>(maxChars * sizeof(WCHAR));
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(buffer.data()),
                         &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return false;
    // The returned size is in bytes and may count the stored terminator: "COM3:" with its NUL
    // gives 12 bytes, so 6 characters, and the cut at the first NUL leaves "COM3:".
    buffer.resize(std::min<size_t>(size / sizeof(WCHAR), maxChars));
    *text = buffer.substr(0, buffer.find(u'\0'));
    return true;
}

// A missing value, or a value of any type other than REG_DWORD, gives the fallback.
DWORD ReadDword(HKEY key, LPCWSTR name, DWORD fallback) {
    DWORD value = 0, type = 0, size = sizeof value;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD)
        return fallback;
    return value;
}

std::u16string AutoConnectKey(const BtPortRecord& record) {
    WCHAR key[96];
    // The record's port number, written as four hex digits, names the subkey: port 8 gives a key
    // ending in 0008.
    wsprintfW(key, kBtAutoConnectKey, static_cast<int>(record.number.load()));
    return key;
}

}  // namespace

bool IsBluetoothGpsPort() {
    // Each name is read under its own lock, so the two may come from different moments.
    return g_btSerialPortName.Get() == g_gpsPortName.Get();
}

void SetPortNumber(BtPortRecord& record, LONG number) {
    record.number.store(number);
    record.name.Set(ComName(number));
}

int FindBluetoothSerialPort(LPWSTR buffer, size_t sizeChars) {
    // Written first, so the caller gets the default even when the registry lists no Bluetooth
    // applications.
    CopyOut(u"COM8:", buffer, sizeChars);
    int result = 0;
    HKEY applications;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kBtApplicationsKey, 0, KEY_READ, &applications) ==
        ERROR_SUCCESS) {
        // Stops at the first matching application with a nonzero port, or when the enumeration
        // runs out of subkeys.
        for (DWORD i = 0; result == 0; ++i) {
            WCHAR subName[256];
            DWORD length = 256;
            if (RegEnumKeyExW(applications, i, subName, &length, nullptr, nullptr, nullptr,
                              nullptr) != ERROR_SUCCESS)
                break;
            HKEY application;
            if (RegOpenKeyExW(applications, subName, 0, KEY_READ, &application) != ERROR_SUCCESS)
                continue;
            std::u16string name;
            if (ReadText(application, u"Name", &name, 80) &&
                name.find(u"Generic Serial") != std::u16string::npos) {
                const DWORD port = ReadDword(application, u"ComPortNumber", 0);
                // An application that matches by name but has no ComPortNumber, or a zero one, is
                // passed over and the search goes on.
                if (port != 0) {
                    CopyOut(ComName(static_cast<LONG>(port)), buffer, sizeChars);
                    g_btPortNumber.store(static_cast<LONG>(port));
                    result = 1;
                }
            }
            RegCloseKey(application);
        }
        RegCloseKey(applications);
    }
    // Runs even when this search found nothing, so a port number found by an earlier call is
    // applied to g_btPort again.
    if (g_btPortNumber.load() != 0)
        SetPortNumber(g_btPort, g_btPortNumber.load());
    return result;
}

DWORD InitGpsPort() {
    // The device manager fills "Drivers\Active" as the device starts: each port leads
    // where "Drivers\HostSerial" says now, not where an earlier start found it.
    platform::RebuildActiveDrivers();
    platform::InstallBluetoothTray();
    // A CommPort of 0, or no CommPort at all, lets the Bluetooth stack choose the port.
    const DWORD commPort = RegGetDword(HKEY_CURRENT_USER, kSettingsKey, kCommPortValue, 0);
    WCHAR name[50];
    // On a Bluetooth match, the port and the default baud are fixed here, and the nonzero
    // g_gpsBaud then skips the registry settings below.
    if (commPort == 0 && FindBluetoothSerialPort(name, 50) == 1) {
        g_gpsPortName.Set(name);
        g_gpsBaud.store(kDefaultNmeaBaud);
    }
    WCHAR btName[20];
    // Searched again, into a 20-character buffer that matches g_btSerialPortName's capacity; with
    // no match it gets "COM8:".
    FindBluetoothSerialPort(btName, 20);
    g_btSerialPortName.Set(btName);
    if (g_gpsBaud.load() != 0)
        return g_gpsBaud.load();
    // Example: CommPort 3 and no NMEABaud give "COM3:" at 4800; CommPort 0 with no Bluetooth match
    // gives "COM8:".
    g_gpsPortName.Set(ComName(commPort == 0 ? 8 : static_cast<LONG>(commPort)));
    g_gpsBaud.store(RegGetDword(HKEY_CURRENT_USER, kSettingsKey, kNmeaBaudValue, kDefaultNmeaBaud));
    return g_gpsBaud.load();
}

bool ForEachActiveDriver(const std::function<bool(const ActiveDriverEntry&)>& visit) {
    HKEY active;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kActiveDriversKey, 0, KEY_READ, &active) != ERROR_SUCCESS)
        return false;
    // Enumeration ends at the first index RegEnumKeyExW refuses; a subkey that cannot be opened is
    // skipped, not reported.
    for (DWORD i = 0;; ++i) {
        WCHAR subName[256];
        DWORD length = 256;
        if (RegEnumKeyExW(active, i, subName, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        HKEY driver;
        if (RegOpenKeyExW(active, subName, 0, KEY_READ, &driver) != ERROR_SUCCESS)
            continue;
        ActiveDriverEntry entry;
        std::u16string text;
        // Each value is read on its own, so an entry without a readable Name still reaches visit,
        // with name left empty.
        if (ReadText(driver, u"Name", &text, kActiveDriverTextChars))
            entry.name = text;
        if (ReadText(driver, u"Key", &text, kActiveDriverTextChars))
            entry.key = text;
        if (ReadText(driver, u"PnpId", &text, kActiveDriverTextChars))
            entry.pnpId = text;
        RegCloseKey(driver);
        if (!visit(entry))
            break;
    }
    RegCloseKey(active);
    // True whenever the key opened, including when visit stopped early.
    return true;
}

std::optional<std::u16string> ReadRegistryText(HKEY root, const std::u16string& keyPath,
                                               LPCWSTR valueName) {
    HKEY key;
    if (RegOpenKeyExW(root, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    std::u16string text;
    const bool read = ReadText(key, valueName, &text, kActiveDriverTextChars);
    RegCloseKey(key);
    return read ? std::optional<std::u16string>(text) : std::nullopt;
}

int FindActiveDriverPort(LPWSTR buffer, size_t sizeBytes, LPCWSTR pnpFragment) {
    // The caller gives bytes: a 100-byte buffer holds 50 characters.
    const size_t sizeChars = sizeBytes / sizeof(WCHAR);
    CopyOut(u"COM1:", buffer, sizeChars);
    int result = 0;
    ForEachActiveDriver([&](const ActiveDriverEntry& entry) {
        // A matching PnpId on an entry without a Name does not end the search.
        if (entry.pnpId && pnpFragment && entry.pnpId->find(pnpFragment) != std::u16string::npos &&
            entry.name) {
            CopyOut(*entry.name, buffer, sizeChars);
            result = 1;
            return false;
        }
        return true;
    });
    return result;
}

// The record is not read; the mode comes from the stack's general settings, and StartBtTray waits
// for it to leave 0.
DWORD GetBtStackMode(const BtPortRecord&) {
    return RegGetDword(HKEY_LOCAL_MACHINE, kBtGeneralKey, u"StackMode", 0);
}

void SetBtBrowserEnabled(BtPortRecord& record, BOOL enabled) {
    RegSetDword(HKEY_LOCAL_MACHINE, AutoConnectKey(record).c_str(), u"BtBrowserEnabled",
                enabled ? 1 : 0);
}

// Defaults to enabled (1) when the record's AutoConnect key has no such value.
DWORD GetBtBrowserEnabled(const BtPortRecord& record) {
    return RegGetDword(HKEY_LOCAL_MACHINE, AutoConnectKey(record).c_str(), u"BtBrowserEnabled", 1);
}

int StartBtTray(BtPortRecord& record, BOOL on) {
    const DWORD mode = GetBtStackMode(record);
    // A nonzero mode returns at once, and no command is posted to the tray.
    if (mode != 0)
        return static_cast<int>(mode);
    // Shows the wait cursor for the rest of the call, which can block for about 18.5 s at most (5
    // + 1.5 + 10 + 2).
    CWaitCursor waitCursor;
    platform::InstallBluetoothTray();
    HWND tray = FindWindowW(kBtTrayClass, nullptr);
    if (!tray) {
        SHELLEXECUTEINFOW info{};
        info.cbSize = sizeof info;
        info.lpVerb = u"open";
        info.lpFile = kBtTrayProgram;
        info.nShow = SW_SHOWNORMAL;
        if (!ShellExecuteExW(&info))
            return -1;
        // Polls every 500 ms, for at most 5 s, for the window to appear, then waits 1.5 s more
        // before the final look.
        for (int waited = 0; !tray && waited < 5000; waited += 500) {
            Sleep(500);
            tray = FindWindowW(kBtTrayClass, nullptr);
        }
        Sleep(1500);
        tray = FindWindowW(kBtTrayClass, nullptr);
        if (!tray)
            return -1;
    }
    // Posted, not sent: the call returns before the tray acts, so the stack mode is polled
    // afterwards.
    PostMessageW(tray, WM_COMMAND, on ? kBtTrayRadioOn : kBtTrayRadioOff, 0);
    // Checks every 500 ms, for up to 10 s, whether the mode has left 0.
    for (int waited = 0; waited < 10000; waited += 500) {
        if (GetBtStackMode(record) != 0)
            break;
        Sleep(500);
    }
    const DWORD after = GetBtStackMode(record);
    if (after == 0)
        return 0;
    // Once the stack reports a mode, a further 2 s pass before that mode is returned.
    Sleep(2000);
    return static_cast<int>(after);
}

void NotifyBtTray(BtPortRecord&) {
    HWND tray = FindWindowW(kBtTrayClass, nullptr);
    // Only a tray window that exists and is disabled is told; SendMessageW waits until the tray
    // has handled the message.
    if (tray && !IsWindowEnabled(tray))
        SendMessageW(tray, kBtTrayPortClosing, 1, 0);
}
