/*
 * Works out whether a PASV reply may announce the configured address to a given client, and writes
 * that reply. UsePasvIpAddr combines the options with the private-range and local-subnet tests,
 * the latter reading the machine's interfaces afresh on each call. ParsePasvIpAddr turns the
 * configured text into bytes, which FormatPasvReply joins with the port. Addresses are handled as
 * four bytes in network order, so no step depends on the host's byte order.
 */
#include "ftp/data/pasv_address.h"

#include "ftp/control/ftp_text.h"
#include "ftp/data/data_replies.h"
#include "platform/net/socket_error.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <memory>
#include <netinet/in.h>
#include <string>

bool IsPrivateIpAddress(const TIPv4Bytes& Address) {
    return Address[0] == 10 || (Address[0] == 172 && Address[1] == 16) ||
           (Address[0] == 192 && Address[1] == 168);
}

TIPv4Bytes BytesOf(std::uint32_t NetworkOrderAddress) {
    TIPv4Bytes Bytes;
    // Copying the memory as it lies keeps network order, so the first dotted number lands in
    // element 0 on any host.
    std::memcpy(Bytes.data(), &NetworkOrderAddress, Bytes.size());
    return Bytes;
}

std::vector<TInterfaceAddress> LocalIPv4Interfaces() {
    ifaddrs* First = nullptr;
    if (::getifaddrs(&First) != 0)
        throw EPasvError(SocketErrorDesc(errno));
    // Frees the list on every way out, also when push_back throws.
    std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> List(First, ::freeifaddrs);
    std::vector<TInterfaceAddress> Interfaces;
    for (const ifaddrs* Entry = First; Entry != nullptr; Entry = Entry->ifa_next) {
        // An interface may have no address or netmask at all, so the pointers are tested before
        // the family is read.
        if (Entry->ifa_addr == nullptr || Entry->ifa_netmask == nullptr ||
            Entry->ifa_addr->sa_family != AF_INET)
            continue;
        auto Address = reinterpret_cast<const sockaddr_in*>(Entry->ifa_addr)->sin_addr.s_addr;
        auto Netmask = reinterpret_cast<const sockaddr_in*>(Entry->ifa_netmask)->sin_addr.s_addr;
        Interfaces.push_back({BytesOf(Address), BytesOf(Netmask)});
    }
    return Interfaces;
}

bool IsAddressInSubnets(const TIPv4Bytes& Address, const std::vector<TInterfaceAddress>& Subnets) {
    for (const auto& Subnet : Subnets) {
        bool Same = true;
        for (std::size_t I = 0; I < Address.size(); ++I)
            Same =
                Same && (Subnet.Address[I] & Subnet.Netmask[I]) == (Address[I] & Subnet.Netmask[I]);
        if (Same)
            return true;
    }
    return false;
}

bool IsAddressInLocalSubnet(const TIPv4Bytes& Address) {
    return IsAddressInSubnets(Address, LocalIPv4Interfaces());
}

bool UsePasvIpAddr(const TIPv4Bytes& ClientAddress, const TFtpString& PasvIpAddr,
                   const TFtpsOptions& Options) {
    // The order matters: the interfaces are read, which can raise EPasvError, only when an address
    // is set, the first option has not ruled it out and the same-subnet option is on.
    return !PasvIpAddr.empty() &&
           !(Options.contains(ftpsNoPasvIpAddrInLan) && IsPrivateIpAddress(ClientAddress)) &&
           !(Options.contains(ftpsNoPasvIpAddrSameSubnet) && IsAddressInLocalSubnet(ClientAddress));
}

TIPv4Bytes ParsePasvIpAddr(const TFtpString& Text) {
    in_addr Parsed{};
    // Both constants are the same in either byte order, so they compare directly with the
    // network-order value.
    if (::inet_pton(AF_INET, Text.c_str(), &Parsed) != 1 || Parsed.s_addr == INADDR_ANY ||
        Parsed.s_addr == INADDR_BROADCAST)
        throw EPasvError(MsgInvalidPasvAddress);
    return BytesOf(Parsed.s_addr);
}

TFtpString FormatPasvReply(const TIPv4Bytes& Address, std::uint16_t Port) {
    auto Text = [](int Value) { return std::to_string(Value); };
    // The port travels as two numbers, high byte first: 50000 becomes 195 and 80, as 195 * 256 +
    // 80 = 50000.
    return FormatReply(ReplyPasvOk, {Text(Address[0]), Text(Address[1]), Text(Address[2]),
                                     Text(Address[3]), Text(Port / 256), Text(Port % 256)});
}
