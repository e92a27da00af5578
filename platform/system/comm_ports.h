// platform/system/comm_ports.h: serial ports of the stand-in, over termios.
//
// "\\.\COMn" (or "COMn") names a device by the environment variable
// TALVEX_COMn when set, else by the value "COMn" of the registry key
// HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM; while that key does not
// exist, COMn is /dev/ttyS(n-1). Any other name is a path (Windows or host
// form). A port opens exclusively (TIOCEXCL and an advisory lock, which
// holds for the superuser too), non-blocking, in raw mode.
//
// The control block maps to termios: speed (any rate; those without a
// B-constant through the kernel's custom-rate call), data bits, parity,
// stop bits (1.5 is the two-stop-bit setting, which a UART gives 5-bit
// characters as 1.5), XON/XOFF and CTS flow control. DTR handshaking and
// DSR flow control have no termios form and are refused with
// ERROR_INVALID_PARAMETER. Modem lines and breaks go through their ioctls;
// a device without modem lines (a pseudo-terminal) keeps the wanted DTR and
// RTS levels in a shadow and reports the input lines a test sets.
//
// Overlapped reads and writes are emulated: a read returns at once with what
// the device holds (the runtime always sets read time-outs that ask for
// that); a write sends what the device takes now and keeps the rest in the
// overlapped record, which PlatformCommOverlappedResult sends on (waiting
// for the device when asked to). The open, read, write and completion calls
// carry platform names: the generic file and event calls of the layer do not
// know comm handles. CloseHandle closes a port.
#pragma once

#include "platform/win_types.h"

#include <cstddef>
#include <termios.h>
#include <string>
#include <vector>

struct DCB {
    DWORD DCBlength;
    DWORD BaudRate;
    DWORD fBinary : 1;
    DWORD fParity : 1;
    DWORD fOutxCtsFlow : 1;
    DWORD fOutxDsrFlow : 1;
    DWORD fDtrControl : 2;
    DWORD fDsrSensitivity : 1;
    DWORD fTXContinueOnXoff : 1;
    DWORD fOutX : 1;
    DWORD fInX : 1;
    DWORD fErrorChar : 1;
    DWORD fNull : 1;
    DWORD fRtsControl : 2;
    DWORD fAbortOnError : 1;
    DWORD fDummy2 : 17;
    WORD wReserved;
    WORD XonLim;
    WORD XoffLim;
    BYTE ByteSize;
    BYTE Parity;
    BYTE StopBits;
    char XonChar;
    char XoffChar;
    char ErrorChar;
    char EofChar;
    char EvtChar;
    WORD wReserved1;
};
static_assert(sizeof(DCB) == 28);
static_assert(offsetof(DCB, XonLim) == 14);
static_assert(offsetof(DCB, ByteSize) == 18);

struct COMMTIMEOUTS {
    DWORD ReadIntervalTimeout;
    DWORD ReadTotalTimeoutMultiplier;
    DWORD ReadTotalTimeoutConstant;
    DWORD WriteTotalTimeoutMultiplier;
    DWORD WriteTotalTimeoutConstant;
};

struct COMSTAT {
    DWORD flags;
    DWORD cbInQue;
    DWORD cbOutQue;
};

struct COMMPROP {
    WORD wPacketLength;
    WORD wPacketVersion;
    DWORD dwServiceMask;
    DWORD dwReserved1;
    DWORD dwMaxTxQueue;
    DWORD dwMaxRxQueue;
    DWORD dwMaxBaud;
    DWORD dwProvSubType;
    DWORD dwProvCapabilities;
    DWORD dwSettableParams;
    DWORD dwSettableBaud;
    WORD wSettableData;
    WORD wSettableStopParity;
    DWORD dwCurrentTxQueue;
    DWORD dwCurrentRxQueue;
    DWORD dwProvSpec1;
    DWORD dwProvSpec2;
    WCHAR wcProvChar[1];
};
static_assert(sizeof(COMMPROP) == 64);

enum : DWORD {
    NOPARITY = 0,
    ODDPARITY = 1,
    EVENPARITY = 2,
    ONESTOPBIT = 0,
    ONE5STOPBITS = 1,
    TWOSTOPBITS = 2,
    DTR_CONTROL_DISABLE = 0,
    DTR_CONTROL_ENABLE = 1,
    DTR_CONTROL_HANDSHAKE = 2,
    SETRTS = 3,
    CLRRTS = 4,
    SETDTR = 5,
    CLRDTR = 6,
    SETBREAK = 8,
    CLRBREAK = 9,
    CE_FRAME = 0x8,
    CE_BREAK = 0x10,
    MS_CTS_ON = 0x10,
    MS_DSR_ON = 0x20,
    MS_RING_ON = 0x40,
    MS_RLSD_ON = 0x80,
    BAUD_USER = 0x10000000,
    ERROR_IO_INCOMPLETE = 996,
    ERROR_IO_PENDING = 997,
};

// One direction's overlapped operation (the Win32 OVERLAPPED and its event).
struct PlatformCommOverlapped {
    bool pending { false };
    bool signalled { false };
    DWORD transferred { 0 };
    std::vector<uint8_t> rest;   // bytes of a write not yet taken by the device
};

// Opens a port for reading and writing; `probe` only checks that it exists
// and may be opened (no exclusive hold, no settings touched). Failure:
// INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND for a port that is not
// there, ERROR_ACCESS_DENIED for one in use.
HANDLE PlatformCommOpen(LPCSTR name, bool probe);
// Reads what the device holds, at most `count` bytes; completes at once.
BOOL PlatformCommRead(HANDLE port, void* buffer, DWORD count, DWORD* read, PlatformCommOverlapped* overlapped);
// Completed: TRUE and the count. Partly taken: FALSE with ERROR_IO_PENDING.
BOOL PlatformCommWrite(HANDLE port, void const* bytes, DWORD count, DWORD* written,
                       PlatformCommOverlapped* overlapped);
// The operation's result: TRUE and its whole count when done; without
// `wait`, FALSE with ERROR_IO_INCOMPLETE while bytes remain.
BOOL PlatformCommOverlappedResult(HANDLE port, PlatformCommOverlapped* overlapped, DWORD* transferred, bool wait);
// WAIT_OBJECT_0 when the operation has completed, else WAIT_TIMEOUT after
// at most `milliseconds`.
DWORD PlatformCommWait(HANDLE port, PlatformCommOverlapped* overlapped, DWORD milliseconds);
void PlatformCommResetEvent(PlatformCommOverlapped* overlapped);
// Drops an operation in flight.
void PlatformCommCancel(PlatformCommOverlapped* overlapped);

BOOL GetCommState(HANDLE port, DCB* dcb);
BOOL SetCommState(HANDLE port, DCB const* dcb);
BOOL SetCommTimeouts(HANDLE port, COMMTIMEOUTS const* timeouts);
BOOL EscapeCommFunction(HANDLE port, DWORD function);
BOOL ClearCommError(HANDLE port, DWORD* errors, COMSTAT* status);
BOOL GetCommModemStatus(HANDLE port, DWORD* status);
BOOL SetCommBreak(HANDLE port);
BOOL ClearCommBreak(HANDLE port);
BOOL GetCommProperties(HANDLE port, COMMPROP* properties);

// The raw-mode settings for a control block (speed aside): data bits,
// parity, stop bits and flow control. A pseudo-terminal keeps only some of
// them (it forces 8 data bits without parity).
void PlatformCommTermiosFromDcb(DCB const& dcb, termios& settings);

// The host device a port name stands for ("" when none).
std::string PlatformCommDevicePath(std::string const& name);
// Test seam: the input lines (MS_CTS_ON ...) that ports without modem lines
// report.
void PlatformCommSetPseudoModemStatusForTesting(DWORD status);
// Test seam: line errors (CE_BREAK, CE_FRAME ...) that the next
// ClearCommError of any port reports besides its own, as a device that
// counts them would (a pseudo-terminal never does).
void PlatformCommAddLineErrorsForTesting(DWORD errors);
