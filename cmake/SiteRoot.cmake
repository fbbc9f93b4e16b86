# clipcomb_check_site_root(VALUE ERROR_VAR): sets ERROR_VAR to why VALUE is
# not a usable site address, or to "" when it is one. A site address is
# http:// or https://, then a host name, an IPv4 address or a bracketed IPv6
# address, then an optional port from 1 to 65535; no path, no trailing slash.
function(clipcomb_check_site_root value error_var)
  set(label "[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?")
  set(name "${label}(\\.${label})*")
  set(ipv6 "\\[[0-9A-Fa-f.]*:[0-9A-Fa-f:.]*\\]")
  set(why "")
  if(NOT value MATCHES "^https?://(${name}|${ipv6})(:[0-9]+)?$")
    string(CONCAT why "must look like http://host, https://host:port or http://[IPv6 address]:port "
                      "(no path, no trailing slash)")
  elseif(value MATCHES ":([0-9]+)$")
    set(port "${CMAKE_MATCH_1}")
    if(port MATCHES "^0" OR port GREATER 65535)
      set(why "has port ${port}, outside 1 to 65535")
    endif()
  endif()
  set(${error_var} "${why}" PARENT_SCOPE)
endfunction()
