/*
 * Prints a message and aborts, or demangles a type name, keeping the raw one on failure.
 */
#include "platform/misuse.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace finlines {

void AbortMisuse(std::string_view message) {
  // The precision bounds the read, as a string_view may lack a terminator.
  std::fprintf(stderr, "finlines: %.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

std::string ReadableTypeName(const char* typeidName) {
  int status = 0;
  // The demangler allocates its result with malloc.
  std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(typeidName, nullptr, nullptr, &status),
                                                  std::free);
  return status == 0 && readable ? std::string(readable.get()) : std::string(typeidName);
}

}  // namespace finlines
