# Writes the served tree into OUT/web: every file of web/ as it is, except that the public pages get
# the operator's details of operator.cmake in place of their {{OPERATOR_...}} placeholders, and
# index.html put together from page/index.html, whose lines "<!-- include: PART -->" stand for the
# files page/PART.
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

include("${CMAKE_CURRENT_LIST_DIR}/operator.cmake")
# The telephone link is the number without its spaces.
string(REPLACE " " "" OPERATOR_PHONE_LINK "${OPERATOR_PHONE}")
set(operator_fields NAME COMPANY_NUMBER ADDRESS EMAIL PHONE PHONE_LINK)
file(GLOB public_pages RELATIVE "${ROOT}/web" "${ROOT}/web/*.html" "${ROOT}/web/duzevad/*.html")
set(filled_pages "")
foreach(name IN LISTS public_pages)
  file(READ "${ROOT}/web/${name}" content)
  foreach(field IN LISTS operator_fields)
    string(REPLACE "{{OPERATOR_${field}}}" "${OPERATOR_${field}}" content "${content}")
  endforeach()
  string(REGEX MATCH "{{OPERATOR_[^}]*}}" unknown "${content}")
  if(unknown)
    message(FATAL_ERROR "web/${name} names ${unknown}, which operator.cmake does not set")
  endif()
  # Kept in a variable of its own, so that a semicolon of the text does not split a list.
  set(filled_${name} "${content}")
  list(APPEND filled_pages "${name}")
endforeach()

file(REMOVE_RECURSE "${OUT}/web")
file(COPY "${ROOT}/web/" DESTINATION "${OUT}/web")
foreach(name IN LISTS filled_pages)
  file(WRITE "${OUT}/web/${name}" "${filled_${name}}")
endforeach()
file(WRITE "${OUT}/web/index.html" "${html}")
