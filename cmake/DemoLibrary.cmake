# demo_target(OUT NAME): the target name of our library NAME. Every library of the tree carries
# the prefix, so that a project that builds the tree as a sub-project (with a `core` or `image`
# target of its own) cannot collide with it; this is the one place that says so.
function(demo_target out name)
  set(${out} dot3_${name} PARENT_SCOPE)
endfunction()

# demo_targets(OUT NAMES...): NAMES with each of our libraries' names turned into its target
# name; other names (imported targets such as PNG::PNG, system libraries) pass as they are.
function(demo_targets out)
  set(result)
  foreach(name ${ARGN})
    demo_target(target ${name})
    if(NOT name MATCHES "::" AND TARGET ${target})
      list(APPEND result ${target})
    else()
      list(APPEND result ${name})
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# demo_link(TARGET NAMES...): links TARGET privately with NAMES (as demo_targets gives them).
function(demo_link target)
  demo_targets(libraries ${ARGN})
  target_link_libraries(${target} PRIVATE ${libraries})
endfunction()

# demo_library(NAME [DEPS...]): a static library of every .cpp in the current folder, its
# headers included by folder (#include "image/image.h") from the tree's root.
# DEMO_LIBRARY_EXCLUDE, when set, is a regular expression of file names left out;
# DEMO_LIBRARY_TYPE, when set, replaces STATIC.
function(demo_library name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(DEMO_LIBRARY_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${DEMO_LIBRARY_EXCLUDE}")
  endif()
  demo_target(target ${name})
  if(NOT sources)
    set(sources ${CMAKE_CURRENT_BINARY_DIR}/${target}_empty.cpp)
    file(WRITE ${sources} "")
  endif()
  if(DEMO_LIBRARY_TYPE)
    add_library(${target} ${DEMO_LIBRARY_TYPE} ${sources})
  else()
    add_library(${target} STATIC ${sources})
  endif()
  target_compile_features(${target} PUBLIC cxx_std_17)
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${DOT3_SOURCE_ROOT}>)
  demo_targets(libraries ${ARGN})
  target_link_libraries(${target} PUBLIC ${libraries})
endfunction()
