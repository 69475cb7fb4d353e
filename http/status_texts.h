#pragma once

#include <string>

namespace dualserv::http {

// The reason text for a status code; "Unknown Response Code" for codes not in the table.
std::string StatusTextOf(int statusCode);

} // namespace dualserv::http
