// runtime/image/incomplete_build_mark.h
//
// The files by which a development-mode folder keeps its six .dat files
// from being a mix of two builds.
//
// The mark says that they may be one: the image builder makes it (and
// flushes it to the disk) before it renames the first new file into place
// and removes it after the last one; a build stopped in between leaves it
// behind, and the next build that finishes removes it. The runtime runs
// nothing from a folder that holds it.
//
// The lock keeps builds and starts apart: a build holds it exclusively
// (flock) from before it makes the mark to after it removed it, so a
// second build into the folder waits; a start holds it shared while it
// looks for the mark and reads the six files, and refuses the folder, as
// one that holds the mark, while a build holds it. It is made by the first
// build and never removed: a lock file that goes while it is held no longer
// keeps out whoever opens the name next. So builds and starts lock the
// folder itself (flock on a descriptor of it) in the same way, after the
// lock file: a folder that holds files cannot be deleted, and a lock file
// deleted while a build holds it then lets no second build or start in. A
// lock file locked after it was replaced is opened again.
//
// Shared by the runtime and the image builder, which is a program of the
// build machine: nothing but the names lives here.
#pragma once

inline constexpr char kIncompleteBuildMark[] = "build.incomplete";
inline constexpr char kBuildLockFile[] = "build.lock";
