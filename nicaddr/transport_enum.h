#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace nicaddr {

// The transport list could not be obtained; the message says what could not be read and why.
class ETransportEnumFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Transport address texts (twelve hex digits each) in enumeration order.
using TransportAddresses = std::vector<std::string>;

// Where the transport list comes from; throws ETransportEnumFailed.
using TransportEnumerator = std::function<TransportAddresses()>;

} // namespace nicaddr
