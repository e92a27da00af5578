/* tests/apps/sockets/sockets.c
 *
 * Sockets in a compiled application, reached by entry point as compiled
 * code reaches them, all over 127.0.0.1: a TCPSocket listens on a port the
 * system picks and takes the connection of a second TCPSocket; they trade
 * a line each way; the client disconnects (error 102). Then two UDPSockets
 * exchange a datagram, one by "address:port" text and one by a Datagram
 * whose Port is set. Nothing waits without bound: every loop stops after
 * a few thousand polls. */
#include "tests/apps/common/app_output.h"
#include "tests/apps/console/console_entry.h"

int usleep(unsigned microseconds);
TALVEX_LIBRARY_FUNCTION(usleep, "libc.so.6");
/* The size parameter is unsigned where the C library has size_t; the two match on this image's
   32-bit layout, where a string field of a Datagram takes four bytes (24 to 28). */
int snprintf(char* buffer, unsigned size, char const* format, ...);
TALVEX_LIBRARY_FUNCTION(snprintf, "libc.so.6");

/* The int32_t parameter comes before the value in the setters, so SocketPortSetter(server, 0, 0)
   passes parameter 0 and then port 0. Each call in this file passes 0 for it. */
int32_t SocketPortGetter(struct RuntimeObject* ctl, int32_t parameter);
void SocketPortSetter(struct RuntimeObject* ctl, int32_t parameter, int32_t value);
bool SocketIsConnected(struct RuntimeObject* ctl);
void socketPoll(struct RuntimeObject* ctl);
void socketClose(struct RuntimeObject* ctl);
void SocketListen(struct RuntimeObject* ctl);
void SocketConnect(struct RuntimeObject* ctl);
void socketDirectConnect(struct RuntimeObject* ctl, StringRecord* address, int32_t port);
int32_t SocketBytesAvailable(struct RuntimeObject* ctl, int32_t parameter);
StringRecord* SocketReadAll(struct RuntimeObject* ctl, struct RuntimeObject* encoding);
void SocketWrite(struct RuntimeObject* ctl, StringRecord* text);
void TCPSocketFlush(struct RuntimeObject* ctl);
void SocketDisconnect(struct RuntimeObject* ctl);
int32_t socketLastErrorCode(struct RuntimeObject* ctl);
uint32_t socketGetEvents(struct RuntimeObject* ctl);
StringRecord* socketRemoteAddressGetter(struct RuntimeObject* ctl, int32_t parameter);
void UDPSocketWrite(struct RuntimeObject* ctl, StringRecord* address, StringRecord* data);
void UDPSocketWriteDatagram(struct RuntimeObject* ctl, struct RuntimeObject* datagram);
struct RuntimeObject* UDPReadDatagram(struct RuntimeObject* ctl, struct RuntimeObject* encoding);
int32_t PacketsAvailableGetter(struct RuntimeObject* ctl, int32_t parameter);
void stringSetter(struct RuntimeObject* object, int32_t offset, StringRecord* value);
StringRecord* stringGetter(struct RuntimeObject* object, int32_t offset);
void intSetter(struct RuntimeObject* object, int32_t offset, int32_t value);
int32_t intGetter(struct RuntimeObject* object, int32_t offset);

/* kPolls bounds each wait for the polled sockets, a millisecond or more a
 * pass: a hang guard of minutes, since no signal tells when a peer's bytes
 * arrive. */
enum { kDatagramAddress = 24, kDatagramData = 28, kDatagramPort = 32, kPolls = 150000 };

static int32_t sockets_run(struct RuntimeObject* self, ArrayObject* args);

int32_t sockets_entry(void)
{
    return run_console_app(sockets_run, 0);
}

/* The class is found by name at run time. The caller owns the new object and gives it back with
   RuntimeUnlockObject. */
static struct RuntimeObject* make(StringRecord* className)
{
    return RuntimeNewObject(RuntimeLookupClass(className));
}

/* Both ends live on this one thread, so a wait for one of them has to poll the other as well, or
   the peer's side of the exchange would stand still. The sleep makes a pass last at least a
   millisecond: kPolls passes take 150 seconds or more. */
static void poll_both(struct RuntimeObject* a, struct RuntimeObject* b)
{
    socketPoll(a);
    socketPoll(b);
    usleep(1000);
}

/* Takes over the caller's reference to text, which must not be used after the call. That lets a
   getter's result be passed in directly, without a variable to unlock later. */
static void print_owned(StringRecord* label, StringRecord* text)
{
    print_text(label, text);
    RuntimeUnlockString(text);
}

/* Each step depends on the one before it: the port is known only after Listen, the connect needs
   that port, and the writes need both ends connected. */
static void tcp_exchange(void)
{
    struct RuntimeObject* server = make(TALVEX_LITERAL("TCPSocket"));
    struct RuntimeObject* client = make(TALVEX_LITERAL("TCPSocket"));
    SocketPortSetter(server, 0, 0);
    SocketListen(server);
    /* Read back after Listen, because the 0 set above only asks for a free port and is not the
       number that the client can connect to. */
    int32_t const port = SocketPortGetter(server, 0);
    print_flag(TALVEX_LITERAL("listening on a port: "), port > 0);
    socketDirectConnect(client, TALVEX_LITERAL("127.0.0.1"), port);
    /* The two ends may report the connection in different passes, so the loop goes on until both
       do. When the polls run out, the flag below prints the failure instead of the program
       hanging. */
    for (int i = 0; i < kPolls && !(SocketIsConnected(server) && SocketIsConnected(client)); ++i)
        poll_both(server, client);
    print_flag(TALVEX_LITERAL("connected: "), SocketIsConnected(server) && SocketIsConnected(client));
    print_owned(TALVEX_LITERAL("peer: "), socketRemoteAddressGetter(server, 0));
    print_number(TALVEX_LITERAL("client events: "), (int32_t)socketGetEvents(client));

    SocketWrite(client, TALVEX_LITERAL("ping"));
    TCPSocketFlush(client);
    /* TCP carries a stream of bytes without message bounds, so "ping" may arrive in pieces.
       Waiting for all 4 bytes keeps ReadAll from returning only "pi", say. */
    for (int i = 0; i < kPolls && SocketBytesAvailable(server, 0) < 4; ++i)
        poll_both(server, client);
    print_owned(TALVEX_LITERAL("server read: "), SocketReadAll(server, 0));
    SocketWrite(server, TALVEX_LITERAL("pong"));
    /* No TCPSocketFlush follows the server's write, unlike the client's; this loop just polls both
       ends until the 4 bytes of "pong" are there. */
    for (int i = 0; i < kPolls && SocketBytesAvailable(client, 0) < 4; ++i)
        poll_both(server, client);
    print_owned(TALVEX_LITERAL("client read: "), SocketReadAll(client, 0));

    SocketDisconnect(client);
    /* Read before the next poll, so this is the code that the client's own Disconnect left. */
    print_number(TALVEX_LITERAL("after Disconnect: "), socketLastErrorCode(client));
    /* The server learns of the disconnect only through polling, so its error code is read after it
       stops reporting a connection. */
    for (int i = 0; i < kPolls && SocketIsConnected(server); ++i)
        poll_both(server, client);
    print_number(TALVEX_LITERAL("server sees: "), socketLastErrorCode(server));
    RuntimeUnlockObject(client);
    RuntimeUnlockObject(server);
}

/* Takes over the datagram's reference and accepts nil, which is what a wait that ran out of polls
   may leave to read. The two strings are references of their own, released by print_owned before
   the object goes. */
static void print_datagram(struct RuntimeObject* datagram)
{
    if (!datagram) {
        RuntimeConsolePrint(TALVEX_LITERAL("no datagram"));
        return;
    }
    print_owned(TALVEX_LITERAL("datagram: "), stringGetter(datagram, kDatagramData));
    print_owned(TALVEX_LITERAL("  from: "), stringGetter(datagram, kDatagramAddress));
    RuntimeUnlockObject(datagram);
}

static void udp_exchange(void)
{
    struct RuntimeObject* a = make(TALVEX_LITERAL("UDPSocket"));
    struct RuntimeObject* b = make(TALVEX_LITERAL("UDPSocket"));
    /* No port is set on either socket before this, so the check below that both ports are above 0
       shows that the system assigned them. */
    SocketConnect(a);
    SocketConnect(b);
    print_flag(TALVEX_LITERAL("bound: "), SocketPortGetter(a, 0) > 0 && SocketPortGetter(b, 0) > 0);

    char target[32];
    snprintf(target, sizeof target, "127.0.0.1:%d", (int)SocketPortGetter(b, 0));
    StringRecord* address = StringFromCString(target);
    UDPSocketWrite(a, address, TALVEX_LITERAL("by address text"));
    RuntimeUnlockString(address);
    /* UDP has no connection to wait for, so the arrival of a whole datagram at the receiver is the
       only sign of progress. */
    for (int i = 0; i < kPolls && PacketsAvailableGetter(b, 0) < 1; ++i)
        poll_both(a, b);
    print_datagram(UDPReadDatagram(b, 0));

    struct RuntimeObject* datagram = make(TALVEX_LITERAL("Datagram"));
    stringSetter(datagram, kDatagramAddress, TALVEX_LITERAL("127.0.0.1"));
    stringSetter(datagram, kDatagramData, TALVEX_LITERAL("by Datagram"));
    /* The second datagram goes the other way, from b to a. Here the address field holds the host
       alone and the port has its own field, while the first send joined them in one text. */
    intSetter(datagram, kDatagramPort, SocketPortGetter(a, 0));
    UDPSocketWriteDatagram(b, datagram);
    RuntimeUnlockObject(datagram);
    for (int i = 0; i < kPolls && PacketsAvailableGetter(a, 0) < 1; ++i)
        poll_both(a, b);
    print_datagram(UDPReadDatagram(a, 0));
    /* Both sockets are closed explicitly while their references are still held; the unlocks come
       after. */
    socketClose(a);
    socketClose(b);
    RuntimeUnlockObject(a);
    RuntimeUnlockObject(b);
}

/* The exchanges share no objects: each makes its own pair of sockets and releases it before it
   returns. */
static int32_t sockets_run(struct RuntimeObject* self, ArrayObject* args)
{
    (void)self;
    (void)args;
    tcp_exchange();
    udp_exchange();
    return 0;
}
