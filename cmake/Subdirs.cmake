# Adds every direct child folder of the current source folder that has a CMakeLists.txt,
# in name order, so that a new module only needs its own CMakeLists.txt.
function(velarind_add_child_dirs)
  file(GLOB children LIST_DIRECTORIES true RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}"
       "${CMAKE_CURRENT_SOURCE_DIR}/*")
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/${child}"
       AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt")
      add_subdirectory("${child}")
    endif()
  endforeach()
endfunction()

# Collects the C++ sources of a layer folder (recursively) and includes every `module.cmake`
# found below it, for modules that need extra build rules (generated sources, extra libraries).
function(velarind_layer_sources out)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  set(${out} ${srcs} PARENT_SCOPE)
endfunction()

macro(velarind_include_modules)
  file(GLOB_RECURSE _modules CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*/module.cmake")
  list(SORT _modules)
  foreach(_m IN LISTS _modules)
    include("${_m}")
  endforeach()
endmacro()

# A layer library: static once the layer has sources, an interface library before that.
# Usage: velarind_layer_library(name SOURCES ... PUBLIC ... PRIVATE ...)
function(velarind_layer_library name)
  cmake_parse_arguments(arg "" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  if(arg_SOURCES)
    add_library(${name} STATIC ${arg_SOURCES})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${name} PUBLIC ${arg_PUBLIC} PRIVATE ${arg_PRIVATE})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${name} INTERFACE ${arg_PUBLIC})
  endif()
endfunction()
