# The fonts are compiled into the editor: it links neither FreeType nor fontconfig, and with
# no font file to be found (fontconfig's directories empty, PC98_FONT_DIR an empty directory
# and, where a mount namespace can be had, /usr/share/fonts hidden) it draws the same first
# screen as with them.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/empty ${WORK}/with ${WORK}/without)

execute_process(COMMAND readelf -d ${QUIVAR} OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT dynamic MATCHES "NEEDED")
  message(FATAL_ERROR "readelf -d ${QUIVAR} failed (${status})")
endif()
if(dynamic MATCHES "libfreetype|libfontconfig")
  message(FATAL_ERROR "the editor links a font library:\n${dynamic}")
endif()

file(WRITE ${WORK}/script "move 620 300\ndump first.dump\nkey Q\nkey RETURN\n")
set(ENV{PC98_HOST} headless)
set(ENV{PC98_SCRIPT} ${WORK}/script)
execute_process(COMMAND ${QUIVAR} WORKING_DIRECTORY ${WORK}/with RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT EXISTS ${WORK}/with/first.dump)
  message(FATAL_ERROR "with the fonts installed: status ${status}, stderr '${err}'")
endif()

file(WRITE ${WORK}/fonts.conf "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
                              "<fontconfig>\n  <cachedir>${WORK}/cache</cachedir>\n</fontconfig>\n")
set(ENV{FONTCONFIG_FILE} ${WORK}/fonts.conf)
set(ENV{PC98_FONT_DIR} ${WORK}/empty)
set(run ${QUIVAR})
execute_process(COMMAND unshare -rm sh -c "mount -t tmpfs none /usr/share/fonts && test ! -e /usr/share/fonts/X11"
                RESULT_VARIABLE no_namespace OUTPUT_QUIET ERROR_QUIET)
if(no_namespace EQUAL 0)
  set(run unshare -rm sh -c "mount -t tmpfs none /usr/share/fonts && exec \"$0\"" ${QUIVAR})
else()
  message(STATUS "no mount namespace here: the fonts stay installed, only unfindable")
endif()
execute_process(COMMAND ${run} WORKING_DIRECTORY ${WORK}/without RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT EXISTS ${WORK}/without/first.dump)
  message(FATAL_ERROR "without the fonts: status ${status}, stderr '${err}'")
endif()

file(SHA256 ${WORK}/with/first.dump with)
file(SHA256 ${WORK}/without/first.dump without)
if(NOT with STREQUAL without)
  message(FATAL_ERROR "the first screen without the fonts differs from the one with them")
endif()
# And the screen has its characters: the command row's labels (rows 352..367) in colour 15,
# ordinary text.
file(READ ${WORK}/without/first.dump screen HEX OFFSET 225280 LIMIT 10240)
string(REGEX MATCHALL "[0-9a-f][0-9a-f]" pixels "${screen}")
list(FILTER pixels INCLUDE REGEX "^0f$")
list(LENGTH pixels count)
if(count LESS 1000)
  message(FATAL_ERROR "the first screen's command row has ${count} pixels of text")
endif()
