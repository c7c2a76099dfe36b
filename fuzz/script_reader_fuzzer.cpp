// libFuzzer target: input scripts, as --script reads them.
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  finlines::fuzz::RunScriptInput(data, size);
  return 0;
}
