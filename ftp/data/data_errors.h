#pragma once

// Errors of data connections and transfers; each carries the text that goes into the reply.

#include <stdexcept>

// A passive port range property set outside 0..65535.
class EPasvRangeError : public std::range_error {
public:
    using std::range_error::range_error;
};

// A PASV command that cannot be completed.
class EPasvError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A PORT or REST argument that cannot be read.
class EFtpArgumentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A transfer that fails on its data connection or its stream.
class EFtpTransferError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
