# The browser build (em++ from Debian's emscripten, through `make web`): the same program and
# machine as WebAssembly. Nothing is fetched: no emscripten ports, no pkg-config (which would
# find the build machine's libraries). What the native build makes with FreeType and the C
# library's CP932 converter at build time (the font image, the Shift-JIS tables) is taken from
# a native build tree, since neither exists for wasm.
set(QUIVAR_NATIVE_BUILD "" CACHE PATH "A native build tree whose generated font image and CP932 tables the browser build compiles in")
foreach(file cp932_tables.cpp kanji_font_image.cpp)
  if(NOT EXISTS ${QUIVAR_NATIVE_BUILD}/generated/${file})
    message(FATAL_ERROR "QUIVAR_NATIVE_BUILD='${QUIVAR_NATIVE_BUILD}' has no generated/${file}: build the native "
                        "tree first (make web does)")
  endif()
endforeach()

# The program leaves through an exception (ProgramExit); emscripten ignores them unless asked,
# and Debian's prebuilt system libraries have only the JavaScript-based variant.
add_compile_options(-fexceptions)
add_link_options(-fexceptions -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=134217728 -sTOTAL_STACK=1048576)
# The size of the .wasm matters more than the last per cent of speed: -O2, not -O3.
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG")
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG")
# wasm has no memory files: the EMS pages live in one buffer.
set(QUIVAR_EMS_STORE buffer CACHE STRING "The EMS driver's default page store: memfd or buffer" FORCE)
set(QUIVAR_TESTS OFF CACHE BOOL "" FORCE)
set(QUIVAR_BENCH OFF CACHE BOOL "" FORCE)
set(QUIVAR_CCACHE OFF CACHE BOOL "" FORCE)

# What a suspending executable's two links need: the text form of a module and Python.
find_program(QUIVAR_WASM_DIS wasm-dis REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# An executable of the program that suspends in the host's waits (ASYNCIFY). ASYNCIFY
# instruments only the functions through which a chain of calls reaches a suspension: a
# first link of the same module without it (TARGET-probe, its names and link map kept) is
# read by web/suspending_functions.py. By default ASYNCIFY would instrument every function
# that makes an indirect call: the .wasm half as large again. CHECKED adds ASYNCIFY's
# assertions: a suspension through a function left out stops the program there (a trap)
# instead of breaking its stack.
function(quivar_web_suspending_program target)
  cmake_parse_arguments(arg "CHECKED" "" "OPTIONS" ${ARGN})
  foreach(t ${target} ${target}-probe)
    add_executable(${t} ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
    quivar_layer_includes(${t} PRIVATE entry)
    target_link_libraries(${t} PRIVATE quivar_host)
    quivar_link_program(${t})
    target_link_options(${t} PRIVATE ${arg_OPTIONS})
    set_target_properties(${t} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR} SUFFIX .js)
  endforeach()
  set(base ${PROJECT_BINARY_DIR}/${target})
  # Unoptimized: a function the final link inlines is still listed by its own name.
  target_link_options(${target}-probe PRIVATE -O0 --profiling-funcs -Wl,--print-map)
  set_target_properties(${target}-probe PROPERTIES RULE_LAUNCH_LINK "${PROJECT_SOURCE_DIR}/web/link.sh --map ${base}-probe.map")
  set_target_properties(${target} PROPERTIES RULE_LAUNCH_LINK "${PROJECT_SOURCE_DIR}/web/link.sh")
  add_custom_command(
    OUTPUT ${base}-suspending.txt
    COMMAND ${QUIVAR_WASM_DIS} ${base}-probe.wasm -o ${base}-probe.wat
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/web/suspending_functions.py ${base}-probe.wat
            ${base}-probe.map ${base}-suspending.txt
    DEPENDS ${target}-probe ${PROJECT_SOURCE_DIR}/web/suspending_functions.py
    COMMENT "Listing the functions ${target} suspends through"
    VERBATIM)
  add_custom_target(${target}-suspending DEPENDS ${base}-suspending.txt)
  add_dependencies(${target} ${target}-suspending)
  target_link_options(${target} PRIVATE -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536
                      -sASYNCIFY_ONLY=@${base}-suspending.txt)
  if(arg_CHECKED)
    target_link_options(${target} PRIVATE -sASSERTIONS=1 --profiling-funcs)
  endif()
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${base}-suspending.txt)
endfunction()
