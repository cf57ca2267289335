// LUMIDEX_SANITIZED: defined in AddressSanitizer and ThreadSanitizer builds
// (GCC says so with __SANITIZE_*__, clang with __has_feature). Reads that
// may pass an object's end, and tests that cap the address space, check it:
// the sanitizers flag the one and reserve address space of their own.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LUMIDEX_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define LUMIDEX_SANITIZED 1
#endif
#endif
