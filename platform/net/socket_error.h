#pragma once

#include <stdexcept>
#include <string>

// Failure of a socket operation that the caller asked for (listen, connect, bind, accept).
class ESocketException : public std::runtime_error {
public:
    ESocketException(const std::string& Operation, int ErrorCode);
    int ErrorCode() const { return Code; }

private:
    int Code;
};

// The system's text for a socket error code (an errno value).
std::string SocketErrorDesc(int ErrorCode);
