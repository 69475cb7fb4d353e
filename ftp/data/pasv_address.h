#pragma once

// The address a PASV reply announces, and the tests that decide it.

#include "ftp/control/ftp_types.h"
#include "ftp/data/data_errors.h"

#include <array>
#include <cstdint>
#include <vector>

using TIPv4Bytes = std::array<std::uint8_t, 4>; // in network order: 127.0.0.1 is {127, 0, 0, 1}

struct TInterfaceAddress {
    TIPv4Bytes Address{};
    TIPv4Bytes Netmask{};
};

// 10.x.x.x, 172.16.x.x or 192.168.x.x. Only 172.16 counts of the 172.16/12 block, as clients
// behind this server have always been told.
bool IsPrivateIpAddress(const TIPv4Bytes& Address);
// The machine's IPv4 interfaces with their netmasks; raises EPasvError when they cannot be read.
std::vector<TInterfaceAddress> LocalIPv4Interfaces();
bool IsAddressInSubnets(const TIPv4Bytes& Address, const std::vector<TInterfaceAddress>& Subnets);
// Whether Address lies in the subnet of one of the machine's interfaces.
bool IsAddressInLocalSubnet(const TIPv4Bytes& Address);

// Whether PASV announces PasvIpAddr (before OnPasvIpAddr has its say) to a client at
// ClientAddress: it is set, and the options do not rule it out for this client.
bool UsePasvIpAddr(const TIPv4Bytes& ClientAddress, const TFtpString& PasvIpAddr,
                   const TFtpsOptions& Options);

// A dotted IPv4 address to announce; raises EPasvError "Invalid PASV IP Address" for any other
// text and for 0.0.0.0 and 255.255.255.255.
TIPv4Bytes ParsePasvIpAddr(const TFtpString& Text);
TFtpString FormatPasvReply(const TIPv4Bytes& Address, std::uint16_t Port);
TIPv4Bytes BytesOf(std::uint32_t NetworkOrderAddress);
