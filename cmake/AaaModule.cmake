# aaa_add_module(<name> PACKAGE <dotted.package> SOURCES <file>...)
#
# Builds the extension module <name> (entry point PyInit_<name>) into <dotted.package>.
# Each module links the glue library and the C++ runtime statically and never libpython,
# so that it needs only the C and math libraries at run time.
function(aaa_add_module name)
  cmake_parse_arguments(ARG "" "PACKAGE" "SOURCES" ${ARGN})
  if(NOT ARG_PACKAGE OR NOT ARG_SOURCES)
    message(FATAL_ERROR "aaa_add_module(${name}): PACKAGE and SOURCES are required")
  endif()
  pybind11_add_module(${name} MODULE NO_EXTRAS ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE aaa_glue)
  target_link_options(${name} PRIVATE -static-libstdc++ -static-libgcc -Wl,--exclude-libs,ALL
                      -Wl,--as-needed)
  string(REPLACE "." "/" destination ${ARG_PACKAGE})
  install(TARGETS ${name} LIBRARY DESTINATION ${destination})
endfunction()
