// Mesa and the D-Bus client that SDL loads leak at exit from modules they unload again, which no
// suppression can name; leak checks stay on for every test program that does not open GL.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
