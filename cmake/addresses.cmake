# The outside addresses built into the program and its pages: the C++ code gets them as compile
# definitions, the pages as the generated script fragment overlay/addresses.js.in.
set(QZ_SITE_BASE "https://zumbrix5.ru" CACHE STRING "Base URL of the product site")
set(QZ_UPDATE_ENDPOINT "${QZ_SITE_BASE}/updates/zumbrix5-desk/latest.json" CACHE STRING "Address of the update document")
set(QZ_SERVERS_API_BASE "https://api.solvanne-rp.ru" CACHE STRING "Base URL of the game projects' servers API")
set(QZ_WIKI_BASE "https://wiki.solvanne-rp.ru" CACHE STRING "Base URL of the first project's game wiki")

# Each is an http(s) address without a trailing slash; its host name goes to the pages.
foreach(name QZ_SITE_BASE QZ_UPDATE_ENDPOINT QZ_SERVERS_API_BASE QZ_WIKI_BASE)
  if(NOT "${${name}}" MATCHES "^https?://([A-Za-z0-9.-]+)(:[0-9]+)?(/[A-Za-z0-9._~/-]*[^/])?$")
    message(FATAL_ERROR "${name} must be an http(s) address without a trailing slash: '${${name}}'")
  endif()
  set(${name}_HOST "${CMAKE_MATCH_1}")
endforeach()
