# The program's narrow literals must be Shift-JIS in the binary. GCC converts them itself
# (-fexec-charset=CP932); for other compilers (clang, em++), or with QUIVAR_ESCAPE_LITERALS,
# tools/sjis_literals.cpp runs in front of the compiler and writes their non-ASCII
# characters as \x escapes of the CP932 bytes. It is built for the build machine when the
# tree is configured, since it must exist before anything is compiled.
option(QUIVAR_ESCAPE_LITERALS "Rewrite narrow literals as CP932 escapes instead of -fexec-charset" OFF)
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(QUIVAR_ESCAPE_LITERALS ON)
endif()

set(QUIVAR_SJIS_LITERALS_TOOL ${PROJECT_BINARY_DIR}/literals/quivar-sjis-literals)
if(QUIVAR_ESCAPE_LITERALS)
  set(QUIVAR_SJIS_OPTIONS -finput-charset=UTF-8)
  # A cross compiler (em++) cannot make the tool; the build machine's own compiler can.
  if(CMAKE_CROSSCOMPILING)
    set(host_cxx c++)
  else()
    set(host_cxx ${CMAKE_CXX_COMPILER})
  endif()
  set(QUIVAR_HOST_CXX "${host_cxx}" CACHE FILEPATH "The build machine's C++ compiler, for build tools")
  set(tool_source ${PROJECT_SOURCE_DIR}/tools/sjis_literals.cpp)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${tool_source}
               ${PROJECT_SOURCE_DIR}/tools/iconv_whole.hpp ${PROJECT_SOURCE_DIR}/src/machine/utf8.hpp)
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/literals)
  execute_process(COMMAND ${QUIVAR_HOST_CXX} -std=c++20 -O2 ${QUIVAR_WARNINGS} -Werror -I${PROJECT_SOURCE_DIR}/src
                          ${tool_source} -o
                          ${QUIVAR_SJIS_LITERALS_TOOL} RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot build ${tool_source} with ${QUIVAR_HOST_CXX}:\n${errors}")
  endif()
  set(CMAKE_CXX_COMPILER_LAUNCHER ${QUIVAR_SJIS_LITERALS_TOOL} ${CMAKE_CXX_COMPILER_LAUNCHER})
else()
  set(QUIVAR_SJIS_OPTIONS -finput-charset=UTF-8 -fexec-charset=CP932)
  # The same tool, for the check that it changes nothing in what GCC makes (tests/).
  add_executable(quivar-sjis-literals ${PROJECT_SOURCE_DIR}/tools/sjis_literals.cpp)
  target_include_directories(quivar-sjis-literals PRIVATE ${PROJECT_SOURCE_DIR}/src)
  set_target_properties(quivar-sjis-literals PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/literals)
endif()
