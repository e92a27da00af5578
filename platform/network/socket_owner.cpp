// platform/network/socket_owner.cpp: the owner check over the kernel's TCP tables.
// Only platform/ calls POSIX directly.
#include "platform/network/socket_owner.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr unsigned kStateEstablished = 0x01;
constexpr unsigned kStateListen = 0x0A;

// An end as the tables write it: the address word as stored in memory
// (network order read as a host word) and the port.
struct TableEnd {
    uint32_t address;
    unsigned port;
};

struct TableEntry {
    TableEnd local;
    TableEnd remote;
    unsigned state;
    unsigned uid;
};

// "0100007F:1F90" in /proc/net/tcp; in /proc/net/tcp6 32 digits, of which
// only IPv4-mapped addresses are taken (::ffff:a.b.c.d ends in the word).
bool parse_end(char const* text, TableEnd& end)
{
    char const* colon = std::strchr(text, ':');
    if (!colon)
        return false;
    size_t const digits = size_t(colon - text);
    unsigned port = 0;
    if (std::sscanf(colon + 1, "%4X", &port) != 1)
        return false;
    unsigned address = 0;
    if (digits == 8) {
        if (std::sscanf(text, "%8X", &address) != 1)
            return false;
    } else if (digits == 32) {
        if (std::strncmp(text, "0000000000000000FFFF0000", 24) != 0
            || std::sscanf(text + 24, "%8X", &address) != 1)
            return false;
    } else {
        return false;
    }
    end = { address, port };
    return true;
}

bool parse_entry(char const* line, TableEntry& entry)
{
    char local[64];
    char remote[64];
    unsigned state = 0;
    unsigned uid = 0;
    if (std::sscanf(line, " %*u: %63s %63s %X %*s %*s %*s %u", local, remote, &state, &uid) != 4)
        return false;
    if (!parse_end(local, entry.local) || !parse_end(remote, entry.remote))
        return false;
    entry.state = state;
    entry.uid = uid;
    return true;
}

bool same_end(TableEnd const& a, sockaddr_in const& b)
{
    return a.address == b.sin_addr.s_addr && a.port == ntohs(b.sin_port);
}

// The owner of the peer's socket (found: 2) or of the listener at the
// peer's port (found: 1) in one table.
int find_owner(char const* table, sockaddr_in const& mine, sockaddr_in const& peer, unsigned& uid)
{
    FILE* file = std::fopen(table, "re");
    if (!file)
        return 0;
    int found = 0;
    char line[512];
    std::fgets(line, sizeof line, file);   // the heading
    while (std::fgets(line, sizeof line, file)) {
        TableEntry entry {};
        if (!parse_entry(line, entry))
            continue;
        // A socket its owner has closed is listed as the system's (uid 0):
        // only an established one names the peer's owner.
        if (entry.state == kStateEstablished && same_end(entry.local, peer) && same_end(entry.remote, mine)) {
            uid = entry.uid;
            found = 2;
            break;
        }
        bool const listensThere = entry.state == kStateListen && entry.local.port == ntohs(peer.sin_port)
            && (entry.local.address == peer.sin_addr.s_addr || entry.local.address == 0);
        if (listensThere && found == 0) {
            uid = entry.uid;
            found = 1;
        }
    }
    std::fclose(file);
    return found;
}

} // namespace

bool PlatformLoopbackPeerIsOwnUser(int descriptor)
{
    sockaddr_in mine {};
    sockaddr_in peer {};
    socklen_t mineLength = sizeof mine;
    socklen_t peerLength = sizeof peer;
    if (getsockname(descriptor, reinterpret_cast<sockaddr*>(&mine), &mineLength) != 0
        || getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0)
        return false;
    if (mine.sin_family != AF_INET || peer.sin_family != AF_INET)
        return false;
    if ((ntohl(peer.sin_addr.s_addr) >> 24) != 127)
        return false;
    unsigned uid = 0;
    int found = find_owner("/proc/net/tcp", mine, peer, uid);
    if (found < 2) {
        unsigned uid6 = 0;
        int const found6 = find_owner("/proc/net/tcp6", mine, peer, uid6);
        if (found6 > found) {
            found = found6;
            uid = uid6;
        }
    }
    return found != 0 && uid == unsigned(geteuid());
}
