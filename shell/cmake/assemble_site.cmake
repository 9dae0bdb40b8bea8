# Writes the served tree into OUT/web: every file of web/ as it is, and index.html put together
# from page/index.html, whose lines "<!-- include: PART -->" stand for the files page/PART.
# Run as: cmake -DROOT=<repository> -DOUT=<folder> -P assemble_site.cmake
if(NOT ROOT OR NOT OUT)
  message(FATAL_ERROR "assemble_site.cmake needs ROOT and OUT")
endif()

set(page "${ROOT}/page")
file(READ "${page}/index.html" html)
# Include lines hold no semicolon, so the matches form a clean list.
string(REGEX MATCHALL "<!-- include: [^ \n]+ -->\n" include_lines "${html}")
if(NOT include_lines)
  message(FATAL_ERROR "page/index.html includes no part")
endif()
foreach(line IN LISTS include_lines)
  string(REGEX REPLACE "<!-- include: ([^ \n]+) -->\n" "\\1" part "${line}")
  if(NOT EXISTS "${page}/${part}" OR IS_DIRECTORY "${page}/${part}")
    message(FATAL_ERROR "page/index.html includes page/${part}, which does not exist")
  endif()
  file(READ "${page}/${part}" content)
  string(REPLACE "${line}" "${content}" html "${html}")
endforeach()

file(REMOVE_RECURSE "${OUT}/web")
file(COPY "${ROOT}/web/" DESTINATION "${OUT}/web")
file(WRITE "${OUT}/web/index.html" "${html}")
