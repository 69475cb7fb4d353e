#pragma once

#include <asio/ip/address_v4.hpp>
#include <cstdint>
#include <netinet/in.h>
#include <string>

// Dotted IPv4 text to an address; throws ESocketException on anything else.
asio::ip::address_v4 ParseIPv4(const std::string& Text);
// A decimal port or a service name ("ftp", "ftp-data", ...) to a port number; throws
// ESocketException when it names none.
std::uint16_t ResolvePort(const std::string& Text);
// The address part as dotted text ("127.0.0.1").
std::string DottedIPv4(const sockaddr_in& Address);
