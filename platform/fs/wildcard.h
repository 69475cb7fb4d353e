#pragma once

#include <string_view>

namespace dualserv::fs {

// True when Name matches Pattern: "*" matches any run of characters, "?" exactly one, every other
// character itself (case matters). "*.*" matches every name, also one without a dot. Runs in
// O(pattern x name) at worst, never exponentially.
bool MatchesWildcard(std::string_view pattern, std::string_view name);

bool HasWildcard(std::string_view text);

} // namespace dualserv::fs
