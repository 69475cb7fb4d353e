#pragma once

#include <asio/ip/address.hpp>
#include <cstdint>
#include <string>

// IPv4 (dotted) or IPv6 text to an address; throws ESocketException on anything else.
asio::ip::address ParseAddress(const std::string& Text);
// An IPv4-mapped IPv6 address (::ffff:a.b.c.d, how a dual-stack listener sees an IPv4 client)
// in its IPv4 form, so that one client compares equal whichever way it came; others as they are.
asio::ip::address Unmapped(const asio::ip::address& Address);
// A decimal port or a service name ("ftp", "ftp-data", ...) to a port number; throws
// ESocketException when it names none.
std::uint16_t ResolvePort(const std::string& Text);
// The address as text: dotted for IPv4 ("127.0.0.1"), RFC 5952 form for IPv6 ("::1").
std::string AddressText(const asio::ip::address& Address);
