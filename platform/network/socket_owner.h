// platform/network/socket_owner.h: who owns the other end of a loopback TCP
// connection, from the kernel's TCP tables.
//
// Any user of the machine may listen on a loopback port; a process that
// connects to a well-known port cannot tell from the connection alone that
// it reached a program of its own user. The kernel lists every TCP socket
// with its owner's user id (/proc/net/tcp and /proc/net/tcp6), and that is
// what the check reads.
#pragma once

// For a connected TCP socket whose peer is on the loopback: true when the
// peer's socket, or failing that the socket listening on the peer's port,
// belongs to this process's effective user. False for any other owner, for
// a peer that is not on the loopback, when the descriptor is no connected
// IPv4 socket, or when no table lists the peer.
bool PlatformLoopbackPeerIsOwnUser(int descriptor);
