#pragma once

#include <filesystem>
#include <map>

namespace dualserv::fs {

// Drive letter (upper case) -> host directory behind it, the drive root.
using DriveMap = std::map<char, std::filesystem::path>;

// C -> $XDG_DATA_HOME/dualserv/C (default ~/.local/share/dualserv/C), creating it and its TEMP
// folder, the default home directory C:\TEMP\. Raises FsError when that cannot be done.
DriveMap DefaultDriveMap();

} // namespace dualserv::fs
