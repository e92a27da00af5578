// platform/windows/console_input.h: reading standard input one byte at a time.
#pragma once

#include <cstdio>

// The next byte of the stream when one can be had without waiting (in the
// stream's buffer already, or ready on its descriptor), else -1; the end of
// input is -1 too, with the stream's end-of-file indicator set.
int PlatformReadByteIfReady(FILE* stream);
