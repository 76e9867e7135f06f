# tessaly_module(<Folder> [DEPS targets...] [PUBLIC_DEPS targets...])
#
# One static library per top-level folder, named tessaly_<folder in lower case>.
# Sources are every .cpp/.h below the folder (new files need no CMake edit).
# A folder without sources yet becomes an interface library so that
# dependants can already name it.
function(tessaly_module folder)
  cmake_parse_arguments(ARG "" "" "DEPS;PUBLIC_DEPS" ${ARGN})
  string(TOLOWER "${folder}" lower)
  set(target "tessaly_${lower}")
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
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
  set(TESSALY_MODULE_TARGET ${target} PARENT_SCOPE)
endfunction()
