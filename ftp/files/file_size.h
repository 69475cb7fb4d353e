#pragma once

#include "platform/fs/file_system.h"

#include <cstdint>
#include <string_view>

// The 64-bit size of the first file a search of Path finds (directories are never found), or -1.
// The path is searched as a pattern, so a wildcard name gives the size of its first match.
std::int64_t QueryFileSize(const dualserv::fs::FileSystem& Files, std::string_view Path);
