# The web build's dependencies: static libraries that scripts/web-deps built with emscripten into
# FINLINES_WEB_DEPS, under the same target names the desktop build finds on the system. Each sees the
# prefix's include folder and the subfolders named by INCLUDES.
if(NOT FINLINES_WEB_DEPS OR NOT EXISTS "${FINLINES_WEB_DEPS}/prefix/lib")
  message(FATAL_ERROR "the web build needs -DFINLINES_WEB_DEPS=<folder printed by scripts/web-deps>")
endif()
set(web_prefix "${FINLINES_WEB_DEPS}/prefix")

function(finlines_web_library target)
  cmake_parse_arguments(ARG "" "" "LIBS;INCLUDES;DEPENDS" ${ARGN})
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set(paths "")
  foreach(lib IN LISTS ARG_LIBS)
    if(NOT EXISTS "${web_prefix}/lib/lib${lib}.a")
      message(FATAL_ERROR "${web_prefix}/lib/lib${lib}.a is missing; run scripts/web-deps --rebuild")
    endif()
    list(APPEND paths "${web_prefix}/lib/lib${lib}.a")
  endforeach()
  set(includes "${web_prefix}/include")
  foreach(dir IN LISTS ARG_INCLUDES)
    list(APPEND includes "${web_prefix}/include/${dir}")
  endforeach()
  set_target_properties(${target} PROPERTIES INTERFACE_LINK_LIBRARIES "${paths};${ARG_DEPENDS}"
    INTERFACE_INCLUDE_DIRECTORIES "${includes}" INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${includes}")
endfunction()

finlines_web_library(SQLite::SQLite3 LIBS sqlite3)
finlines_web_library(nlohmann_json::nlohmann_json)
finlines_web_library(glm::glm)
finlines_web_library(fmt::fmt LIBS fmt)
finlines_web_library(PkgConfig::BULLET LIBS BulletDynamics BulletCollision LinearMath INCLUDES bullet)
finlines_web_library(GTest::gtest LIBS gtest)
finlines_web_library(GTest::gmock LIBS gmock DEPENDS GTest::gtest)
finlines_web_library(GTest::gtest_main LIBS gtest_main DEPENDS GTest::gtest)
finlines_web_library(SDL2::SDL2 LIBS SDL2 INCLUDES SDL2)
set(RECAST_LIB "${web_prefix}/lib/libRecast.a")
set(DETOUR_LIB "${web_prefix}/lib/libDetour.a")
set(DETOUR_CROWD_LIB "${web_prefix}/lib/libDetourCrowd.a")
set(FINLINES_RECAST_INCLUDE "${web_prefix}/include/recastnavigation")

# emscripten 3.1.6 finds its JavaScript helpers (acorn and the like) through NODE_PATH when it links.
set(CMAKE_CXX_LINKER_LAUNCHER "${CMAKE_COMMAND};-E;env;NODE_PATH=/usr/share/nodejs")

# Exceptions are part of the game's error handling (bad scene files, broken stores). Native wasm
# exceptions, not emscripten's JavaScript ones: with those, every call that may throw goes out to a
# JavaScript trampoline and back, which made the game's step about twice as slow as native. Every C++
# library links with the same model (scripts/web-deps).
add_compile_options(-fwasm-exceptions)
# Its libc++ has coroutines only as <experimental/coroutine> (see platform/coroutine.h).
add_compile_options(-Wno-deprecated-experimental-coroutine)
add_link_options(-fwasm-exceptions -sALLOW_MEMORY_GROWTH=1)
# Node runs the headless executable and the test programs on the host's file system; ctest and
# gtest_discover_tests start them through node. 3.1.6's loader needs node's fetch switched off.
if(FINLINES_HEADLESS)
  # The code is already optimised when compiled; binaryen's -O2/-O3 pass over each linked test program
  # took about a minute apiece, for programs that run once.
  add_link_options(-sNODERAWFS=1 -sEXIT_RUNTIME=1 -O1)
  find_program(FINLINES_NODE node REQUIRED)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${FINLINES_NODE};--no-experimental-fetch" CACHE STRING "" FORCE)
endif()
