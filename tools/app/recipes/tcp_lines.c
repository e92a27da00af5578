/* tools/app/recipes/tcp_lines.c: a TCP server and a client in one program,
 * on 127.0.0.1, served by the idle pass; and a sleep. */
#include "tools/app/talvex_app.h"

static void print_joined(StringRecord* label, StringRecord* text);

/* Runs idle passes, 10 ms apart, until `done` holds or 5 seconds passed.
 * Sockets connect, send and receive only in the idle pass (DoEvents). */
#define POLL_UNTIL(done) \
    for (int pass = 0; pass < 500 && !(done); ++pass) RuntimeDoEvents(0, 10)

void talvex_main(void)
{
    RuntimeInit();
    RuntimeInitExternalClasses();
    RuntimeClass* tcp = RuntimeLookupClass(TALVEX_LITERAL("TCPSocket"));

    /* The server: Port 0 lets the system pick one, which Port then gives. */
    RuntimeObject* server = RuntimeNewObject(tcp);
    SocketPortSetter(server, 0, 0);
    SocketListen(server);
    int32_t port = SocketPortGetter(server, 0);

    /* The client. The listening socket itself becomes the connection. */
    RuntimeObject* client = RuntimeNewObject(tcp);
    socketDirectConnect(client, TALVEX_LITERAL("127.0.0.1"), port);
    POLL_UNTIL(SocketIsConnected(server) && SocketIsConnected(client));
    RuntimeConsolePrint(SocketIsConnected(client) ? TALVEX_LITERAL("connected")
                                                  : TALVEX_LITERAL("not connected"));

    /* A text each way (5 and 4 bytes). A read without an encoding gives
     * the bytes with none; with the UTF-8 object they are text again. */
    SocketWrite(client, TALVEX_LITERAL("café"));
    POLL_UNTIL(SocketBytesAvailable(server, 0) >= 5);
    print_joined(TALVEX_LITERAL("the server read without an encoding: "), SocketReadAll(server, 0));
    SocketWrite(server, TALVEX_LITERAL("thé"));
    POLL_UNTIL(SocketBytesAvailable(client, 0) >= 4);
    RuntimeObject* utf8 = getTextEncoding(0x100, 0, 2);
    print_joined(TALVEX_LITERAL("the client read with UTF-8: "), socketRead(client, 4, utf8));
    RuntimeUnlockObject(utf8);

    SocketDisconnect(client);
    POLL_UNTIL(!SocketIsConnected(server));
    RuntimeConsolePrint(SocketIsConnected(server) ? TALVEX_LITERAL("the server is still connected")
                                                  : TALVEX_LITERAL("the server saw the client go"));
    RuntimeUnlockObject(client);
    RuntimeUnlockObject(server);

    /* A sleep: one idle pass, then 50 ms. (AppSleepCurrentThread wants the
     * application object, getAppObject(), which a plain entry has none of.) */
    double before = RuntimeMicroseconds();
    RuntimeDoEvents(0, 50);
    RuntimeConsolePrint(RuntimeMicroseconds() - before >= 50000 ? TALVEX_LITERAL("slept 50 ms")
                                                                : TALVEX_LITERAL("woke early"));
}

/* Prints label + text and releases the text. */
static void print_joined(StringRecord* label, StringRecord* text)
{
    StringRecord* line = RuntimeAddString(label, text);
    RuntimeConsolePrint(line);
    RuntimeUnlockString(line);
    RuntimeUnlockString(text);
}
