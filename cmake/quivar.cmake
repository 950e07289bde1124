# The program's own sources are UTF-8 and its narrow literals Shift-JIS in the binary:
# that is the encoding every text it shows or writes must have.
set(QUIVAR_SJIS_OPTIONS -finput-charset=UTF-8 -fexec-charset=CP932)

# One static library per program folder, from every .cpp file in it. A folder that has
# no sources yet is an interface library, so the others can already link to it.
function(quivar_program_library folder)
  set(dir ${PROJECT_SOURCE_DIR}/src/${folder})
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  set(target quivar_${folder})
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_compile_options(${target} PRIVATE ${QUIVAR_SJIS_OPTIONS})
    target_link_libraries(${target} PUBLIC quivar_machine)
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE quivar_machine)
  endif()
endfunction()

# The whole program: every program library (their order does not matter to the linker
# thanks to the link group).
set(QUIVAR_PROGRAM_LIBS quivar_shell quivar_tracks quivar_formats quivar_edit quivar_view
    quivar_sound quivar_dos quivar_ui)
function(quivar_link_program target)
  target_link_libraries(${target} PRIVATE
    "$<LINK_GROUP:RESCAN,${QUIVAR_PROGRAM_LIBS}>" quivar_machine)
endfunction()
