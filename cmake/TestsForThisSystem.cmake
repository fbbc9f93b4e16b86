# clipcomb_tests_for_this_system(VAR): keeps in the list VAR the test
# sources that build for the target system. The fake site (tests/) is a
# Linux program, so for Windows the tests that use it are left out.
function(clipcomb_tests_for_this_system var)
  if(NOT WIN32)
    return()
  endif()
  set(kept)
  foreach(source IN LISTS ${var})
    file(STRINGS ${source} uses_fake_site REGEX "#include \"(fake_site|http/http_client_fixture)\\.h\"")
    if(NOT uses_fake_site)
      list(APPEND kept ${source})
    endif()
  endforeach()
  set(${var} ${kept} PARENT_SCOPE)
endfunction()
