// tools/image_builder/runtime_debug_file.h
//
// The runtime's debug file as a debugger finds it from an application made
// of the runtime. An application is a copy of the runtime, so it carries the
// runtime's debug link (the section .gnu_debuglink: the debug file's name
// and the CRC-32 of the debug file's bytes) and its GNU build id; gdb looks
// for a file of that name beside the application and uses it only when its
// CRC-32 is the link's ("CRC mismatch" otherwise). The builder links the
// runtime's debug file beside each application, checks that the file it
// links is the runtime's own (its build id and its CRC-32), and warns of a
// runtime that gives a debugger nothing.
#pragma once

#include "tools/image_builder/build_error.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace imagetool {

// What identifies the runtime's debug file.
struct DebugFileIdentity {
    std::string linkName;          // the file name the link names; "" without a usable link
    std::optional<uint32_t> crc;   // the CRC-32 the link holds; none when it holds none
    Bytes buildId;                 // the runtime's GNU build id; empty when it carries none
};

// The identity of the debug file of the ELF32 executable `executable`. A
// link whose name is not a plain file name is taken as no link: it is not
// followed. An executable that is not a sound ELF32 file has neither link
// nor build id (appending to it fails with the reason).
DebugFileIdentity RuntimeDebugFile(Bytes const& executable);

// The CRC-32 that a debug link holds of its file's bytes (zlib's crc32,
// value for value): `crc` is the value of the bytes before (0 for none).
uint32_t DebugLinkCrc32(uint32_t crc, uint8_t const* bytes, size_t count);

// The file name that the executable's debug link names, or "" when it has
// none.
std::string DebugLinkName(Bytes const& executable);

// "" when the file at `file` is the debug file that `identity` describes;
// else why it is not, for a message: it cannot be read, it is not an ELF32
// file, its build id is another one, or the CRC-32 of its bytes is not the
// link's. A file without a build id, or a link without a CRC-32, is judged
// by what there is.
std::string DebugFileMismatch(DebugFileIdentity const& identity, std::string const& file);

// What the builder does about the runtime's debug file for one application.
struct RuntimeDebugFileCheck {
    // The debug file to link beside the application: the runtime's link,
    // when the file it names lies beside the runtime and is the runtime's
    // own; else no link name.
    DebugFileIdentity linked;
    // "" when a debugger finds the runtime's symbols from the application:
    // the runtime carries its debug information (.debug_info), or links to
    // a debug file that lies beside it and is its own. Else a warning that
    // says what is missing (no debug information and no link; a link to a
    // file that is not beside it, as a copy made by strip keeps the link,
    // not the file; a file beside it that is not the runtime's) and what to
    // do, naming the files by the paths given.
    std::string warning;
};
RuntimeDebugFileCheck CheckRuntimeDebugFile(Bytes const& executable, std::string const& runtimePath,
                                            std::string const& outputPath);

// Puts a symbolic link called `identity.linkName` beside the output, to the
// file of that name beside the runtime, so that gdb and addr2line find the
// runtime's debug information from the application as from the runtime.
// Nothing is done when there is no link name or no such file, or both lie
// in one folder. Answers "" or what the user should be told: a file of that
// name that is not the runtime's debug file is in the way (it is left
// alone; a copy of the debug file is taken as it), or the link cannot be
// made.
std::string LinkDebugFileBeside(std::string const& runtimePath, std::string const& outputPath,
                                DebugFileIdentity const& identity);

} // namespace imagetool
