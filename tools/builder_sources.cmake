# tools/builder_sources.cmake
#
# The sources of the image builder and the DLL builder, from the top of the
# source tree. The build machine's own tools (tools/host) and the i386 builds
# that the tools' tests link take them from here.

set(TALVEX_IMAGE_BUILDER_LIB_SOURCES
    tools/image_builder/build_error.cpp
    tools/image_builder/builder_command.cpp
    tools/image_builder/elf_object.cpp
    tools/image_builder/image_damage.cpp
    tools/image_builder/image_linker.cpp
    tools/image_builder/image_map.cpp
    tools/image_builder/image_parts.cpp
    tools/image_builder/runtime_appender.cpp
    tools/image_builder/runtime_debug_file.cpp
    tools/image_builder/staged_files.cpp
    tools/image_builder/runtime_symbol_names.cpp)
set(TALVEX_IMAGE_BUILDER_MAIN_SOURCES tools/image_builder/main.cpp)
set(TALVEX_PE_DLL_BUILDER_SOURCES
    tools/pe_dll_builder/pe_dll_builder.cpp
    tools/pe_dll_builder/main.cpp)

# Writes <binary_dir>/runtime_symbol_names_list.cpp, the names of
# tools/symbol_names.txt as a C++ array for the image builder's check of
# external calls, and appends it to TALVEX_IMAGE_BUILDER_LIB_SOURCES (as an
# absolute path). The file is written anew only when the names change, and
# a change of the list configures again.
function(talvex_add_builder_symbol_names source_root binary_dir)
    set(_list "${source_root}/tools/symbol_names.txt")
    file(STRINGS "${_list}" _names REGEX "^[A-Za-z_]")
    list(TRANSFORM _names REPLACE "^(.+)$" "    \"\\1\",")
    list(JOIN _names "\n" TALVEX_SYMBOL_NAME_LINES)
    set(_output "${binary_dir}/runtime_symbol_names_list.cpp")
    configure_file("${source_root}/tools/image_builder/runtime_symbol_names_list.cpp.in" "${_output}" @ONLY)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_list}")
    set(TALVEX_IMAGE_BUILDER_LIB_SOURCES ${TALVEX_IMAGE_BUILDER_LIB_SOURCES} "${_output}" PARENT_SCOPE)
endfunction()
