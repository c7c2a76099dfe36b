# One static library per source folder. A layer compiles against an include root that holds only
# symlinks to itself and the folders it declares, so an include of any other folder fails to compile.

# Makes ${CMAKE_BINARY_DIR}/layer-include/<name> hold exactly the folders of src/ listed in `dirs`. Links
# left by an earlier configure that declared more are removed, or they would still let includes through.
function(finlines_include_view name dirs out_view)
  set(view "${CMAKE_BINARY_DIR}/layer-include/${name}")
  file(MAKE_DIRECTORY "${view}")
  file(GLOB present LIST_DIRECTORIES true RELATIVE "${view}" "${view}/*")
  foreach(entry IN LISTS present)
    if(NOT entry IN_LIST dirs)
      file(REMOVE "${view}/${entry}")
    endif()
  endforeach()
  foreach(dir IN LISTS dirs)
    if(NOT EXISTS "${view}/${dir}")
      file(CREATE_LINK "${CMAKE_SOURCE_DIR}/src/${dir}" "${view}/${dir}" SYMBOLIC)
    endif()
  endforeach()
  set(${out_view} "${view}" PARENT_SCOPE)
endfunction()

# finlines_layer(name [DEPENDS folder...]): the library finlines_<name> of src/<name>/*.cpp, which may
# include src/<name>, src/platform and the DEPENDS folders, and nothing else. The include root is private:
# a layer that uses this one does not see this one's dependencies through it.
function(finlines_layer name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  set(visible ${name} ${ARG_DEPENDS})
  if(NOT name STREQUAL "platform")
    list(APPEND visible platform)
  endif()
  list(REMOVE_DUPLICATES visible)
  finlines_include_view(${name} "${visible}" view)
  set_property(GLOBAL PROPERTY FINLINES_LAYER_VISIBLE_${name} "${visible}")
  set_property(GLOBAL APPEND PROPERTY FINLINES_LAYERS ${name})

  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/src/${name}/*.cpp")
  if(NOT sources)
    message(FATAL_ERROR "src/${name}/ has no sources: a layer is a folder of .cpp files")
  endif()
  add_library(finlines_${name} STATIC ${sources})
  target_include_directories(finlines_${name} PRIVATE "${view}")
  if(NOT name STREQUAL "platform")
    target_link_libraries(finlines_${name} PUBLIC finlines_platform)
  endif()
  # A dependency on a group member links the whole group; members of one group link as that group.
  get_property(own_group GLOBAL PROPERTY FINLINES_GROUP_OF_${name})
  foreach(dep IN LISTS ARG_DEPENDS)
    get_property(group GLOBAL PROPERTY FINLINES_GROUP_OF_${dep})
    if(dep STREQUAL "platform" OR dep STREQUAL name OR (group AND group STREQUAL own_group))
      continue()
    elseif(group)
      target_link_libraries(finlines_${name} PUBLIC finlines_${group})
    else()
      target_link_libraries(finlines_${name} PUBLIC finlines_${dep})
    endif()
  endforeach()
endfunction()

# finlines_layer_group(name MEMBERS folder... [DEPENDS folder...]): folders whose code calls each other
# (the fish actor reads the level controller and back). Each member sees every other member; their
# libraries link as one group, the INTERFACE target finlines_<name>.
function(finlines_layer_group name)
  cmake_parse_arguments(ARG "" "" "MEMBERS;DEPENDS" ${ARGN})
  set(libs "")
  foreach(member IN LISTS ARG_MEMBERS)
    set_property(GLOBAL PROPERTY FINLINES_GROUP_OF_${member} ${name})
  endforeach()
  foreach(member IN LISTS ARG_MEMBERS)
    finlines_layer(${member} DEPENDS ${ARG_MEMBERS} ${ARG_DEPENDS})
    list(APPEND libs finlines_${member})
  endforeach()
  add_library(finlines_${name} INTERFACE)
  target_link_libraries(finlines_${name} INTERFACE "-Wl,--start-group" ${libs} "-Wl,--end-group" finlines_platform)
endfunction()

# The test layers.include_roots compiles, for every layer, an include of each of `folders` it does not
# declare (it must fail for want of the file) and checks that each declared folder is found.
function(finlines_add_include_root_test folders)
  get_property(layers GLOBAL PROPERTY FINLINES_LAYERS)
  set(cases "")
  foreach(layer IN LISTS layers)
    get_property(visible GLOBAL PROPERTY FINLINES_LAYER_VISIBLE_${layer})
    string(REPLACE ";" "," visible_csv "${visible}")
    list(APPEND cases "${layer}:${visible_csv}")
  endforeach()
  string(REPLACE ";" "," folders_csv "${folders}")
  add_test(NAME layers.include_roots
           COMMAND ${CMAKE_COMMAND} -DCXX=${CMAKE_CXX_COMPILER} -DROOT=${CMAKE_BINARY_DIR}/layer-include
                   -DSRC=${CMAKE_SOURCE_DIR}/src -DWORK=${CMAKE_BINARY_DIR}/layer-check
                   -DFOLDERS=${folders_csv} "-DCASES=${cases}" -P ${CMAKE_SOURCE_DIR}/cmake/check_include_roots.cmake)
endfunction()
