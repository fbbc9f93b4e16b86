# clipcomb_tests_for_this_system(VAR): keeps in the list VAR the test
# sources that build for the target system. The fake site (tests/) is a
# Linux program, and so is a test that serves with POSIX sockets of its own:
# for Windows the tests that use either are left out.
function(clipcomb_tests_for_this_system var)
  if(NOT WIN32)
    return()
  endif()
  set(kept)
  foreach(source IN LISTS ${var})
    file(STRINGS ${source} linux_only
         REGEX "#include (\"(fake_site|http/http_client_fixture)\\.h\"|<(arpa|netinet|sys)/)")
    if(NOT linux_only)
      list(APPEND kept ${source})
    endif()
  endforeach()
  set(${var} ${kept} PARENT_SCOPE)
endfunction()
