#pragma once

// OpenGL for the renderer: libepoxy on the desktop; emscripten's OpenGL ES 3 headers (WebGL 2) in a
// browser, where the calls the renderer makes are the ES 3.0 subset.
#ifdef __EMSCRIPTEN__
#include <GLES3/gl3.h>
#else
#include <epoxy/gl.h>
#endif
