#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace dualserv {

// One finished or failed FTP upload or download, as the transfer log records it.
struct TTransferRecord {
    std::chrono::system_clock::time_point Finished;
    std::chrono::steady_clock::duration Took{};
    std::string RemoteHost;
    std::int64_t Bytes = 0;
    std::string HostPath; // the file on the host
    bool Binary = true;
    bool Incoming = false; // an upload
    std::string User;
    bool Complete = true;
};

// The record as one line of the xferlog format, without the line end, for log analysers:
// "Wed Dec  2 09:05:07 2026 3 192.0.2.4 1048576 /srv/ftp/a.bin b _ o r alice ftp 0 * c"
// (local time, seconds, client, bytes, file, a/b, no action "_", i/o, real user "r", user,
// service, no RFC 931 authentication "0", no authenticated id "*", complete c / incomplete i).
// Fields are separated by single blanks, so blanks and control characters inside the file name
// and the user name are written as "_"; the day of the month is padded with a blank as in
// ctime(3).
std::string XferlogLine(const TTransferRecord& record);

} // namespace dualserv
