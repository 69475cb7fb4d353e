#pragma once

// Whether this test binary is a sanitizer build (the asan preset: AddressSanitizer with
// UndefinedBehaviorSanitizer). Two kinds of test cannot hold there: one that measures resident
// memory (the allocator keeps freed memory in quarantine), and one that runs the process out of
// descriptors (UBSan's vptr check reads objects through a pipe(2), which then cannot open, and
// reports every checked object as broken). The plain build runs them.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitizerBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitizerBuild = true;
#else
inline constexpr bool kSanitizerBuild = false;
#endif
#else
inline constexpr bool kSanitizerBuild = false;
#endif
