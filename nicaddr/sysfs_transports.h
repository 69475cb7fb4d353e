#pragma once

#include "nicaddr/transport_enum.h"

#include <filesystem>

namespace nicaddr {

inline constexpr const char* kSysClassNet = "/sys/class/net";

// Every interface under netClassDir (laid out as /sys/class/net) whose hardware address has six
// bytes, in interface-index order, as transport address texts. Throws ETransportEnumFailed when
// the folder or an interface's attributes cannot be read.
TransportAddresses ReadSysfsTransports(const std::filesystem::path& netClassDir);

} // namespace nicaddr
