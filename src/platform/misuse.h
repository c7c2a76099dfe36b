#pragma once
#include <stdexcept>
#include <string>
#include <string_view>

namespace finlines {

// Thrown when code uses the engine against its rules (an unregistered component type, a method name
// that was never registered, a type name taken twice). The message names the culprit.
struct MisuseError : std::logic_error {
  using logic_error::logic_error;
};

// Writes `message` to stderr and aborts, in every build type. For misuse that leaves nothing safe to
// unwind to, such as freeing the scene a frame is running.
[[noreturn]] void AbortMisuse(std::string_view message);

// The readable name of a C++ type from its typeid name.
std::string ReadableTypeName(const char* typeidName);

}  // namespace finlines
