// The package installer on a device root of the test's own, with a package folder of
// stand-in programs and the build's own setup.dll and oxloserv.dll.
#include "tools/cabinstall/cabinstall.h"

#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "platform/cards/cards.h"
#include "platform/kernel/kernel.h"
#include "platform/rapi/rapi.h"
#include "platform/shell/shell.h"
#include "tests/support/cradle_child.h"
#include "tests/support/temp_root.h"
#include "tests/support/tool_run.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ProgramsFolder;

// Reads the whole file as bytes; a file that cannot be opened yields an empty string.
std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every file under a folder with its bytes: the stand-in's attribute and registry
// files included, so attributes and registry values count too.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
    // Keys are paths relative to the root, so two snapshots of the same root compare name by name;
    // folders map to a fixed marker, so an added or removed empty folder also counts as a
    // difference.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        files[fs::relative(entry.path(), root).string()] =
            entry.is_regular_file() ? Slurp(entry.path()) : "<folder>";
    return files;
}

// The names whose bytes differ between two snapshots (libraries are too long to show).
std::vector<std::string> Changed(const std::map<std::string, std::string>& before,
                                 const std::map<std::string, std::string>& after) {
    // Lists every name added or altered in `after` in map order, then each name found only in
    // `before` with " (gone)" appended; an empty result means the snapshots match.
    std::vector<std::string> changed;
    for (const auto& [name, bytes] : after)
        if (!before.count(name) || before.at(name) != bytes)
            changed.push_back(name);
    for (const auto& [name, bytes] : before)
        if (!after.count(name))
            changed.push_back(name + " (gone)");
    return changed;
}

// A library's bytes, to be damaged where the loader or a hook trusts them.
struct LibraryBytes {
    // At and Put copy through memcpy, so any offset works whatever its alignment; Put changes only
    // these bytes in memory until the test writes them over the package's setup.dll.
    std::string bytes;

    template <class T>
    T At(size_t offset) const {
        T value{};
        std::memcpy(&value, bytes.data() + offset, sizeof value);
        return value;
    }
    template <class T>
    void Put(size_t offset, T value) {
        std::memcpy(bytes.data() + offset, &value, sizeof value);
    }
    // The first section of the type.
    Elf64_Shdr Section(uint32_t type) const {
        // Walks e_shnum Elf64_Shdr entries from e_shoff and returns the first whose sh_type
        // matches; with none it records a test failure and returns a zeroed header, so offsets
        // taken from it are 0.
        const auto header = At<Elf64_Ehdr>(0);
        for (unsigned i = 0; i < header.e_shnum; ++i) {
            const auto section = At<Elf64_Shdr>(header.e_shoff + i * sizeof(Elf64_Shdr));
            if (section.sh_type == type)
                return section;
        }
        ADD_FAILURE() << "no section of type " << type;
        return {};
    }
    // Where the code of an exported function lies in the file.
    size_t CodeOf(const char* name) const {
        // The dynamic symbol table's sh_link is the index of its string table's section header,
        // and each st_name counts from that section's offset.
        const Elf64_Shdr symbols = Section(SHT_DYNSYM);
        const Elf64_Shdr names =
            At<Elf64_Shdr>(At<Elf64_Ehdr>(0).e_shoff + symbols.sh_link * sizeof(Elf64_Shdr));
        const auto header = At<Elf64_Ehdr>(0);
        // A matching symbol's st_value is a virtual address, so the executable section holding it
        // converts it to a file offset: st_value 0x1130 in a section with sh_addr 0x1000 and
        // sh_offset 0x1000 gives 0x1130.
        for (size_t at = symbols.sh_offset; at < symbols.sh_offset + symbols.sh_size;
             at += sizeof(Elf64_Sym)) {
            const auto symbol = At<Elf64_Sym>(at);
            if (std::strcmp(bytes.c_str() + names.sh_offset + symbol.st_name, name) != 0)
                continue;
            // The section that holds it.
            for (unsigned i = 0; i < header.e_shnum; ++i) {
                const auto section = At<Elf64_Shdr>(header.e_shoff + i * sizeof(Elf64_Shdr));
                if ((section.sh_flags & SHF_EXECINSTR) && symbol.st_value >= section.sh_addr &&
                    symbol.st_value < section.sh_addr + section.sh_size)
                    return symbol.st_value - section.sh_addr + section.sh_offset;
            }
        }
        // When no exported function has that name, a failure is recorded and offset 0 is returned.
        ADD_FAILURE() << "no code of " << name;
        return 0;
    }
};

// Each test gets a device root from RootsTest and a package folder beside it, holding text files
// named after the programs plus the build's real setup.dll and oxloserv.dll, the two files the
// installer has to load and grant.
class CabinstallTest : public testing_support::RootsTest {
  protected:
    void SetUp() override {
        // The device side is chosen first so that the platform's file, registry and shell calls in
        // the tests act on the device root.
        platform::SetCurrentSide(platform::Side::Device);
        package_ = roots_.base() / "package";
        fs::create_directories(package_);
        // Each program file's bytes name it, so an installed copy can be matched to its source by
        // content alone.
        for (const char* name : {"pathlumeVGA.exe", "pathlumeQVGA.exe", "pathlumePhone.exe",
                                 "launcher.exe", "portscout.exe", "theme.ini"})
            std::ofstream(package_ / name) << "the package's " << name;
        // The two libraries must be real builds: the installer maps setup.dll to run its hooks,
        // and a cut copy is refused with "cannot be loaded".
        for (const char* name : {"setup.dll", "oxloserv.dll"})
            fs::copy_file(ProgramsFolder() / name, package_ / name);
        // All later file checks on the host go through root_, the same folder the installer
        // writes.
        root_ = roots_.device();
    }

    // Runs the installer in this process, joining its standard output and error into one string
    // when asked; the tests expect status 0 on success and 1 when it refuses or fails.
    int Install(std::string* said = nullptr) {
        std::ostringstream out, err;
        const int status = cabinstall::Install(root_, package_, out, err);
        if (said)
            *said = out.str() + err.str();
        return status;
    }
    // Same as Install but for removal, which reads the installer's record from the device root and
    // runs the set-up's removal hooks.
    int Remove(std::string* said = nullptr) {
        std::ostringstream out, err;
        const int status = cabinstall::Remove(root_, package_, out, err);
        if (said)
            *said = out.str() + err.str();
        return status;
    }
    // INVALID_FILE_ATTRIBUTES here means the device path does not exist.
    static DWORD Attributes(const char16_t* path) { return GetFileAttributesW(path); }
    // Looks for the shortcut's value under the shell's Start Items key; a key that cannot be
    // opened counts as no item.
    static bool HasStartItem() {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Shell\\Start Items", 0,
                          KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        const bool has = RegQueryValueExW(key, u"Wayscribe.lnk", nullptr, nullptr, nullptr,
                                          nullptr) == ERROR_SUCCESS;
        RegCloseKey(key);
        return has;
    }

    fs::path package_;
    fs::path root_;
};

TEST_F(CabinstallTest, AFreshInstallAndAnotherPutThePackageInPlace) {
    // Round 0 installs onto an empty root and round 1 installs again over it; the first run must
    // report "installed 8 files" and the second must mention the earlier installation.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        std::string said;
        ASSERT_EQ(Install(&said), 0) << said;
        EXPECT_NE(said.find(round ? "over the earlier installation" : "installed 8 files"),
                  std::string::npos)
            << said;
        // Every listed package file must sit at its device path with exactly the package's bytes.
        for (const cabinstall::PackageFile& file : cabinstall::PackageFiles()) {
            std::filesystem::path host;
            ASSERT_TRUE(platform::HostPathFor(file.devicePath.c_str(), &host));
            EXPECT_EQ(Slurp(host), Slurp(package_ / file.source)) << file.source;
        }
        // The service library is protected and opened to the remote API.
        EXPECT_EQ(Attributes(u"\\Windows\\oxloserv.dll") & 7u, 7u);
        HKEY key = nullptr;
        // The grant key for the library's device path must exist under the RAPI metabase.
        EXPECT_EQ(
            RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Security\\Metabase\\RAPI\\Windows\\oxloserv.dll\\*",
                          0, KEY_READ, &key),
            ERROR_SUCCESS);
        RegCloseKey(key);
        WCHAR target[MAX_PATH];
        // The target is compared with its surrounding quotes included.
        ASSERT_TRUE(SHGetShortcutTarget(u"\\Windows\\Start Menu\\Wayscribe.lnk", target, MAX_PATH));
        EXPECT_EQ(std::u16string(target), u"\"\\Program Files\\Zanter\\Wayscribe\\launcher.exe\"");
        EXPECT_TRUE(HasStartItem());
        // Passes when a name has no ".cab" at all, or its first ".cab" is where ".cabinstall"
        // starts: for "a.cab", find gives 1 and rfind gives npos, so it fails.
        for (const auto& [name, bytes] : Snapshot(root_))
            EXPECT_EQ(name.find(".cab"), name.rfind(".cabinstall")) << name;
    }
}

// Removal must delete every installed file, the shortcut, the start item and the record, but keep
// a file the user wrote beside the programs and the maps on a storage card.
TEST_F(CabinstallTest, RemoveDeletesWhatWasInstalledAndKeepsMapsAndUserFiles) {
    ASSERT_EQ(Install(), 0);
    ASSERT_TRUE(platform::MakeStorageCard(u"Storage Card"));
    std::ofstream(root_ / "Program Files/Zanter/Wayscribe/favorites.dat") << "FI03";
    // The card's maps lie outside every path the package installs, so removal has no reason to
    // touch them.
    fs::create_directories(root_ / "Storage Card/Zanter Wayscribe/Maps");
    std::ofstream(root_ / "Storage Card/Zanter Wayscribe/Maps/names.bin") << "names";
    std::string said;
    ASSERT_EQ(Remove(&said), 0) << said;
    for (const cabinstall::PackageFile& file : cabinstall::PackageFiles())
        EXPECT_EQ(Attributes(file.devicePath.c_str()), INVALID_FILE_ATTRIBUTES) << file.source;
    EXPECT_EQ(Attributes(u"\\Windows\\Start Menu\\Wayscribe.lnk"), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(HasStartItem());
    // With the record gone, the second removal below has nothing to read and returns 1.
    EXPECT_EQ(Attributes(cabinstall::kRecordPath), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(Slurp(root_ / "Program Files/Zanter/Wayscribe/favorites.dat"), "FI03");
    EXPECT_EQ(Slurp(root_ / "Storage Card/Zanter Wayscribe/Maps/names.bin"), "names");
    // Nothing is left to remove.
    EXPECT_EQ(Remove(), 1);
}

// Removal undoes the installation: with nothing of the user's on the device, the
// registry's keys and the folders the installation made go too.
TEST_F(CabinstallTest, RemoveLeavesNoGrantKeyOrFolderBehind) {
    // The Windows folder exists before installing; afterwards its Start Menu folder must still be
    // there, while both Program Files folders the installation created are removed.
    fs::create_directories(root_ / "Windows");
    ASSERT_EQ(Install(), 0);
    std::string said;
    ASSERT_EQ(Remove(&said), 0) << said;
    // Each level of the grant key down from Security\Metabase\RAPI, and the Start Items key, must
    // be missing entirely, so ERROR_FILE_NOT_FOUND is expected rather than an empty key.
    for (const char16_t* key : {u"Security\\Metabase\\RAPI\\Windows\\oxloserv.dll\\*",
                                u"Security\\Metabase\\RAPI\\Windows\\oxloserv.dll",
                                u"Security\\Metabase\\RAPI", kStartItemsKey}) {
        HKEY opened = nullptr;
        EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &opened),
                  ERROR_FILE_NOT_FOUND)
            << platform::WideToUtf8(key);
        if (opened)
            RegCloseKey(opened);
    }
    for (const char* folder : {"Program Files/Zanter/Wayscribe", "Program Files/Zanter"})
        EXPECT_FALSE(fs::exists(root_ / folder)) << folder;
    EXPECT_TRUE(fs::is_directory(root_ / "Windows/Start Menu"));
}

// Each failure case is undone before the next, and the root must match its earlier snapshot byte
// for byte, both over an empty root and over an installation.
TEST_F(CabinstallTest, AFailedInstallChangesNothing) {
    // Over nothing, and over an earlier installation.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        if (round == 1) {
            ASSERT_EQ(Install(), 0);
        }
        const std::map<std::string, std::string> before = Snapshot(root_);
        // A package that lacks a program.
        fs::rename(package_ / "portscout.exe", package_ / "portscout.off");
        EXPECT_EQ(Install(), 1);
        fs::rename(package_ / "portscout.off", package_ / "portscout.exe");
        EXPECT_EQ(Snapshot(root_), before);
        // A package without its set-up.
        fs::rename(package_ / "setup.dll", package_ / "setup.off");
        EXPECT_EQ(Install(), 1);
        fs::rename(package_ / "setup.off", package_ / "setup.dll");
        EXPECT_EQ(Snapshot(root_), before);
        // A set-up cut short in the copy is refused before it is mapped.
        fs::copy_file(package_ / "setup.dll", package_ / "setup.whole");
        fs::resize_file(package_ / "setup.dll", 4000);
        std::string cut;
        EXPECT_EQ(Install(&cut), 1);
        EXPECT_NE(cut.find("cannot be loaded"), std::string::npos) << cut;
        EXPECT_EQ(Snapshot(root_), before);
        // Over an installation, removal also needs the set-up's hooks, so it must refuse the cut
        // library the same way and remove nothing.
        if (round == 1) {
            EXPECT_EQ(Remove(&cut), 1);
            EXPECT_NE(cut.find("cannot be loaded"), std::string::npos) << cut;
            EXPECT_EQ(Snapshot(root_), before);
        }
        fs::rename(package_ / "setup.whole", package_ / "setup.dll");
        // A disk that fills while the new files are written.
        platform::FailWritesAfter(40);
        std::string said;
        EXPECT_EQ(Install(&said), 1);
        platform::ClearWriteFailure();
        EXPECT_NE(said.find("cannot write"), std::string::npos) << said;
        EXPECT_EQ(Snapshot(root_), before);
    }
}

// A damaged set-up library never takes the installer down: one the loader cannot map
// safely (it crashed the installer, or failed an assertion inside the loader) is
// refused, and one whose hook crashes is stopped there; either way the device stays
// as it was, and the package, mended, installs.
TEST_F(CabinstallTest, ADamagedSetUpIsRefusedAndChangesNothing) {
    // good is the undamaged library; each case damages a fresh copy of it, so damages never add
    // up.
    const std::string good = Slurp(package_ / "setup.dll");
    const LibraryBytes whole{good};
    // In an Elf64_Rela, r_offset fills bytes 0 to 7 and r_info bytes 8 to 15, so relocation + 4 is
    // the high half of the first relocation's target and relocation + 8 the low half of r_info,
    // which holds its type.
    const size_t relocation = whole.Section(SHT_RELA).sh_offset;
    const Elf64_Shdr symbols = whole.Section(SHT_DYNSYM);
    // In an Elf64_Verneed, vn_file sits at byte 4 and is the string-table offset of the needed
    // library's name; adding 1 makes it point at a different string.
    const size_t versionNeed = whole.Section(SHT_GNU_verneed).sh_offset;
    // The first symbol the loader must look up.
    size_t lookedUp = 0;
    // Starts one entry in to skip the null symbol at index 0, and takes the first undefined, named
    // symbol, which the loader has to resolve while loading.
    for (size_t at = symbols.sh_offset + sizeof(Elf64_Sym);
         at < symbols.sh_offset + symbols.sh_size; at += sizeof(Elf64_Sym))
        if (whole.At<Elf64_Sym>(at).st_shndx == SHN_UNDEF && whole.At<Elf64_Sym>(at).st_name) {
            lookedUp = at;
            break;
        }
    ASSERT_NE(lookedUp, 0u);
    // Two bytes written over a hook's first instruction so that calling the hook crashes.
    const uint8_t invalidInstruction[] = {0x0f, 0x0b};
    // A null installSays means install is not tried for that damage; a null removeSays means
    // removal is not tried.
    struct Case {
        const char* damage;
        std::function<void(LibraryBytes&)> apply;
        const char* installSays;
        const char* removeSays;  // null: the removal is not affected
    };
    const Case cases[] = {
        {"a relocation aimed far outside the library",
         [&](LibraryBytes& library) { library.Put<uint32_t>(relocation + 4, 0x80808080u); },
         "cannot be loaded", "cannot be loaded"},
        {"a symbol name far outside the string table",
         [&](LibraryBytes& library) {
             // st_name is the first four bytes of an Elf64_Sym; setting its top four bits moves
             // the name offset far past the string table.
             library.Put<uint32_t>(lookedUp, library.At<uint32_t>(lookedUp) | 0xf0000000u);
         },
         "cannot be loaded", "cannot be loaded"},
        {"a version need naming no library the set-up needs",
         [&](LibraryBytes& library) {
             library.Put<uint32_t>(versionNeed + 4, library.At<uint32_t>(versionNeed + 4) + 1);
         },
         "cannot be loaded", "cannot be loaded"},
        {"a relocation of a type the loader does not know",
         [&](LibraryBytes& library) { library.Put<uint32_t>(relocation + 8, 0x8e); },
         "cannot be loaded", "cannot be loaded"},
        {"Install_Init crashing",
         [&](LibraryBytes& library) {
             // CodeOf gives the hook's file offset, and replacing 2 bytes with 2 keeps the
             // library's length and every other offset unchanged.
             library.bytes.replace(library.CodeOf("Install_Init"), 2,
                                   reinterpret_cast<const char*>(invalidInstruction), 2);
         },
         "failed in Install_Init", nullptr},
        {"Install_Exit crashing",
         [&](LibraryBytes& library) {
             library.bytes.replace(library.CodeOf("Install_Exit"), 2,
                                   reinterpret_cast<const char*>(invalidInstruction), 2);
         },
         "failed in Install_Exit", nullptr},
        {"Uninstall_Init crashing",
         [&](LibraryBytes& library) {
             library.bytes.replace(library.CodeOf("Uninstall_Init"), 2,
                                   reinterpret_cast<const char*>(invalidInstruction), 2);
         },
         nullptr, "failed in Uninstall_Init"},
    };
    // Over nothing, and over an earlier installation.
    for (int round = 0; round < 2; ++round) {
        // Round 1 installs with the good library first, so the damaged libraries are tried over an
        // installation and the removal cases can run.
        if (round == 1) {
            ASSERT_EQ(Install(), 0);
        }
        for (const Case& test : cases) {
            SCOPED_TRACE(std::string(test.damage) + (round ? " over an installation" : ""));
            LibraryBytes damaged{good};
            test.apply(damaged);
            // Truncates and rewrites the package's setup.dll, so nothing of a longer earlier
            // library remains.
            std::ofstream(package_ / "setup.dll", std::ios::binary | std::ios::trunc)
                << damaged.bytes;
            // Taken after the damaged library is written, so only changes to the device root are
            // compared.
            const std::map<std::string, std::string> before = Snapshot(root_);
            std::string said;
            if (test.installSays) {
                EXPECT_EQ(Install(&said), 1) << said;
                EXPECT_NE(said.find(test.installSays), std::string::npos) << said;
                // Changed lists only the differing names, so a failure does not print whole
                // libraries.
                EXPECT_EQ(Changed(before, Snapshot(root_)), std::vector<std::string>{});
            }
            // Removal is tried only in round 1, since in round 0 there is no installation to
            // remove.
            if (test.removeSays && round == 1) {
                EXPECT_EQ(Remove(&said), 1) << said;
                EXPECT_NE(said.find(test.removeSays), std::string::npos) << said;
                EXPECT_EQ(Changed(before, Snapshot(root_)), std::vector<std::string>{});
            }
        }
    }
    // A removal whose end hook crashes has removed the files, and says what may be left.
    LibraryBytes damaged{good};
    damaged.bytes.replace(damaged.CodeOf("Uninstall_Exit"), 2,
                          reinterpret_cast<const char*>(invalidInstruction), 2);
    std::ofstream(package_ / "setup.dll", std::ios::binary | std::ios::trunc) << damaged.bytes;
    std::string said;
    EXPECT_EQ(Remove(&said), 1) << said;
    EXPECT_NE(said.find("failed in Uninstall_Exit"), std::string::npos) << said;
    EXPECT_NE(said.find("the files are removed"), std::string::npos) << said;
    EXPECT_FALSE(fs::exists(root_ / "Windows/Wayscribe.cabinstall"));
    EXPECT_FALSE(fs::exists(root_ / "Program Files/Zanter/Wayscribe/launcher.exe"));

    // With the good library back, a fresh install must succeed, showing that the damaged runs left
    // nothing in its way.
    std::ofstream(package_ / "setup.dll", std::ios::binary | std::ios::trunc) << good;
    EXPECT_EQ(Install(&said), 0) << said;
}

// Bytes changed anywhere: the installer installs or refuses, and never dies with the
// set-up.
TEST_F(CabinstallTest, ASetUpChangedAtRandomNeverTakesTheInstallerDown) {
    const std::string good = Slurp(package_ / "setup.dll");
    ASSERT_EQ(Install(), 0);
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        // Each seed gives the same damage on every run: odd seeds change 4 bytes, even seeds 10.
        std::mt19937 random(seed);
        std::string damaged = good;
        const int changes = seed % 2 ? 4 : 10;
        for (int i = 0; i < changes; ++i)
            damaged[random() % damaged.size()] ^= static_cast<char>(1 + random() % 255);
        std::ofstream(package_ / "setup.dll", std::ios::binary | std::ios::trunc) << damaged;
        const std::map<std::string, std::string> before = Snapshot(root_);
        std::string said;
        const int status = Install(&said);
        // A damage that misses everything the loader and hooks read may still install; the next
        // seed takes its own snapshot, so that is allowed.
        if (status == 0)
            continue;
        EXPECT_EQ(status, 1) << said;
        EXPECT_TRUE(said.find("cannot be loaded") != std::string::npos ||
                    said.find("failed in") != std::string::npos)
            << said;
        EXPECT_EQ(Changed(before, Snapshot(root_)), std::vector<std::string>{});
    }
}

// The installer believes only an answer to the call it made, and ends the hook
// process whatever it said: stand-ins for a "cabhooks" gone wrong, given Install_Init.
TEST_F(CabinstallTest, TheHookProcessIsBelievedOnlyWhenItAnswersTheCallAndAlwaysEnds) {
    // Each case writes a shell script as the hook program; it records its own pid first so the
    // test can check afterwards that the process was ended and reaped.
    const fs::path program = roots_.base() / "hooks.sh";
    const fs::path pidFile = roots_.base() / "hooks.pid";
    const struct {
        const char* script;
        const char* failure;
    } cases[] = {
        {R"(echo loaded >&3; read l <&3; echo 4294967296 >&3; exec sleep 30)",
         "an answer that is no number"},
        {R"(echo loaded >&3; read l <&3; echo 0x0 >&3; exec sleep 30)",
         "an answer that is no number"},
        // The answer comes in one write with "loaded", ahead of the call.
        {R"(printf 'loaded\n0\n' >&3; read l <&3; exec sleep 30)", "an answer nobody asked for"},
        {R"(echo loaded >&3; read l <&3; head -c 400 /dev/zero | tr '\0' 7 >&3; exec sleep 30)",
         "an answer too long"},
        {R"(echo loaded >&3; read l <&3; exit 5)", "its process ended with status 5"},
        {R"(echo loaded >&3; exec 3>&-; exec sleep 30)", "its process ended"},
    };
    // Counts this process's open descriptors through /proc/self/fd; an unchanged count after each
    // case shows the descriptors used to talk to the hook process were all closed.
    auto descriptors = [] {
        return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
    };
    const auto openBefore = descriptors();
    for (const auto& test : cases) {
        SCOPED_TRACE(test.script);
        std::ofstream(program) << "#!/bin/sh\necho $$ > '" << pidFile.string() << "'\n"
                               << test.script << "\n";
        fs::permissions(program, fs::perms::owner_all);
        {
            // Scoped so that the destructor has run before the process and descriptor checks
            // below.
            cabinstall::HookProcess hooks(package_ / "setup.dll", root_, program);
            ASSERT_TRUE(hooks.Loaded()) << hooks.Failure();
            // After the bad answer, InstallInit gives no value, Failure names the reason, Loaded
            // turns false, and a later InstallExit also gives no value.
            EXPECT_EQ(hooks.InstallInit(false), std::nullopt);
            EXPECT_EQ(hooks.Failure(), test.failure);
            EXPECT_FALSE(hooks.Loaded());
            EXPECT_EQ(hooks.InstallExit(), std::nullopt);
        }
        // Killed and reaped: not even a zombie is left to signal.
        const pid_t pid = std::stoi(Slurp(pidFile));
        // Signal 0 only tests whether the pid exists; -1 shows no process is left, not even an
        // unreaped zombie.
        EXPECT_EQ(kill(pid, 0), -1);
        EXPECT_EQ(descriptors(), openBefore);
    }
}

// The processor time a process has used, in clock ticks; 0 once it is gone.
long ProcessorTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.empty())
        return 0;
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14)
            ticks += std::stol(field);
    return ticks;
}

// An installer killed while a hook spins takes the hook's process with it.
TEST_F(CabinstallTest, TheHookProcessDiesWithTheInstaller) {
    LibraryBytes spinning{Slurp(package_ / "setup.dll")};
    // Install_Init now loops forever, using processor time until its process is killed.
    spinning.bytes.replace(spinning.CodeOf("Install_Init"), 2, "\xeb\xfe", 2);  // jmp to itself
    std::ofstream(package_ / "setup.dll", std::ios::binary | std::ios::trunc) << spinning.bytes;
    // The built tool runs as its own process so it can be killed with SIGKILL; its standard error
    // goes to /dev/null.
    std::string tool = (ProgramsFolder() / "cabinstall").string(), verb = "install",
                root = root_.string(), from = "--from", package = package_.string();
    char* argv[] = {tool.data(), verb.data(), root.data(), from.data(), package.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t installer = -1;
    ASSERT_EQ(posix_spawn(&installer, tool.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // Its child, once it has spun inside the hook for longer than loading takes.
    const long spun = sysconf(_SC_CLK_TCK) * 3 / 2;
    pid_t hooks = -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polls every 50 ms for up to 20 s, taking the first pid in the installer's children file as
    // the hook process and waiting until it has used enough processor time.
    while (std::chrono::steady_clock::now() < end && (hooks < 0 || ProcessorTicks(hooks) < spun)) {
        std::ifstream children("/proc/" + std::to_string(installer) + "/task/" +
                               std::to_string(installer) + "/children");
        if (hooks < 0)
            children >> hooks;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // When no child was found, hooks stays -1, /proc/-1/stat cannot be read and ProcessorTicks
    // gives 0, so this branch also covers a missing hook process.
    if (ProcessorTicks(hooks) < spun) {
        kill(installer, SIGKILL);
        waitpid(installer, nullptr, 0);
        FAIL() << "no hook spinning";
    }
    // Orphaned, the hook process comes to this one, which reaps it.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    kill(installer, SIGKILL);
    waitpid(installer, nullptr, 0);
    const auto killed = std::chrono::steady_clock::now();
    bool ended = false;
    // The hook process must end within 2 s of the installer's death and be reaped here; if not, it
    // is killed so it does not outlive the test.
    while (!(ended = waitpid(hooks, nullptr, WNOHANG) == hooks) &&
           std::chrono::steady_clock::now() < killed + std::chrono::seconds(2))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(ended) << "the hook process spins on";
    if (!ended) {
        kill(hooks, SIGKILL);
        waitpid(hooks, nullptr, 0);
    }
    // Turned off again so that orphans of later tests are not collected by this process.
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// Each damaged record must make removal refuse, say "nothing was removed", and leave the root
// unchanged.
TEST_F(CabinstallTest, ADamagedRecordRemovesNothing) {
    ASSERT_EQ(Install(), 0);
    std::filesystem::path record;
    ASSERT_TRUE(platform::HostPathFor(cabinstall::kRecordPath, &record));
    const std::string good = Slurp(record);
    // The damages: an empty record, its first half, a file line after the end, a path under My
    // Documents, a path climbing out with "..", and garbage ahead of a valid record.
    for (const std::string& damaged :
         {std::string(), good.substr(0, good.size() / 2), good + "file \\Windows\\x\n",
          std::string("cabinstall record 1\nfile \\My Documents\\x\nend 1\n"),
          std::string("cabinstall record 1\nfile \\Windows\\..\\x\nend 1\n"), "garbage\n" + good}) {
        std::ofstream(record, std::ios::binary) << damaged;
        const std::map<std::string, std::string> before = Snapshot(root_);
        std::string said;
        EXPECT_EQ(Remove(&said), 1) << damaged;
        EXPECT_NE(said.find("nothing was removed"), std::string::npos);
        EXPECT_EQ(Snapshot(root_), before);
    }
}

// A path holding a space must come back unchanged through FormatRecord and then ParseRecord.
TEST_F(CabinstallTest, TheRecordReadsBack) {
    cabinstall::Record record;
    record.files = {u"\\Windows\\oxloserv.dll", u"\\Program Files\\Zanter\\Wayscribe\\a b.exe"};
    const std::optional<cabinstall::Record> back =
        cabinstall::ParseRecord(cabinstall::FormatRecord(record));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->files, record.files);
}

// Status 2 answers bad usage: no arguments, an unknown verb, or install without a root; a root
// that does not exist gives 1, and a full install prints a "seconds=" line.
TEST_F(CabinstallTest, TheToolTakesItsArguments) {
    const std::string tool = "'" + (ProgramsFolder() / "cabinstall").string() + "'";
    EXPECT_EQ(testing_support::RunTool(tool, "", roots_.base()).status, 2);
    EXPECT_EQ(testing_support::RunTool(tool, "uninstall x", roots_.base()).status, 2);
    EXPECT_EQ(testing_support::RunTool(tool, "install", roots_.base()).status, 2);
    EXPECT_EQ(testing_support::RunTool(tool, "install '" + (roots_.base() / "none").string() + "'",
                                       roots_.base())
                  .status,
              1);
    const testing_support::ToolRun run = testing_support::RunTool(
        tool, "install '" + root_.string() + "' --from '" + package_.string() + "'", roots_.base());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("seconds="), std::string::npos);
}

// The device's remote API service invokes the service library only once the package
// has opened it: a restricted cradle refuses it before the installation.
TEST_F(CabinstallTest, ARestrictedCradleAnswersTheServiceLibraryOnlyOnceInstalled) {
    // A restricted cradle serves this device root over a socket in the test's base folder;
    // UseForDesktop makes the desktop remote API calls below reach it.
    testing_support::CradleChild cradle(root_, {"--restricted"}, roots_.base() / "cradle.dock");
    ASSERT_TRUE(cradle.Ready()) << cradle.Errors();
    cradle.UseForDesktop();
    // The library is copied in by hand, without any grant from the package, so the restricted
    // cradle must refuse the call.
    fs::create_directories(root_ / "Windows");
    fs::copy_file(ProgramsFolder() / "oxloserv.dll", root_ / "Windows" / "oxloserv.dll");
    HMODULE rapi = LoadLibraryW(u"rapi.dll");
    ASSERT_NE(rapi, nullptr);
    auto initEx = reinterpret_cast<PFN_CeRapiInitEx>(GetProcAddress(rapi, "CeRapiInitEx"));
    auto invoke = reinterpret_cast<PFN_CeRapiInvoke>(GetProcAddress(rapi, "CeRapiInvoke"));
    auto uninit = reinterpret_cast<PFN_CeRapiUninit>(GetProcAddress(rapi, "CeRapiUninit"));
    RAPIINIT init{sizeof init, nullptr, 0};
    // Init is asynchronous: the call returns at once, and the connection is up only when
    // heRapiInit is signalled, within 5 s here.
    ASSERT_EQ(initEx(&init), S_OK);
    ASSERT_EQ(WaitForSingleObject(init.heRapiInit, 5000), WAIT_OBJECT_0);
    // Sends the UTF-16 command with its terminator (sizeof counts it) and returns only the
    // HRESULT; the output buffer is freed either way.
    auto cardCount = [&] {
        const char16_t command[] = u"GetNumStorageCard";
        DWORD size = 0;
        BYTE* output = nullptr;
        const HRESULT result = invoke(u"oxloserv", u"FnGetFreeSpaceSize", sizeof command,
                                      reinterpret_cast<BYTE*>(const_cast<char16_t*>(command)),
                                      &size, &output, nullptr, 0);
        LocalFree(output);
        return result;
    };
    EXPECT_EQ(cardCount(), E_ACCESSDENIED);
    // Removed so that the install starts with no library at that path.
    fs::remove(root_ / "Windows" / "oxloserv.dll");
    ASSERT_EQ(Install(), 0);
    EXPECT_EQ(cardCount(), S_OK);
    // Removed, the grant goes with the library: a later file of that name is refused.
    ASSERT_EQ(Remove(), 0);
    fs::copy_file(ProgramsFolder() / "oxloserv.dll", root_ / "Windows" / "oxloserv.dll");
    EXPECT_EQ(cardCount(), E_ACCESSDENIED);
    uninit();
    FreeLibrary(rapi);
    unsetenv("MAPFERRY_CRADLE");
    // The cradle reports each refusal in its error output.
    EXPECT_NE(cradle.Errors().find("does not open oxloserv.dll"), std::string::npos);
}

}  // namespace
