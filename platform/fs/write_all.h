#pragma once

#include <string_view>

namespace dualserv::fs {

// Writes every byte of data to fd, again after a signal or a partial write. Returns 0, or the
// error number of the write that failed (ENOSPC for one that wrote nothing), so that each caller
// reports or drops the failure in its own way.
int WriteAll(int fd, std::string_view data);

} // namespace dualserv::fs
