# cmake -DCHECK=<CheckLayering.cmake> -DFIXTURE=<fixture tree> -DWORK=<scratch folder> -P ...
#
# The layering check against a small tree: it passes on the tree as it is, and fails, naming the
# file, on each fault added to a copy of it: an upward include, an include of a folder the table
# does not list, a folder the table does not know, a table arrow pointing up, and a pending line
# whose include is gone.
cmake_minimum_required(VERSION 3.25)

set(failures "")

# Runs the check on a fresh copy of the fixture after `setup` (a CMake snippet run with TREE set
# to the copy); `expect` is empty for a pass, else text the failure must print.
function(check_case name setup expect)
  set(TREE "${WORK}/${name}")
  file(REMOVE_RECURSE "${TREE}")
  file(COPY "${FIXTURE}/" DESTINATION "${TREE}")
  cmake_language(EVAL CODE "${setup}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -DROOT=${TREE} -DTABLE=${TREE}/Layers.txt -P "${CHECK}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(expect STREQUAL "")
    if(NOT result EQUAL 0)
      set(failures "${failures}\n${name}: expected a pass, got:\n${out}" PARENT_SCOPE)
    endif()
  else()
    string(FIND "${out}" "${expect}" at)
    if(result EQUAL 0 OR at EQUAL -1)
      set(failures "${failures}\n${name}: expected a failure naming \"${expect}\", got (exit ${result}):\n${out}"
          PARENT_SCOPE)
    endif()
  endif()
  message("${name}: exit ${result}")
endfunction()

check_case(tree_as_it_is "" "")

check_case(upward_include
  [[file(WRITE "${TREE}/tessaly/Store/Upward.cpp" "#include \"tessaly/Shell/Root.h\"\n")]]
  "tessaly/Store/Upward.cpp includes tessaly/Shell/Root.h: tessaly/Store may not include tessaly/Shell")

check_case(library_includes_the_app
  [[file(APPEND "${TREE}/Persistence/Database.h" "#include \"tessaly/App/Settings.h\"\n")]]
  "Persistence/Database.h includes tessaly/App/Settings.h: Persistence may not include tessaly/App")

check_case(folder_missing_from_the_table
  [[file(WRITE "${TREE}/tessaly/Feed/Feed.cpp" "#include \"tessaly/App/Settings.h\"\n")]]
  "tessaly/Feed/Feed.cpp: its folder tessaly/Feed is not in the table")

check_case(table_arrow_pointing_up
  [[file(APPEND "${TREE}/Layers.txt" "tessaly/Panel: tessaly/Feed\ntessaly/Feed: libraries\n")]]
  "tessaly/Panel may include tessaly/Feed, which does not stand above it in the table")

check_case(pending_include_listed
  [[file(WRITE "${TREE}/tessaly/App/Upward.cpp" "#include \"tessaly/Store/Store.h\"\n")
    file(APPEND "${TREE}/Layers.txt" "pending tessaly/App/Upward.cpp tessaly/Store/Store.h\n")]]
  "")

check_case(pending_include_gone
  [[file(APPEND "${TREE}/Layers.txt" "pending tessaly/App/Settings.h tessaly/Store/Store.h\n")]]
  "pending tessaly/App/Settings.h tessaly/Store/Store.h is no longer in the tree")

if(NOT failures STREQUAL "")
  message(FATAL_ERROR "${failures}")
endif()
