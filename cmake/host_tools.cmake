# The tools that run during the build (the image builder, the DLL builder)
# are built for the build machine itself, by its own compiler without -m32,
# in a sub-build of tools/host inside this build folder. They run natively
# wherever the build runs, so making images never goes through the emulator
# and never takes a sanitized i386 program's time under it. In a sanitizer
# tree they are sanitized too.
#
# TALVEX_IMAGE_BUILDER and TALVEX_PE_DLL_BUILDER hold their paths; a step
# that runs one depends on the path and on the target talvex_host_tools.
include(ExternalProject)

set(TALVEX_HOST_CXX_COMPILER "${CMAKE_CXX_COMPILER}" CACHE FILEPATH
    "The compiler of the build machine's own tools (used without -m32)")
set(_host_tools_output "${CMAKE_BINARY_DIR}/tools")
set(TALVEX_IMAGE_BUILDER "${_host_tools_output}/talvex_image_builder")
set(TALVEX_PE_DLL_BUILDER "${_host_tools_output}/talvex_pe_dll_builder")
set(TALVEX_IMAGE_BUILDER_FUZZ "${_host_tools_output}/talvex_image_builder_fuzz")

set(_host_arguments
    -DCMAKE_CXX_COMPILER=${TALVEX_HOST_CXX_COMPILER}
    -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
    -DTALVEX_SANITIZE=${TALVEX_SANITIZE}
    -DTALVEX_WERROR=${TALVEX_WERROR}
    -DTALVEX_SOURCE_ROOT=${CMAKE_SOURCE_DIR}
    -DCMAKE_RUNTIME_OUTPUT_DIRECTORY=${_host_tools_output})
if(CMAKE_CXX_COMPILER_LAUNCHER)
    list(APPEND _host_arguments -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER})
endif()

# Always built: the sub-build itself knows whether a source changed, and
# relinks a tool (and so remakes what it made) only then.
ExternalProject_Add(talvex_host_tools
    SOURCE_DIR "${CMAKE_SOURCE_DIR}/tools/host"
    PREFIX "${CMAKE_BINARY_DIR}/tools/host-steps"
    BINARY_DIR "${CMAKE_BINARY_DIR}/tools/host"
    CMAKE_ARGS ${_host_arguments}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS "${TALVEX_IMAGE_BUILDER}" "${TALVEX_PE_DLL_BUILDER}" "${TALVEX_IMAGE_BUILDER_FUZZ}")
