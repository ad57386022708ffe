/*
 * Backs the Windows module calls with dlopen. LoadLibraryW turns a wide name into a host file,
 * rejects a file whose ELF headers reach past its end, opens it, and counts loads per dlopen
 * handle; that handle is itself the module handle returned. GetProcAddress accepts only a handle
 * with loads left and looks names up with dlsym. FreeLibrary takes one load off and closes once
 * per call.
 */
#include "platform/kernel/modules.h"

#include <dlfcn.h>
#include <elf.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/kernel/file_system.h"
#include "platform/kernel/paths.h"
#include "platform/kernel/roots.h"
#include "platform/kernel/text.h"

namespace {

namespace stdfs = std::filesystem;

// dlopen returns the same handle when an already loaded file is opened again. The count therefore
// rises with each LoadLibraryW of that file, and the entry stays until every one of those loads
// has been freed.
struct LoadedModules {
    std::mutex lock;
    std::map<void*, int> loads;  // dlopen handle -> loads not yet freed
};

LoadedModules& Loaded() {
    static LoadedModules* loaded = new LoadedModules;  // libraries may be freed late
    return *loaded;
}

// The entry of `folder` whose name equals `name` without regard to case.
bool FindInFolder(const stdfs::path& folder, const std::u16string& name, stdfs::path* found) {
    // The exact spelling is tried first, which spares a scan of the folder. Otherwise the first
    // regular file whose name matches under case folding is taken, and a folder that cannot be
    // read finds nothing.
    std::error_code ec;
    const stdfs::path exact = folder / platform::WideToUtf8(name);
    if (stdfs::is_regular_file(exact, ec)) {
        *found = exact;
        return true;
    }
    for (const stdfs::directory_entry& entry : stdfs::directory_iterator(folder, ec)) {
        if (platform::fs::EqualsFolded(platform::Utf8ToWide(entry.path().filename().string()),
                                       name) &&
            entry.is_regular_file(ec)) {
            *found = entry.path();
            return true;
        }
    }
    return false;
}

bool FindLibrary(std::u16string name, stdfs::path* found) {
    // Only the last path part is checked for a dot: "tools.d\\zip" becomes "tools.d\\zip.dll",
    // while "zip.v2" is kept as it is.
    const size_t separator = name.find_last_of(u"\\/");
    const size_t leaf = separator == std::u16string::npos ? 0 : separator + 1;
    if (name.find(u'.', leaf) == std::u16string::npos)
        name += u".dll";
    // A name with a separator or a drive colon is a path and is translated as given. A bare name
    // is sought in the executable's own folder, then in the system folder of the current side.
    if (name.find_first_of(u"\\/:") != std::u16string::npos) {
        std::error_code ec;
        return platform::HostPathFor(name.c_str(), found) && stdfs::is_regular_file(*found, ec);
    }
    std::error_code ec;
    const stdfs::path exe = stdfs::read_symlink("/proc/self/exe", ec);
    if (!ec && FindInFolder(exe.parent_path(), name, found))
        return true;
    const std::u16string system = platform::CurrentSide() == platform::Side::Device
                                      ? u"\\Windows\\" + name
                                      : u"C:\\Windows\\System32\\" + name;
    return platform::HostPathFor(system.c_str(), found) && stdfs::is_regular_file(*found, ec);
}

// Whether the file's headers fit in the file: the loader maps what the program and
// section headers name and touches it, and a part past the end of a file cut short
// kills the process instead of failing the load.
bool HeadersFitTheFile(const stdfs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::error_code ec;
    const uintmax_t size = stdfs::file_size(path, ec);
    Elf64_Ehdr header{};
    if (ec || !in.read(reinterpret_cast<char*>(&header), sizeof header) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        return false;
    // The offset is checked first so that size - offset cannot wrap: with size 100, offset 90 and
    // length 20, the test 20 <= 10 fails.
    const auto fits = [size](uint64_t offset, uint64_t length) {
        return offset <= size && length <= size - offset;
    };
    // The count is widened to 64 bits before the multiply. The entry size must be the 64-bit one,
    // since the loop below reads entries of exactly that size.
    if (header.e_phentsize != sizeof(Elf64_Phdr) ||
        !fits(header.e_phoff, uint64_t{header.e_phnum} * sizeof(Elf64_Phdr)))
        return false;
    if (header.e_shnum != 0 &&
        (header.e_shentsize != sizeof(Elf64_Shdr) ||
         !fits(header.e_shoff, uint64_t{header.e_shnum} * sizeof(Elf64_Shdr))))
        return false;
    in.seekg(static_cast<std::streamoff>(header.e_phoff));
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr program{};
        if (!in.read(reinterpret_cast<char*>(&program), sizeof program) ||
            !fits(program.p_offset, program.p_filesz))
            return false;
    }
    in.seekg(static_cast<std::streamoff>(header.e_shoff));
    for (unsigned i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr section{};
        if (!in.read(reinterpret_cast<char*>(&section), sizeof section) ||
            (section.sh_type != SHT_NOBITS && !fits(section.sh_offset, section.sh_size)))
            return false;
    }
    return true;
}

}  // namespace

HMODULE LoadLibraryW(LPCWSTR fileName) {
    if (!fileName || !*fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    stdfs::path host;
    if (!FindLibrary(fileName, &host)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    if (!HeadersFitTheFile(host)) {
        std::fprintf(stderr, "LoadLibrary: %s is cut short or is no library\n", host.c_str());
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return nullptr;
    }
    // RTLD_NOW makes a missing symbol fail the load here rather than at a later call, and
    // RTLD_LOCAL keeps this library's symbols from binding libraries opened later.
    void* handle = dlopen(host.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = dlerror();
        std::fprintf(stderr, "LoadLibrary: %s\n", reason ? reason : host.c_str());
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return nullptr;
    }
    LoadedModules& loaded = Loaded();
    std::lock_guard<std::mutex> guard(loaded.lock);
    ++loaded.loads[handle];
    return reinterpret_cast<HMODULE>(handle);
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
    void* handle = reinterpret_cast<void*>(module);
    {
        LoadedModules& loaded = Loaded();
        std::lock_guard<std::mutex> guard(loaded.lock);
        if (!loaded.loads.count(handle)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
    }
    // The lock is not held across dlsym. A null or empty name is reported as not found.
    void* symbol = procName && *procName ? dlsym(handle, procName) : nullptr;
    if (!symbol) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

FARPROC GetProcAddressW(HMODULE module, LPCWSTR procName) {
    if (!procName) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return GetProcAddress(module, platform::WideToUtf8(procName).c_str());
}

BOOL FreeLibrary(HMODULE module) {
    void* handle = reinterpret_cast<void*>(module);
    LoadedModules& loaded = Loaded();
    {
        std::lock_guard<std::mutex> guard(loaded.lock);
        auto it = loaded.loads.find(handle);
        if (it == loaded.loads.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // At zero the entry goes, so later GetProcAddress and FreeLibrary calls with this handle
        // fail with ERROR_INVALID_HANDLE. dlclose still runs below on every successful call,
        // matching one dlopen.
        if (--it->second == 0)
            loaded.loads.erase(it);
    }
    dlclose(handle);
    return TRUE;
}
