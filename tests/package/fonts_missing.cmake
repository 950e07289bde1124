# The editor's fonts, looked up through fontconfig and then the fallback directory: with a
# fontconfig that finds nothing and the fallback pointed at an empty directory it does not
# start, names the package that has the fonts and exits with status 2; with the fonts put
# in either place it starts.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/empty ${WORK}/fc/misc ${WORK}/fallback ${WORK}/cwd)

function(fontconfig_with dirs)
  set(text "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n")
  foreach(d ${dirs})
    string(APPEND text "  <dir>${d}</dir>\n")
  endforeach()
  string(APPEND text "  <cachedir>${WORK}/cache</cachedir>\n</fontconfig>\n")
  file(WRITE ${WORK}/fonts.conf "${text}")
endfunction()

set(fonts /usr/share/fonts/X11/misc/jiskan16.pcf.gz /usr/share/fonts/X11/misc/8x16rk.pcf.gz)
foreach(f ${fonts})
  if(NOT EXISTS ${f})
    message(FATAL_ERROR "${f} is missing: install Debian's xfonts-base (scripts/install-deps.sh)")
  endif()
endforeach()

set(ENV{FONTCONFIG_FILE} ${WORK}/fonts.conf)
set(ENV{PC98_HOST} headless)
unset(ENV{PC98_SCRIPT})

# Found nowhere.
fontconfig_with("")
set(ENV{PC98_FONT_DIR} ${WORK}/empty)
execute_process(COMMAND ${QUIVAR} WORKING_DIRECTORY ${WORK}/cwd RESULT_VARIABLE status OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
if(NOT status EQUAL 2 OR NOT err MATCHES "xfonts-base" OR NOT err MATCHES "jiskan16.pcf.gz"
   OR NOT err MATCHES "8x16rk.pcf.gz" OR NOT out STREQUAL "")
  message(FATAL_ERROR "without the fonts: status ${status}, stderr '${err}', stdout '${out}'")
endif()
file(GLOB left ${WORK}/cwd/*)
if(left)
  message(FATAL_ERROR "the editor started without its fonts: it left ${left}")
endif()

# One of them missing is as bad.
file(COPY /usr/share/fonts/X11/misc/8x16rk.pcf.gz DESTINATION ${WORK}/fallback)
set(ENV{PC98_FONT_DIR} ${WORK}/fallback)
execute_process(COMMAND ${QUIVAR} WORKING_DIRECTORY ${WORK}/cwd RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 2 OR NOT err MATCHES "jiskan16.pcf.gz.*xfonts-base" OR err MATCHES "8x16rk")
  message(FATAL_ERROR "with 8x16rk alone: status ${status}, stderr '${err}'")
endif()

# The fonts in the fallback directory, or in one of fontconfig's: the editor starts.
file(COPY /usr/share/fonts/X11/misc/jiskan16.pcf.gz DESTINATION ${WORK}/fallback)
file(COPY ${fonts} DESTINATION ${WORK}/fc/misc)
foreach(place fallback fontconfig)
  if(place STREQUAL "fallback")
    fontconfig_with("")
    set(ENV{PC98_FONT_DIR} ${WORK}/fallback)
  else()
    fontconfig_with("${WORK}/fc")
    set(ENV{PC98_FONT_DIR} ${WORK}/empty)
  endif()
  execute_process(COMMAND ${QUIVAR} /? WORKING_DIRECTORY ${WORK}/cwd RESULT_VARIABLE status OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT err STREQUAL "" OR NOT out MATCHES "QUIVAR")
    message(FATAL_ERROR "with the fonts in the ${place} directory: status ${status}, stderr '${err}'")
  endif()
endforeach()
