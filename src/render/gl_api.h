/*
 * Routes the renderer's OpenGL calls through a counter while the calling code keeps ordinary GL
 * syntax. It includes the platform's GL header, defines how a real entry point is spelled there,
 * and then replaces the listed gl names with macros that add one to glCallCount and make the call.
 * Nothing here resets the count, so the cost of a stretch of drawing is the difference between two
 * readings. The platform header has to come before the macros, or its own declarations would be
 * read with the names already replaced.
 */
#pragma once

// OpenGL for the renderer: libepoxy on the desktop; emscripten's OpenGL ES 3 headers (WebGL 2) in a
// browser, where the calls the renderer makes are the ES 3.0 subset.
#ifdef __EMSCRIPTEN__
#include <GLES3/gl3.h>
// The GLES header declares real functions, and the leading :: picks the global one from inside a
// namespace. A macro is not expanded again within its own result, so ::glClear inside glClear's
// macro reaches the function instead of recursing.
#define FINLINES_GL_ENTRY(name) ::name
#else
#include <epoxy/gl.h>
// libepoxy gives its entry points an epoxy_ prefix and makes the plain names macros for them.
// Pasting with ## takes the name as written, so glClear becomes epoxy_glClear even though glClear
// is itself a macro here.
#define FINLINES_GL_ENTRY(name) epoxy_##name
#endif

#include <cstdint>

namespace finlines::render {

// Every GL call the renderer makes, counted: on the page each is a call out to JavaScript, so how many a
// frame takes is what its drawing costs there.
inline std::uint64_t glCallCount = 0;

// The inline variable is one object shared by the whole program. The increment is not atomic, so
// the count relies on GL calls coming from one thread at a time.
inline void CountGlCall() {
  ++glCallCount;
}

// A flush in mid-frame or at a frame's end hands the work so far to a software rasteriser's threads on the
// desktop. In a browser it is one more call out to JavaScript and a command-buffer flush that the browser
// makes by itself once the frame's callback returns.
#ifdef __EMSCRIPTEN__
inline constexpr bool kFlushHandsWorkOn = false;
#else
// A compile-time constant, so GlContext::Flush can test it with if constexpr; the browser build
// then makes no call there and adds nothing to the count.
inline constexpr bool kFlushHandsWorkOn = true;
#endif

}  // namespace finlines::render

// Each entry point the renderer calls goes through the count. A call to one not listed here is not
// counted: add it (tests/render/gl_calls_test.cpp finds any left out).
// clang-format off
#undef glActiveTexture
// The wrappers all have this shape. The #undef removes libepoxy's macro of the same name and has
// no effect where there is none. The comma operator counts first and then yields the GL call's own
// result, so a wrapper works as a statement or inside an expression. Only a name followed by a
// parenthesis is replaced: on the desktop the bare name, as in taking its address, no longer leads
// to libepoxy's entry point.
#define glActiveTexture(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glActiveTexture)(__VA_ARGS__))
#undef glAttachShader
#define glAttachShader(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glAttachShader)(__VA_ARGS__))
#undef glBindBuffer
#define glBindBuffer(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glBindBuffer)(__VA_ARGS__))
#undef glBindFramebuffer
// Binding what is already bound is counted too, since the wrappers keep no record of GL state.
#define glBindFramebuffer(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glBindFramebuffer)(__VA_ARGS__))
#undef glBindRenderbuffer
#define glBindRenderbuffer(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glBindRenderbuffer)(__VA_ARGS__))
#undef glBindTexture
#define glBindTexture(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glBindTexture)(__VA_ARGS__))
#undef glBindVertexArray
// A vertex array object holds attribute pointers, enables and divisors, so one counted bind can
// stand in for the separate calls that set them up.
#define glBindVertexArray(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glBindVertexArray)(__VA_ARGS__))
#undef glBlendFunc
#define glBlendFunc(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glBlendFunc)(__VA_ARGS__))
#undef glBlendFuncSeparate
#define glBlendFuncSeparate(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glBlendFuncSeparate)(__VA_ARGS__))
#undef glBlitFramebuffer
#define glBlitFramebuffer(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glBlitFramebuffer)(__VA_ARGS__))
#undef glBufferData
// Adds one whatever the size of the data, so the count says nothing about the bytes uploaded.
#define glBufferData(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glBufferData)(__VA_ARGS__))
#undef glBufferSubData
#define glBufferSubData(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glBufferSubData)(__VA_ARGS__))
#undef glCheckFramebufferStatus
// The status comes through the comma expression, which lets the framebuffer checks in
// gl_context.cpp assign it directly.
#define glCheckFramebufferStatus(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glCheckFramebufferStatus)(__VA_ARGS__))
#undef glClear
#define glClear(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glClear)(__VA_ARGS__))
#undef glClearColor
#define glClearColor(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glClearColor)(__VA_ARGS__))
#undef glCompileShader
#define glCompileShader(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glCompileShader)(__VA_ARGS__))
#undef glCreateProgram
#define glCreateProgram(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glCreateProgram)(__VA_ARGS__))
#undef glCreateShader
// The new shader's name comes through unchanged, including the zero that GL returns on failure.
#define glCreateShader(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glCreateShader)(__VA_ARGS__))
#undef glCullFace
#define glCullFace(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glCullFace)(__VA_ARGS__))
#undef glDeleteBuffers
#define glDeleteBuffers(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glDeleteBuffers)(__VA_ARGS__))
#undef glDeleteFramebuffers
// Several names deleted in one call add one. OffscreenTarget's destructor deletes its two
// framebuffers separately and so adds two.
#define glDeleteFramebuffers(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glDeleteFramebuffers)(__VA_ARGS__))
#undef glDeleteProgram
#define glDeleteProgram(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glDeleteProgram)(__VA_ARGS__))
#undef glDeleteRenderbuffers
#define glDeleteRenderbuffers(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glDeleteRenderbuffers)(__VA_ARGS__))
#undef glDeleteShader
#define glDeleteShader(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glDeleteShader)(__VA_ARGS__))
#undef glDeleteTextures
#define glDeleteTextures(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glDeleteTextures)(__VA_ARGS__))
#undef glDeleteVertexArrays
#define glDeleteVertexArrays(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glDeleteVertexArrays)(__VA_ARGS__))
#undef glDepthFunc
#define glDepthFunc(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glDepthFunc)(__VA_ARGS__))
#undef glDepthMask
#define glDepthMask(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glDepthMask)(__VA_ARGS__))
#undef glDetachShader
#define glDetachShader(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glDetachShader)(__VA_ARGS__))
#undef glDisable
#define glDisable(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glDisable)(__VA_ARGS__))
#undef glDisableVertexAttribArray
#define glDisableVertexAttribArray(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glDisableVertexAttribArray)(__VA_ARGS__))
#undef glDrawArrays
#define glDrawArrays(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glDrawArrays)(__VA_ARGS__))
#undef glDrawElements
#define glDrawElements(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glDrawElements)(__VA_ARGS__))
#undef glDrawElementsInstanced
// A whole batch of instances adds one, where a loop over glDrawElements would add one for each
// object.
#define glDrawElementsInstanced(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glDrawElementsInstanced)(__VA_ARGS__))
#undef glEnable
#define glEnable(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glEnable)(__VA_ARGS__))
#undef glEnableVertexAttribArray
#define glEnableVertexAttribArray(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glEnableVertexAttribArray)(__VA_ARGS__))
#undef glFlush
// Called without arguments, __VA_ARGS__ is empty and the expansion ends in plain parentheses.
#define glFlush(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glFlush)(__VA_ARGS__))
#undef glFramebufferRenderbuffer
#define glFramebufferRenderbuffer(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glFramebufferRenderbuffer)(__VA_ARGS__))
#undef glFramebufferTexture2D
#define glFramebufferTexture2D(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glFramebufferTexture2D)(__VA_ARGS__))
#undef glFrontFace
#define glFrontFace(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glFrontFace)(__VA_ARGS__))
#undef glGenBuffers
#define glGenBuffers(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glGenBuffers)(__VA_ARGS__))
#undef glGenFramebuffers
#define glGenFramebuffers(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glGenFramebuffers)(__VA_ARGS__))
#undef glGenRenderbuffers
#define glGenRenderbuffers(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glGenRenderbuffers)(__VA_ARGS__))
#undef glGenTextures
#define glGenTextures(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glGenTextures)(__VA_ARGS__))
#undef glGenVertexArrays
#define glGenVertexArrays(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glGenVertexArrays)(__VA_ARGS__))
#undef glGetIntegerv
// Queries are counted like drawing calls; OffscreenTarget's constructor makes one for
// GL_MAX_SAMPLES.
#define glGetIntegerv(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glGetIntegerv)(__VA_ARGS__))
#undef glGetProgramInfoLog
#define glGetProgramInfoLog(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glGetProgramInfoLog)(__VA_ARGS__))
#undef glGetProgramiv
#define glGetProgramiv(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glGetProgramiv)(__VA_ARGS__))
#undef glGetShaderInfoLog
#define glGetShaderInfoLog(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glGetShaderInfoLog)(__VA_ARGS__))
#undef glGetShaderiv
#define glGetShaderiv(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glGetShaderiv)(__VA_ARGS__))
#undef glGetString
// The pointer comes through unchanged, null included, and GlContext::Description tests for that.
#define glGetString(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glGetString)(__VA_ARGS__))
#undef glGetUniformLocation
// The -1 for a name that is not an active uniform comes through unchanged. Lookups are counted, so
// repeating them in every frame would show in the count.
#define glGetUniformLocation(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glGetUniformLocation)(__VA_ARGS__))
#undef glLinkProgram
#define glLinkProgram(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glLinkProgram)(__VA_ARGS__))
#undef glPixelStorei
#define glPixelStorei(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glPixelStorei)(__VA_ARGS__))
#undef glReadPixels
// Reading into client memory waits for the drawing to finish, a cost that the single count does
// not show.
#define glReadPixels(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glReadPixels)(__VA_ARGS__))
#undef glRenderbufferStorage
#define glRenderbufferStorage(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glRenderbufferStorage)(__VA_ARGS__))
#undef glRenderbufferStorageMultisample
#define glRenderbufferStorageMultisample(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glRenderbufferStorageMultisample)(__VA_ARGS__))
#undef glScissor
#define glScissor(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glScissor)(__VA_ARGS__))
#undef glShaderSource
#define glShaderSource(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glShaderSource)(__VA_ARGS__))
#undef glTexImage2D
#define glTexImage2D(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glTexImage2D)(__VA_ARGS__))
#undef glTexParameteri
#define glTexParameteri(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glTexParameteri)(__VA_ARGS__))
#undef glUniform1f
#define glUniform1f(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glUniform1f)(__VA_ARGS__))
#undef glUniform1i
#define glUniform1i(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glUniform1i)(__VA_ARGS__))
#undef glUniform2fv
#define glUniform2fv(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glUniform2fv)(__VA_ARGS__))
#undef glUniform3fv
#define glUniform3fv(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glUniform3fv)(__VA_ARGS__))
#undef glUniform4fv
// The variadic form also copes with braces: the preprocessor splits an argument such as
// glm::vec4{1, 0, 0, 1} at its commas, and __VA_ARGS__ puts it back together for the call.
#define glUniform4fv(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glUniform4fv)(__VA_ARGS__))
#undef glUniformMatrix3fv
#define glUniformMatrix3fv(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glUniformMatrix3fv)(__VA_ARGS__))
#undef glUniformMatrix4fv
// An array of matrices sent in one call adds one, while sending them singly adds one each.
#define glUniformMatrix4fv(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glUniformMatrix4fv)(__VA_ARGS__))
#undef glUseProgram
#define glUseProgram(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glUseProgram)(__VA_ARGS__))
#undef glVertexAttrib3fv
#define glVertexAttrib3fv(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glVertexAttrib3fv)(__VA_ARGS__))
#undef glVertexAttrib4fv
#define glVertexAttrib4fv(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glVertexAttrib4fv)(__VA_ARGS__))
#undef glVertexAttribDivisor
#define glVertexAttribDivisor(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glVertexAttribDivisor)(__VA_ARGS__))
#undef glVertexAttribPointer
#define glVertexAttribPointer(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glVertexAttribPointer)(__VA_ARGS__))
#undef glViewport
// A new wrapper needs its name in three places: the #undef, the macro's name and the entry point.
// If the last differs and the parameters happen to match, another GL function is called without a
// compile error.
#define glViewport(...) (::finlines::render::CountGlCall(), FINLINES_GL_ENTRY(glViewport)(__VA_ARGS__))
// clang-format on
