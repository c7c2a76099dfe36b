// libFuzzer target: scene files, as the engine reads them from assets/scenes.
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  finlines::fuzz::RunSceneInput(data, size);
  return 0;
}
