// services/sockets/socket_descriptor.h
//
// The close of a socket core's descriptor, shared by the TCP and UDP cores'
// Close and Reset. A descriptor that a core drops while it is open is lost
// to the process, so every path that forgets one closes it here first.
#pragma once

#include "services/sockets/winsock_binding.h"

#include <cstdint>

// Closes `descriptor` through the bound table when it holds one (a negative
// value holds none, and is never handed to the table), then marks it closed.
inline void CloseSocketDescriptor(int32_t& descriptor)
{
    PosixSocketFunctions& functions = SocketFunctions();
    if (descriptor >= 0 && functions.closeSocket)
        functions.closeSocket(winsock::SOCKET(descriptor));
    descriptor = -1;
}
