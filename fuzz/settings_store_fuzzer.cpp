// libFuzzer target: save files, as the game opens them.
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  finlines::fuzz::RunStoreInput(data, size);
  return 0;
}
