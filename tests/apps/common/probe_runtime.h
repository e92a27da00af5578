/* tests/apps/common/probe_runtime.h
 *
 * The entry points that the probe runtime (probe_runtime.cpp, the target
 * talvex_probe_runtime) adds to the runtime's: an application built with
 * RUNTIME talvex_probe_runtime may call them. */
#ifndef TALVEX_PROBE_RUNTIME_H
#define TALVEX_PROBE_RUNTIME_H

#include "tools/app/talvex_app.h"

/* "name+offset" of the image method that `code` lies in, or "(no method)". */
StringRecord* ProbeMethodAt(void const* code);
/* The image method that called it, as a raise names an exception's Stack. */
StringRecord* ProbeCallerMethod(void);
/* 1: the executable holds the data of 'TEXT' resource `id` at its recorded
 * file position; -1: it does not; 0: no position (.dat files); -2: no such
 * resource. */
int32_t ProbeTextResourceInFile(int32_t id);
/* The image's option text (one reference), or nil. */
StringRecord* ProbeOptionText(void);

#endif
