# cmake -P sources_listed_test.cmake: every .cc file of the tree is named in
# the CMakeLists.txt of its folder (a fuzz target X_fuzz.cc as
# clipcomb_fuzz_target(X ...)). The build lists its sources by name, so a
# file left out would be a test that never runs or code that never builds.
get_filename_component(root ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
file(GLOB_RECURSE sources RELATIVE ${root}
     ${root}/src/*.cc ${root}/tests/*.cc ${root}/bench/*.cc ${root}/tools/*.cc ${root}/fuzz/*.cc)
set(missing "")
foreach(source IN LISTS sources)
  get_filename_component(folder ${source} DIRECTORY)
  get_filename_component(name ${source} NAME)
  file(READ ${root}/${folder}/CMakeLists.txt lists)
  string(REGEX REPLACE "_fuzz\\.cc$" "" target ${name})
  string(REGEX MATCH "(^|[ \t\n(/])${name}([ \t\n)]|$)" named "${lists}")
  if(NOT named AND folder STREQUAL "fuzz")
    string(FIND "${lists}" "clipcomb_fuzz_target(${target} " named_target)
    if(NOT named_target EQUAL -1)
      set(named TRUE)
    endif()
  endif()
  if(NOT named)
    list(APPEND missing ${source})
  endif()
endforeach()
if(missing)
  list(JOIN missing "\n  " missing)
  message(FATAL_ERROR "not named in their folder's CMakeLists.txt:\n  ${missing}")
endif()
