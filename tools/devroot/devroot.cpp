/*
 * Serves the devroot tool's operations on a device root: it parses and prints typed registry
 * values, splits key paths, and carries out the card, set, get, settle and close operations that
 * main dispatches to. Card, set, get and close first pass UseRoot, which settles a half-replaced
 * root, refuses a root with a problem, and only then selects the device side and root for the
 * platform calls that follow. ParseTypedValue builds the bytes SetValue writes, and FormatValue
 * turns those bytes, or what GetValue reads back, into text.
 */
#include "tools/devroot/devroot.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/cards/cards.h"
#include "platform/kernel/device_root.h"
#include "platform/user/user.h"

namespace devroot {
namespace {

// Folds only ASCII A to Z, leaving other bytes, including those of multi-byte UTF-8 characters,
// unchanged, so comparisons made through it ignore case for ASCII names only.
std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// Lays the value out least significant byte first, as REG_DWORD stores it: 0x12345678 becomes 78
// 56 34 12, and FormatValue reassembles it in the reverse order.
TypedValue Dword(uint32_t value) {
    TypedValue typed{REG_DWORD, std::vector<BYTE>(4)};
    for (int i = 0; i < 4; ++i) {
        typed.data[static_cast<size_t>(i)] = static_cast<BYTE>(value >> (8 * i));
    }
    return typed;
}

// The device root is taken as given, never made: a mistyped root must not become a
// new, empty device, nor the folder above a device one.
bool UseRoot(const std::filesystem::path& root, std::ostream& err) {
    // A root a killed make-device left half replaced is settled first.
    platform::SettleReplacedRoot(root);
    // The check runs after settling, so the root is judged as settling left it; on refusal the
    // side and current root are never switched.
    if (const std::string problem = platform::DeviceRootProblem(root); !problem.empty()) {
        err << "devroot: " << problem << "; nothing was changed\n";
        return false;
    }
    platform::SetCurrentSide(platform::Side::Device);
    platform::SetDeviceRoot(root);
    return true;
}

// The key's root and subkey on the device root; false (said on `err`) when either is
// wrong.
bool UseKey(const std::filesystem::path& root, const std::string& key, HKEY* predefined,
            std::u16string* subKey, std::ostream& err) {
    // The key is split before the root is touched, so a malformed key is reported without settling
    // or selecting anything.
    if (!SplitKey(key, predefined, subKey)) {
        err << "devroot: " << key << " does not begin HKCU\\ or HKLM\\\n";
        return false;
    }
    return UseRoot(root, err);
}

}  // namespace

// The text splits at its first colon; text with no colon gets an empty kind and ends in the final
// error. sz stores UTF-16 code units low byte first plus a two-byte terminator, so "sz:" alone
// yields just 00 00.
std::optional<TypedValue> ParseTypedValue(const std::string& text, std::string* error) {
    const size_t colon = text.find(':');
    const std::string kind = colon == std::string::npos ? std::string() : text.substr(0, colon);
    const std::string body = colon == std::string::npos ? std::string() : text.substr(colon + 1);
    if (kind == "sz") {
        std::u16string wide = platform::Utf8ToWide(body);
        TypedValue typed{REG_SZ, {}};
        for (char16_t c : wide) {
            typed.data.push_back(static_cast<BYTE>(c & 0xFF));
            typed.data.push_back(static_cast<BYTE>(c >> 8));
        }
        typed.data.insert(typed.data.end(), {0, 0});
        return typed;
    }
    // errno is cleared because the strto functions only set it on failure; a leftover value would
    // reject a good number.
    char* end = nullptr;
    errno = 0;
    if (kind == "dword" && !body.empty()) {
        // Negative numbers are read as signed and kept in two's complement: -1 becomes 0xFFFFFFFF
        // and INT32_MIN 0x80000000, while anything below INT32_MIN fails.
        if (body[0] == '-') {
            long long value = std::strtoll(body.c_str(), &end, 10);
            if (errno == 0 && *end == '\0' && value >= INT32_MIN && value < 0) {
                return Dword(static_cast<uint32_t>(static_cast<int32_t>(value)));
            }
        } else if (body[0] != '+') {
            unsigned long long value = std::strtoull(body.c_str(), &end, 0);
            if (errno == 0 && *end == '\0' && value <= 0xFFFFFFFFull) {
                return Dword(static_cast<uint32_t>(value));
            }
        }
        *error = "dword: needs a whole number that fits 32 bits, not \"" + body + "\"";
        return std::nullopt;
    }
    if (kind == "float" && !body.empty()) {
        // The float's bit pattern goes into a REG_DWORD, so 1.0 is stored as 0x3F800000; isFloat
        // only tells FormatValue to show it as a float. Overflow, NaN and infinities are refused.
        float value = std::strtof(body.c_str(), &end);
        if (errno == 0 && *end == '\0' && std::isfinite(value)) {
            uint32_t bits = 0;
            std::memcpy(&bits, &value, sizeof bits);
            TypedValue typed = Dword(bits);
            typed.isFloat = true;
            return typed;
        }
        *error = "float: needs a finite number, not \"" + body + "\"";
        return std::nullopt;
    }
    *error = "a value is dword:N, sz:TEXT or float:X, not \"" + text + "\"";
    return std::nullopt;
}

bool SplitKey(const std::string& key, HKEY* root, std::u16string* subKey) {
    // Only the first backslash splits, so HKLM\Software\X gives head HKLM and subkey Software\X. A
    // key without a backslash, or ending right after it, fails, so the subkey is never empty.
    const size_t slash = key.find('\\');
    if (slash == std::string::npos || slash + 1 >= key.size()) {
        return false;
    }
    // The head matches without regard to case, in short or long form. On failure neither output is
    // written.
    const std::string head = Lower(key.substr(0, slash));
    if (head == "hkcu" || head == "hkey_current_user") {
        *root = HKEY_CURRENT_USER;
    } else if (head == "hklm" || head == "hkey_local_machine") {
        *root = HKEY_LOCAL_MACHINE;
    } else {
        return false;
    }
    *subKey = platform::Utf8ToWide(key.substr(slash + 1));
    return true;
}

std::string FormatValue(const TypedValue& value) {
    // Only a 4-byte REG_DWORD prints as a number, its bytes read from the highest index down.
    // Without isFloat it prints as unsigned decimal, so -1 prints 4294967295; with isFloat,
    // to_chars writes the float in shortest round-trip form.
    if (value.type == REG_DWORD && value.data.size() == 4) {
        uint32_t number = 0;
        for (int i = 3; i >= 0; --i) {
            number = (number << 8) | value.data[static_cast<size_t>(i)];
        }
        if (!value.isFloat)
            return std::to_string(number);
        float held = 0;
        std::memcpy(&held, &number, sizeof held);
        char text[32];
        const std::to_chars_result written = std::to_chars(text, text + sizeof text, held);
        return std::string(text, written.ptr);
    }
    // An odd-sized REG_SZ falls through to hex. Trailing zero units are dropped, so the terminator
    // ParseTypedValue adds never shows.
    if (value.type == REG_SZ && value.data.size() % 2 == 0) {
        std::u16string text;
        for (size_t i = 0; i + 1 < value.data.size(); i += 2) {
            text.push_back(static_cast<char16_t>(value.data[i] | (value.data[i + 1] << 8)));
        }
        while (!text.empty() && text.back() == 0) {
            text.pop_back();
        }
        return platform::WideToUtf8(text);
    }
    // Any other type or size prints as lowercase hex bytes joined by commas, so {0x01, 0xAB}
    // prints as "01,ab"; empty data prints nothing.
    std::string hex;
    static const char kDigits[] = "0123456789abcdef";
    for (BYTE byte : value.data) {
        if (!hex.empty()) {
            hex += ',';
        }
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    return hex;
}

bool StoredAsFloat(const std::string& valueName) {
    const std::string name = Lower(valueName);
    return name == "lastlat" || name == "lastlon" || name == "lasthead";
}

int MakeCard(const std::filesystem::path& root, const std::string& name, std::ostream& out,
             std::ostream& err) {
    // The root is selected first because MakeStorageCard receives only the name, not root/name.
    if (!UseRoot(root, err)) {
        return 1;
    }
    std::u16string wide = platform::Utf8ToWide(name);
    if (!platform::MakeStorageCard(wide.c_str())) {
        err << "devroot: cannot make " << (root / name).string() << " a storage card\n";
        return 1;
    }
    out << "devroot: " << (root / name).string() << " is a storage card\n";
    return 0;
}

int SetValue(const std::filesystem::path& root, const std::string& key, const std::string& value,
             const TypedValue& typed, std::ostream& out, std::ostream& err) {
    HKEY predefined = nullptr;
    std::u16string subKey;
    if (!UseKey(root, key, &predefined, &subKey, err)) {
        return 1;
    }
    HKEY opened = nullptr;
    const std::u16string name = platform::Utf8ToWide(value);
    // RegCreateKeyExW opens the subkey or creates it along with any missing parents. The handle is
    // closed whether or not the write succeeded, and whichever call failed has its code reported.
    LONG result = RegCreateKeyExW(predefined, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_WRITE, nullptr, &opened, nullptr);
    if (result == ERROR_SUCCESS) {
        result = RegSetValueExW(opened, name.c_str(), 0, typed.type, typed.data.data(),
                                static_cast<DWORD>(typed.data.size()));
        RegCloseKey(opened);
    }
    if (result != ERROR_SUCCESS) {
        err << "devroot: cannot write " << key << "\\" << value << " (error " << result << ")\n";
        return 1;
    }
    out << "devroot: " << key << "\\" << value << " = " << FormatValue(typed) << "\n";
    return 0;
}

int GetValue(const std::filesystem::path& root, const std::string& key, const std::string& value,
             std::optional<bool> asFloat, std::ostream& out, std::ostream& err) {
    HKEY predefined = nullptr;
    std::u16string subKey;
    if (!UseKey(root, key, &predefined, &subKey, err)) {
        return 1;
    }
    HKEY opened = nullptr;
    const std::u16string name = platform::Utf8ToWide(value);
    TypedValue typed;
    DWORD size = 0;
    // The value is read in two calls: the first, with no buffer, learns its type and size, and the
    // second fills a buffer of that size, with the returned size trimming the data. A missing key
    // and a missing value are both reported as not set.
    LONG result = RegOpenKeyExW(predefined, subKey.c_str(), 0, KEY_READ, &opened);
    if (result == ERROR_SUCCESS) {
        result = RegQueryValueExW(opened, name.c_str(), nullptr, &typed.type, nullptr, &size);
        if (result == ERROR_SUCCESS) {
            typed.data.resize(size);
            result = RegQueryValueExW(opened, name.c_str(), nullptr, &typed.type, typed.data.data(),
                                      &size);
            typed.data.resize(size);
        }
        RegCloseKey(opened);
    }
    if (result != ERROR_SUCCESS) {
        err << "devroot: " << key << "\\" << value << " is not set\n";
        return 1;
    }
    // An explicit dword or float wins, otherwise the value's name decides; it matters only for a
    // 4-byte REG_DWORD.
    typed.isFloat = asFloat.value_or(StoredAsFloat(value));
    out << FormatValue(typed) << "\n";
    return 0;
}

int Settle(const std::filesystem::path& root, std::ostream& out) {
    // The exit is 0 whether or not ROOT exists afterwards; the error_code keeps an unreadable path
    // from throwing.
    platform::SettleReplacedRoot(root);
    std::error_code error;
    const bool there = std::filesystem::is_directory(root, error);
    out << "devroot: " << root.string() << (there ? " is there\n" : " is not there\n");
    return 0;
}

int CloseProgram(const std::filesystem::path& root, std::ostream& out, std::ostream& err) {
    if (!UseRoot(root, err)) {
        return 1;
    }
    // The class the navigation program's main window is found by.
    const HWND program = FindWindowW(u"WCE_TravonaWCls", nullptr);
    // PostMessageW only queues the close, so success means the request was delivered, not that the
    // program has exited.
    if (!program || !PostMessageW(program, WM_CLOSE, 0, 0)) {
        err << "devroot: no navigation program runs on " << root.string() << "\n";
        return 1;
    }
    out << "devroot: asked the navigation program on " << root.string() << " to close\n";
    return 0;
}

}  // namespace devroot
