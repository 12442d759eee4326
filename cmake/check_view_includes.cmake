# The painters of src/view/ stand below the App: from src/app/ they (and the two folders they
# build on, src/app/document/ and src/app/input/) include only src/app/document/ and
# src/app/input/. Run as `cmake -DSOURCE_DIR=<repo> -P check_view_includes.cmake`; fails with the
# offending lines.
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()
file(GLOB_RECURSE checked
  ${SOURCE_DIR}/src/view/*.h ${SOURCE_DIR}/src/view/*.cpp
  ${SOURCE_DIR}/src/app/document/*.h ${SOURCE_DIR}/src/app/document/*.cpp
  ${SOURCE_DIR}/src/app/input/*.h ${SOURCE_DIR}/src/app/input/*.cpp)
set(offences "")
foreach(file IN LISTS checked)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]app/")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "[\"<]app/(document|input)/")
      file(RELATIVE_PATH rel ${SOURCE_DIR} ${file})
      string(STRIP "${line}" line)
      string(APPEND offences "  ${rel}: ${line}\n")
    endif()
  endforeach()
endforeach()
if(NOT checked)
  message(FATAL_ERROR "no sources found under ${SOURCE_DIR}/src/view")
endif()
if(offences)
  message(FATAL_ERROR "src/view/ may include from src/app/ only document/ and input/:\n${offences}")
endif()
