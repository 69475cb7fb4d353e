/*
 * Turns address and port text into the values sockets use, and addresses back into text, with no
 * state kept between calls. The parsers take error codes from the libraries and report each
 * rejected text as an ESocketException carrying EINVAL.
 */
#include "platform/net/socket_address.h"

#include "platform/net/socket_error.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <netdb.h>
#include <netinet/in.h>
#include <utility>

namespace {

// The two services the FTP engine names, so that it works without /etc/services.
constexpr std::array<std::pair<const char*, std::uint16_t>, 2> WellKnownServices{{
    {"ftp", 21},
    {"ftp-data", 20},
}};

} // namespace

asio::ip::address ParseAddress(const std::string& Text) {
    std::error_code Error;
    auto Address = asio::ip::make_address(Text, Error);
    if (Error)
        throw ESocketException("Invalid address '" + Text + "'", EINVAL);
    return Address;
}

asio::ip::address Unmapped(const asio::ip::address& Address) {
    // The check must come first: make_address_v4 throws on an IPv6 address that is not mapped.
    if (Address.is_v6() && Address.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, Address.to_v6());
    return Address;
}

std::uint16_t ResolvePort(const std::string& Text) {
    unsigned Value = 0;
    auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    // The digits must fill the whole text: "70000" is refused here, while "21x" goes on to the
    // service names.
    if (Error == std::errc() && End == Text.data() + Text.size() && !Text.empty()) {
        if (Value > 65535)
            throw ESocketException("Invalid port '" + Text + "'", EINVAL);
        return static_cast<std::uint16_t>(Value);
    }
    for (const auto& [Service, Number] : WellKnownServices)
        if (Text == Service)
            return Number;
    servent Entry{};
    servent* Found = nullptr;
    // Backs the strings of Entry; an entry too large for it makes the lookup fail, and the name
    // counts as unknown.
    std::array<char, 1024> Scratch{};
    if (getservbyname_r(Text.c_str(), "tcp", &Entry, Scratch.data(), Scratch.size(), &Found) == 0 &&
        Found != nullptr)
        return ntohs(static_cast<std::uint16_t>(Found->s_port));
    throw ESocketException("Unknown port '" + Text + "'", EINVAL);
}

std::string AddressText(const asio::ip::address& Address) {
    if (!Address.is_v4())
        return Address.to_string();
    // Written by hand: this runs for every accepted session, and inet_ntop formats via printf.
    std::uint32_t Value = Address.to_v4().to_uint();
    std::array<char, 16> Text;
    char* End = Text.data();
    for (int Shift = 24; Shift >= 0; Shift -= 8) {
        End = std::to_chars(End, Text.data() + Text.size(), (Value >> Shift) & 0xFF).ptr;
        if (Shift != 0)
            *End++ = '.';
    }
    return std::string(Text.data(), End);
}
