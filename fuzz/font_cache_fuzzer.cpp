// libFuzzer target: a baked font atlas as the game reads it back from its cache.
#include "font_cache_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  finlines::fuzz::RunFontCacheInput(data, size);
  return 0;
}
