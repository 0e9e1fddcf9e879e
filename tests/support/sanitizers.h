#pragma once
// Whether the tests were built with AddressSanitizer, whose allocator refuses or
// slows some of what the plain build can try (huge buffers, memory limits).

namespace testsupport {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool underAsan = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool underAsan = true;
#else
constexpr bool underAsan = false;
#endif
#else
constexpr bool underAsan = false;
#endif

}  // namespace testsupport
