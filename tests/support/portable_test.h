#pragma once
// What tests need to run both natively and under node (the web build's headless test programs), where
// one WebAssembly module cannot start processes or send signals, file permissions do not hold for root,
// and getpid() answers the same number in every program.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace finlines::testing {

// A fresh directory "<temp>/<prefix>XXXXXX" made by mkdtemp; unique across parallel test programs.
inline std::filesystem::path MakeTempDir(const std::string& prefix) {
  std::string pattern = (std::filesystem::path(::testing::TempDir()) / (prefix + "XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
  return pattern;
}

}  // namespace finlines::testing

// Skips the current test (call it from the test body or SetUp) in the web build, saying why.
#ifdef __EMSCRIPTEN__
#define FINLINES_SKIP_UNDER_NODE(reason) GTEST_SKIP() << "not under node: " << (reason)
#else
#define FINLINES_SKIP_UNDER_NODE(reason) static_cast<void>(0)
#endif
