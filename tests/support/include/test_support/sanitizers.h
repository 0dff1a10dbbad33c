// Whether this test program runs under AddressSanitizer.
//
// The sanitizer suite runs every import and export of our code on every file, but leaves to the
// normal build the comparisons in which Open CASCADE alone reads and measures what our code
// wrote: the normal build makes the same comparisons on the same files, and under the
// sanitizers' allocator Open CASCADE's readers take eight times as long while checking only
// their own memory.
#pragma once

namespace test_support {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

}  // namespace test_support
