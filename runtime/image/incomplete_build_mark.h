// runtime/image/incomplete_build_mark.h
//
// The file by which a development-mode folder says that its six .dat files
// may be a mix of two builds. The image builder makes it (and flushes it to
// the disk) before it renames the first new file into place and removes it
// after the last one; a build stopped in between leaves it behind, and the
// next build that finishes removes it. The runtime runs nothing from a
// folder that holds it. Shared by the runtime and the image builder, which
// is a program of the build machine: nothing but the name lives here.
#pragma once

inline constexpr char kIncompleteBuildMark[] = "build.incomplete";
