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
    tools/image_builder/image_parts.cpp
    tools/image_builder/runtime_appender.cpp)
set(TALVEX_IMAGE_BUILDER_MAIN_SOURCES tools/image_builder/main.cpp)
set(TALVEX_PE_DLL_BUILDER_SOURCES
    tools/pe_dll_builder/pe_dll_builder.cpp
    tools/pe_dll_builder/main.cpp)
