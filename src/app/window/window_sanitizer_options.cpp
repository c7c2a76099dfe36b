// In sanitizer builds, Mesa and the D-Bus client that SDL loads leak at exit from modules they unload
// again, which no suppression can name; the window executable therefore runs without leak checks.
extern "C" const char* __asan_default_options() {
  return "detect_leaks=0";
}
