// Tests that cap the address space cannot run under AddressSanitizer, which reserves terabytes
// of shadow memory up front: SKIP_UNDER_ADDRESS_SANITIZER() skips the calling test there.
#pragma once
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#define TESTS_UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESTS_UNDER_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef TESTS_UNDER_ADDRESS_SANITIZER
#define SKIP_UNDER_ADDRESS_SANITIZER() \
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any useful limit"
#else
#define SKIP_UNDER_ADDRESS_SANITIZER() static_cast<void>(0)
#endif
