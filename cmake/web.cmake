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
