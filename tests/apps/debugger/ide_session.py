#!/usr/bin/env python3
"""A scripted development environment for the debugger stub.

Listens where the stub looks for its IDE, starts the debug build
(debuggee.c), and drives it through the protocol: every message is a word,
a blank, the arguments and a carriage return. Each scenario checks the
messages it receives, the application's output and its exit status; every
wait is bounded. Exit status 0: passed; 77: skipped; anything else: failed.

    ide_session.py SCENARIO --app PATH [--emulator PATH]

Scenarios:
  local       127.0.0.1 (the local transport): stops at the first line,
              breakpoints, a variable read and written, the stack with
              method names, step over and step out, a command after a
              resuming one in the same delivery, the string views, the
              Break statement, the exception trap, bad addresses and data
              given as arrays, a getter
              that raises (caught by the stub and named on the error
              stream, at the first line and at the trap inside the
              application's own protected region, whose handler still
              gets the trapped exception), QUIT (status 1).
  wire        127.0.0.2 (TCP): stop at the first line, run to the end
              (Break stops once more); the stub closes the connection at
              shutdown (status 0).
  reset       the IDE resets the connection while the application is
              stopped: the application ends (status 1).
  other-user  the listener belongs to another user: the stub refuses it,
              reports that it found no IDE and ends (status 1); the
              listener hears nothing. Needs root to listen as another user.
"""
import argparse
import os
import select
import socket
import struct
import subprocess
import sys
import time

SKIPPED = 77
LOCAL_PATH = "/tmp/TLLocalDebug"
WIRE_PORT = 13897
# A runtime function of the symbol table that raises NilObjectException,
# called as a property getter.
RAISING_GETTER = "DPVI 00000000 RuntimeNilObject 00000000"
GETTER_CAUGHT = ("An exception of class NilObjectException was raised by RuntimeNilObject, which the debugger "
                 "called; the debugger caught it, and the application goes on.")
SLOW = 4  # the emulator is slower: every wait is this much longer under it


class Failure(Exception):
    pass


def ipc_port(path):
    """The loopback port of an inter-process socket path, as the runtime derives it."""
    h = 0
    for byte in path.encode():
        value = byte - 256 if byte >= 128 else byte
        if ord("a") <= value <= ord("z"):
            value -= 32
        h = (h * 31 + value) & 0xFFFFFFFF
    signed = h - (1 << 32) if h >= (1 << 31) else h
    remainder = abs(signed) % 64510
    if signed < 0:
        remainder = -remainder
    return (remainder + 1025) & 0xFFFF


def hex32(value):
    return "%08X" % (value & 0xFFFFFFFF)


def encode_string(text, encoding=0x08000100):
    return hex32(encoding) + ":" + text.encode().hex().upper()


def decode_string(field):
    encoding, _, data = field.partition(":")
    return int(encoding, 16), bytes.fromhex(data)


class Application:
    def __init__(self, app, emulator):
        command = ([emulator] if emulator else []) + [app]
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.output = b""

    def read_line(self, timeout):
        deadline = time.monotonic() + timeout
        while b"\n" not in self.output:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.process.stdout], [], [], left)[0]:
                raise Failure("no line from the application; so far %r" % self.output)
            chunk = os.read(self.process.stdout.fileno(), 4096)
            if not chunk:
                raise Failure("the application closed its output; so far %r" % self.output)
            self.output += chunk
        line, _, self.output = self.output.partition(b"\n")
        return line.rstrip(b"\r").decode()

    def address_of(self, label, timeout):
        line = self.read_line(timeout)
        if not line.startswith(label):
            raise Failure("expected %r, got %r" % (label, line))
        return int(line[len(label):]) & 0xFFFFFFFF

    def finish(self, timeout):
        try:
            out, err = self.process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.communicate()
            raise Failure("the application did not end")
        return self.process.returncode, (self.output + out).decode(errors="replace"), err.decode(errors="replace")


class Ide:
    """One accepted connection from the stub."""

    def __init__(self, connection, wait):
        self.connection = connection
        self.wait = wait
        self.pending = b""

    def send(self, *messages):
        self.connection.sendall(b"".join(m.encode() + b"\r" for m in messages))

    def receive(self, timeout=None):
        deadline = time.monotonic() + (self.wait if timeout is None else timeout)
        while b"\r" not in self.pending:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.connection], [], [], left)[0]:
                return None
            chunk = self.connection.recv(4096)
            if not chunk:
                return None
            self.pending += chunk
        message, _, self.pending = self.pending.partition(b"\r")
        return message.decode()

    def expect(self, expected):
        message = self.receive()
        if message != expected:
            raise Failure("expected %r, got %r" % (expected, message))

    def expect_word(self, word):
        message = self.receive()
        if message is None or not message.startswith(word + " "):
            raise Failure("expected a %s message, got %r" % (word, message))
        return message[len(word) + 1:]

    def expect_silence(self, seconds):
        message = self.receive(seconds)
        if message is not None:
            raise Failure("expected nothing, got %r" % message)

    def expect_closed(self):
        deadline = time.monotonic() + self.wait
        while time.monotonic() < deadline:
            if select.select([self.connection], [], [], deadline - time.monotonic())[0]:
                try:
                    if not self.connection.recv(4096):
                        return
                except ConnectionResetError:
                    return
        raise Failure("the stub did not close the connection")


def listen(address, port):
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind((address, port))
    server.listen(1)
    return server


def accept(server, wait):
    server.settimeout(wait)
    try:
        connection, _ = server.accept()
    except socket.timeout:
        raise Failure("the stub did not connect")
    return connection


def check_exit(app, wait, status, must_print=(), must_not_print=(), errors_counted=None, must_not_print_errors=()):
    code, out, err = app.finish(wait)
    if code != status:
        raise Failure("exit status %d, expected %d; output %r, errors %r" % (code, status, out, err))
    for text in must_print:
        if text not in out:
            raise Failure("missing %r in the output %r" % (text, out))
    for text in must_not_print:
        if text in out:
            raise Failure("unexpected %r in the output %r" % (text, out))
    for text, count in (errors_counted or {}).items():
        if err.count(text) != count:
            raise Failure("%r not %d times in the errors %r" % (text, count, err))
    for text in must_not_print_errors:
        if text in err:
            raise Failure("unexpected %r in the errors %r" % (text, err))


def scenario_local(args, wait):
    server = listen("127.0.0.1", ipc_port(LOCAL_PATH))
    app = Application(args.app, args.emulator)
    counter = app.address_of("counter at ", wait)
    text = app.address_of("text at ", wait)
    ide = Ide(accept(server, wait), wait)

    ide.expect("BREAK " + hex32(0))  # the first statement always stops
    # A getter that raises, with no handler of the application around: no
    # reply, and the stub names what it caught.
    ide.send(RAISING_GETTER, "PID", "GetHWND", "TOC")
    ide.expect("PID ")
    ide.expect("HWND 0")
    if int(ide.expect_word("TOC"), 16) == 0:
        raise Failure("TOC gave no data base")
    ide.send("BRLA " + hex32(32), "BR " + hex32(11), "BR " + hex32(4), "BR " + hex32(32), "TRAP 01")
    ide.send("RUN")
    ide.expect("BREAK " + hex32(11))  # inside bump_twice, after line 10's bump
    ide.send("DW " + hex32(counter))
    ide.expect("VAL32 %s %s" % (hex32(counter), hex32(6)))

    ide.send("SC")
    frames = []
    while True:
        message = ide.receive()
        if message == "SC ":
            break
        if message is None or not message.startswith("SFR "):
            raise Failure("expected SFR or SC, got %r" % message)
        frame, name, offset = message[4:].split(" ")
        frames.append((int(frame, 16), decode_string(name)[1].decode(), int(offset, 16)))
    names = [name for _, name, _ in frames]
    if names[:2] != ["bump_twice", "debuggee_entry"] or not frames[0][0] < frames[1][0]:
        raise Failure("stack %r" % frames)

    ide.send("SW %s %s" % (hex32(counter), hex32(100)), "STEPOVER")
    ide.expect("BREAK " + hex32(12))  # the next statement of the same method
    ide.send("STEPOUT")  # line 13 of the method is still to come: passed
    ide.expect("BREAK " + hex32(2))  # the first statement after the return
    ide.send("DW " + hex32(counter))
    ide.expect("VAL32 %s %s" % (hex32(counter), hex32(101)))

    ide.send("DS " + hex32(text))
    ide.expect("VALS %s 00000600:" % hex32(text))
    ide.send("SS %s %s" % (hex32(text), encode_string("from the IDE")))
    ide.send("DS " + hex32(text))
    ide.expect("VALS %s %s" % (hex32(text), encode_string("from the IDE")))

    # A resuming command followed in the same delivery by one that does not
    # resume: the last one counts, so the application stays stopped.
    ide.send("STEP", "DB " + hex32(counter))
    ide.expect("VAL8 %s 65" % hex32(counter))
    ide.expect_silence(1)
    ide.send("STEP")
    ide.expect("BREAK ")  # the Break statement: no line
    ide.send("STEP")
    ide.expect("BREAK " + hex32(3))

    ide.send("RUN")
    ide.expect("TRAP NilObjectException")
    # Stopped inside the application's own protected region: a getter's
    # exception must not reach that handler, which is the trapped one's.
    # Addresses that no mapping holds: no reply, no write, no crash.
    # Memory that holds no array, given as one (a data-block address): no
    # reply, nothing called through it.
    ide.send(RAISING_GETTER, "DW 00000000", "DL FFFFFFFC", "DS 00000010", "DO 00000008", "DSS 00000010 00000004",
             "SW 00000010 00000001", "SS 00000000 " + encode_string("x"), "DABB " + hex32(counter),
             "DABB " + hex32(text), "DW " + hex32(counter))
    ide.expect("VAL32 %s %s" % (hex32(counter), hex32(101)))

    ide.send("RUN")
    ide.expect("BREAK " + hex32(4))
    ide.send("QUIT")
    ide.expect_closed()
    check_exit(app, wait, 1, must_print=("counter: 101", "caught: true"), must_not_print=("done",),
               errors_counted={GETTER_CAUGHT: 2}, must_not_print_errors=("was not handled",))


def scenario_wire(args, wait):
    server = listen("127.0.0.2", WIRE_PORT)
    app = Application(args.app, args.emulator)
    app.address_of("counter at ", wait)
    app.address_of("text at ", wait)
    ide = Ide(accept(server, wait), wait)
    ide.expect("BREAK " + hex32(0))
    ide.send("RUN")
    ide.expect("BREAK ")
    ide.send("RUN")
    ide.expect_closed()
    check_exit(app, wait, 0, must_print=("counter: 7", "caught: true", "done"))


def scenario_reset(args, wait):
    server = listen("127.0.0.1", ipc_port(LOCAL_PATH))
    app = Application(args.app, args.emulator)
    app.address_of("counter at ", wait)
    ide = Ide(accept(server, wait), wait)
    ide.expect("BREAK " + hex32(0))
    ide.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    ide.connection.close()
    check_exit(app, wait, 1, must_not_print=("counter: ",))


def scenario_other_user(args, wait):
    if os.geteuid() != 0:
        print("skipped: listening as another user needs root")
        return SKIPPED
    ready_read, ready_write = os.pipe()
    heard_read, heard_write = os.pipe()
    listener = os.fork()
    if listener == 0:
        os.close(ready_read)
        os.close(heard_read)
        os.setgid(65534)
        os.setuid(65534)
        server = listen("127.0.0.1", ipc_port(LOCAL_PATH))
        os.write(ready_write, b"1")
        heard = b""
        try:
            connection = accept(server, wait)
            connection.settimeout(wait)
            while True:
                chunk = connection.recv(4096)
                if not chunk:
                    break
                heard += chunk
        except (Failure, OSError):
            pass
        os.write(heard_write, heard or b"-")
        os._exit(0)
    os.close(ready_write)
    os.close(heard_write)
    if not select.select([ready_read], [], [], wait)[0]:
        raise Failure("the other user's listener did not start")
    app = Application(args.app, args.emulator)
    check_exit(app, wait * 2, 1, must_print=("Cannot Connect to Debugger",), must_not_print=("counter: ",))
    heard = os.read(heard_read, 4096)
    os.waitpid(listener, 0)
    if heard != b"-":
        raise Failure("the other user's listener heard %r" % heard)


SCENARIOS = {
    "local": scenario_local,
    "wire": scenario_wire,
    "reset": scenario_reset,
    "other-user": scenario_other_user,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    parser.add_argument("--app", required=True)
    parser.add_argument("--emulator")
    args = parser.parse_args()
    wait = 15 * (SLOW if args.emulator else 1)
    try:
        result = SCENARIOS[args.scenario](args, wait)
    except Failure as failure:
        print("FAILED: %s" % failure)
        return 1
    return result or 0


if __name__ == "__main__":
    sys.exit(main())
