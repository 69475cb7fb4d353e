#pragma once

#include "platform/fs/unique_fd.h"

#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string_view>

namespace dualserv {

// Raised when the transfer log cannot be opened; the message names the file and the reason.
class ETransferLogFile : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The transfer log: lines appended to a file, which is reopened on request so that a log
// rotation (rename, then reload) moves on to the new file. Any thread.
class TTransferLogFile {
public:
    // Opens `file` (created with mode 0640) for appending in place of the current one; an empty
    // path logs nothing. On failure the current one stays open and ETransferLogFile is raised.
    void Reopen(const std::filesystem::path& file);
    // Appends the line and a line end in one write; a line that cannot be written is lost, never
    // the transfer.
    void Append(std::string_view line);

private:
    std::mutex mutex_;
    fs::UniqueFd fd_;
};

} // namespace dualserv
