// Which folder is the handheld's device root, checked before anything is made there.
// (A header of its own: roots.h reaches every source through kernel.h.)
#pragma once

#include <filesystem>
#include <string>

namespace platform {

// $PATHLUME_DEVICE, else the default, $XDG_DATA_HOME/pathlume/device, as given:
// neither settled nor made.
std::filesystem::path NamedDeviceRoot();
// $XDG_DATA_HOME/pathlume/device (XDG_DATA_HOME defaulting to ~/.local/share).
std::filesystem::path DefaultDeviceRoot();

// Why `root` is no device root, naming it, or "" when it is one: a folder that is
// empty (a device with nothing on it yet) or holds the stand-in's own files (a
// registry, ".pl-...") or the handheld's \Windows. A program or tool given another
// folder refuses it and makes nothing there, because a mistyped root (the folder
// above the device, a missing path) must not become a new, empty device.
std::string DeviceRootProblem(const std::filesystem::path& root);

}  // namespace platform
