// platform/windows/console_input.cpp: a byte of standard input without waiting, for
// the byte after a carriage return: a console gives nothing more until the
// next line is typed, a file or pipe has the line feed ready.
#include "platform/windows/console_input.h"

#include <poll.h>

int PlatformReadByteIfReady(FILE* stream)
{
    // Bytes already read ahead into the stream's buffer are ready.
    if (stream->_IO_read_ptr < stream->_IO_read_end)
        return getc(stream);
    pollfd ready { fileno(stream), POLLIN, 0 };
    if (poll(&ready, 1, 0) != 1 || !(ready.revents & (POLLIN | POLLHUP)))
        return -1;
    return getc(stream);
}
