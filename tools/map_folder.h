// What the tools that read a folder of device map files (mapstat, geocode, route,
// render, gpslog --maps) say of a folder that holds none: each says the same, and a
// device root, or a folder on the way to the maps, is answered with where its maps are.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace tools {

namespace map_folder_detail {

inline bool HoldsMapFiles(const std::filesystem::path& folder) {
    std::error_code error;
    return std::filesystem::is_regular_file(folder / "mapdata1.biz", error) ||
           std::filesystem::is_regular_file(folder / "mapdata2.biz", error);
}

// The first folder named Maps with map files at most three levels down (a device root's
// are in "Storage Card/Zanter Wayscribe/Maps"), or nothing.
inline std::filesystem::path MapsBelow(const std::filesystem::path& folder, int levels) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.' || !it->is_directory(error))
            continue;
        if (name == "Maps" && HoldsMapFiles(it->path()))
            return it->path();
        if (levels > 1) {
            std::filesystem::path found = MapsBelow(it->path(), levels - 1);
            if (!found.empty())
                return found;
        }
    }
    return {};
}

}  // namespace map_folder_detail

// Why `folder` is no folder of map files, naming it, or "" when it holds both road
// containers (whether the files are whole is the map database's to say).
inline std::string MapFolderProblem(const std::filesystem::path& folder) {
    std::error_code error;
    const std::string named = folder.string();
    if (!std::filesystem::exists(folder, error))
        return named + ": no such folder";
    if (!std::filesystem::is_directory(folder, error))
        return named + ": a file, not a folder of map files";
    if (map_folder_detail::HoldsMapFiles(folder)) {
        // Every reader opens both road containers first.
        for (const char* file : {"mapdata1.biz", "mapdata2.biz"})
            if (!std::filesystem::exists(folder / file, error))
                return (folder / file).string() + ": missing";
        return "";
    }
    const std::filesystem::path maps = map_folder_detail::MapsBelow(folder, 3);
    if (!maps.empty())
        return named + " holds no map files; its maps are in " + maps.string();
    return named + " holds no map files (mapdata1.biz, mapdata2.biz and the others mkmaps writes)";
}

}  // namespace tools
