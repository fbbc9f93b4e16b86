# clipcomb_test_program(NAME LABEL LABEL SOURCES FILE... [POSIX_SOURCES FILE...]
#                       [LIBRARIES LIB...]): the GoogleTest program NAME of the
# tests in SOURCES, linked with LIBRARIES, its tests labelled LABEL for ctest.
# POSIX_SOURCES are the tests that need the fake site (tests/, a Linux
# program) or serve with POSIX sockets of their own: they are built, linked
# with the fake site, everywhere but Windows.
function(clipcomb_test_program name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "LABEL" "SOURCES;POSIX_SOURCES;LIBRARIES")
  set(sources ${arg_SOURCES})
  set(libraries ${arg_LIBRARIES})
  if(NOT WIN32 AND arg_POSIX_SOURCES)
    list(APPEND sources ${arg_POSIX_SOURCES})
    list(APPEND libraries fake_site)
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${libraries} GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${arg_LABEL})
endfunction()
