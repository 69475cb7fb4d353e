#pragma once

// Directory searches of the listing commands, apart from sessions so that tests can call them.

#include "ftp/files/listing_format.h"
#include "platform/fs/file_system.h"

#include <optional>
#include <ostream>
#include <string_view>

// Hidden entries (names beginning with ".", other than "." and "..") are what a listing leaves
// out unless asked for them; system and volume-label entries never occur on this host.
bool IsListedByDefault(const dualserv::fs::DirEntry& Entry);

// Writes the line of each entry that Pattern matches, in search order; false when none was
// written. Names listings (NLST) leave out "." and "..", which clients would fetch as files.
bool AppendListingLines(const dualserv::fs::FileSystem& Files, std::string_view Pattern,
                        const TListingStyle& Style, bool ShowHidden, std::ostream& Out);

// The first entry Pattern matches that a default listing shows.
std::optional<dualserv::fs::DirEntry> FindFirstListed(const dualserv::fs::FileSystem& Files,
                                                      std::string_view Pattern);
