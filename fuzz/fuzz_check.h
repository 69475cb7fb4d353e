#pragma once

// How a fuzz target reports a broken property: the property and the offending text on stderr,
// then abort, so that libFuzzer keeps the input as a crash.

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace dualserv::fuzz {

[[noreturn]] inline void Violated(std::string_view Property, std::string_view Detail = {}) {
    std::fprintf(stderr, "property violated: %.*s\n", static_cast<int>(Property.size()),
                 Property.data());
    if (!Detail.empty())
        std::fprintf(stderr, "  with: %.*s\n", static_cast<int>(Detail.size()), Detail.data());
    std::abort();
}

inline void Require(bool Holds, std::string_view Property, std::string_view Detail = {}) {
    if (!Holds)
        Violated(Property, Detail);
}

} // namespace dualserv::fuzz
