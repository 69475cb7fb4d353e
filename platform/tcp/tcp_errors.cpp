/*
 * Turns an errno value into the text an ESocketError carries: a fixed sentence for EADDRINUSE, the
 * number and the system's message for all other values.
 */
#include "platform/tcp/tcp_errors.h"

#include <cerrno>
#include <system_error>

namespace dualserv::tcp {

namespace {

std::string SocketErrorText(int errorNumber) {
    if (errorNumber == EADDRINUSE) {
        return "Could not bind socket. Address and port are already in use.";
    }
    return "Socket Error # " + std::to_string(errorNumber) + "\n" +
           std::generic_category().message(errorNumber);
}

} // namespace

ESocketError::ESocketError(int errorNumber)
    : ETCPError(SocketErrorText(errorNumber)), errorNumber_(errorNumber) {}

} // namespace dualserv::tcp
