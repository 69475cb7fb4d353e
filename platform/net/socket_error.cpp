/*
 * Builds the text of socket failures: on Linux, operation "bind" with code 98 gives "bind: Address
 * already in use (#98)".
 */
#include "platform/net/socket_error.h"

#include <system_error>

ESocketException::ESocketException(const std::string& Operation, int ErrorCode)
    : std::runtime_error(Operation + ": " + SocketErrorDesc(ErrorCode)), Code(ErrorCode) {}

std::string SocketErrorDesc(int ErrorCode) {
    return std::system_category().message(ErrorCode) + " (#" + std::to_string(ErrorCode) + ")";
}
