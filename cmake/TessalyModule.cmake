# tessaly_module(<Folder> [DEPS targets...] [PUBLIC_DEPS targets...])
#
# One static library per top-level folder, named tessaly_<folder in lower case>.
# Sources are every .cpp/.h below the folder (new files need no CMake edit).
# A folder without sources yet becomes an interface library so that
# dependants can already name it.
function(tessaly_module folder)
  # EXCLUDE: a regular expression of sources left to a library of their own (a sub-folder with
  # its own CMakeLists.txt, such as one that alone links a client library).
  cmake_parse_arguments(ARG "" "EXCLUDE" "DEPS;PUBLIC_DEPS" ${ARGN})
  string(TOLOWER "${folder}" lower)
  set(target "tessaly_${lower}")
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  set(cpp ${sources})
  list(FILTER cpp INCLUDE REGEX "\\.cpp$")
  if(cpp)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${target} INTERFACE ${ARG_PUBLIC_DEPS} ${ARG_DEPS})
  endif()
  tessaly_autogen_tracks_sources(${target} "${sources}")
  set(TESSALY_MODULE_TARGET ${target} PARENT_SCOPE)
endfunction()

# With Ninja, moc's generator re-runs only when a file it already knew changed, so a header
# added to a globbed target would never be moc'ed in an existing build tree. When the target's
# file list changes, drop the generator's stamp so that it runs again.
function(tessaly_autogen_tracks_sources target sources)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    return()
  endif()
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.txt")
  string(REPLACE ";" "\n" content "${sources}")
  set(old "")
  if(EXISTS "${list_file}")
    file(READ "${list_file}" old)
  endif()
  if(NOT old STREQUAL content)
    file(WRITE "${list_file}" "${content}")
    file(REMOVE "${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp")
  endif()
endfunction()
