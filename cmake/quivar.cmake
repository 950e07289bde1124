# The program's own sources are UTF-8 and its narrow literals Shift-JIS in the binary:
# that is the encoding every text it shows or writes must have (QUIVAR_SJIS_OPTIONS).
include(${CMAKE_CURRENT_LIST_DIR}/sjis_literals.cmake)

# Coverage-guided fuzzing with clang's libFuzzer (make fuzz): every library is instrumented
# for it, the fuzz targets link its driver (tests/fuzz).
option(QUIVAR_LIBFUZZER "Instrument for libFuzzer and build the fuzz_* executables (clang)" OFF)
if(QUIVAR_LIBFUZZER)
  add_compile_options(-fsanitize=fuzzer-no-link
                      -fsanitize-coverage-ignorelist=${CMAKE_CURRENT_LIST_DIR}/fuzz_coverage_ignore.txt)
endif()

# One static library per program folder, from every .cpp file in it (a subfolder such as
# edit/commands is a library of its own, one layer above its parent). A folder that has
# no sources yet is an interface library, so the others can already link to it.
function(quivar_program_library folder)
  set(dir ${PROJECT_SOURCE_DIR}/src/${folder})
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  string(REPLACE "/" "_" name ${folder})
  set(target quivar_${name})
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_compile_options(${target} PRIVATE ${QUIVAR_SJIS_OPTIONS})
    target_link_libraries(${target} PUBLIC quivar_machine)
    set_property(GLOBAL APPEND PROPERTY QUIVAR_STATIC_PROGRAM_LIBS ${target})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE quivar_machine)
  endif()
endfunction()

# The whole program: every program library that has sources, top first. The folders are
# made bottom to top and each includes only those below it (tests/shell/layout_test.cpp), so
# a single pass of the linker over the reversed list finds every symbol: no link group.
function(quivar_link_program target)
  get_property(libs GLOBAL PROPERTY QUIVAR_STATIC_PROGRAM_LIBS)
  list(REVERSE libs)
  target_link_libraries(${target} PRIVATE ${libs} quivar_machine)
endfunction()
