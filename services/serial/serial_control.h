// services/serial/serial_control.h
//
// A Serial object is its own serial control block: the settings the
// application sets as properties, the device handle and the two overlapped
// records of the driver (serial_driver.cpp), the output and input buffers
// and the link of the serial list that the idle pass polls
// (serial_classes.cpp). A failure sets mLastError (a serial error code or
// the system's own code) and fires the object's Error event at once.
//
// The input buffer is a ReadBuffer of bytes (read_buffer.h): arriving bytes
// are appended, Read copies only what it returns, and the read bytes are
// dropped once as many were read as are left, so arrival and reading cost a
// bounded amount a byte however the reads are cut.
#pragma once

#include "platform/system/comm_ports.h"
#include "runtime/memory/read_buffer.h"
#include "runtime/objects/class_definitions.h"
#include "runtime/talvex_abi.h"

#include <cstddef>
#include <cstdint>

// The last level seen of each watched line (index 0 DTR ... 5 DSR).
struct SerialLineStates {
    uint8_t level[6];
};

using SerialInput = ReadBuffer<SimpleVector<uint8_t>>;

struct SerialControl {
    RuntimeObject header;
    int16_t mBits;           // 0: 5 data bits ... 3 (and others): 8
    int16_t mStop;           // 1: one and a half, 2: two, else one
    int16_t mParity;         // 1 odd, 2 even, else none
    int16_t mPort;           // port number - 1
    int32_t mBaud;           // below 50 a selector, else bits per second
    uint8_t mDTRState;
    uint8_t mRTSState;
    uint8_t mDTRFlow;
    uint8_t mCTSFlow;
    uint8_t mXONFlow;
    uint8_t mOpen;
    RuntimeObject* mSerialPort;
    int32_t mLastError;
    uint8_t mWritePending;
    uint8_t mReadPending;
    SerialLineStates* mLineStates;
    uint32_t mWatchedLines;
    HANDLE hCom;             // INVALID_HANDLE_VALUE while closed
    PlatformCommOverlapped* mOverlappedWriter;
    PlatformCommOverlapped* mOverlappedReader;
    uint8_t mDataArrived;
    StringRecord* mOutput;   // one reference, nil when empty
    SerialInput* mInput;     // owned, from the initializer to the finalizer
    SerialControl* mNext;
    uint8_t* mReadBuffer;    // 1024 bytes while open
    int32_t mPollDepth;      // polls of this object running now
};
static_assert(offsetof(SerialControl, mBits) == 24);
static_assert(offsetof(SerialControl, mBaud) == 32);
static_assert(offsetof(SerialControl, mDTRState) == 36);
static_assert(offsetof(SerialControl, mXONFlow) == 40);
static_assert(offsetof(SerialControl, mSerialPort) == 44);
static_assert(offsetof(SerialControl, mLastError) == 48);
static_assert(offsetof(SerialControl, hCom) == 64);
static_assert(offsetof(SerialControl, mOutput) == 80);
static_assert(offsetof(SerialControl, mNext) == 88);
static_assert(sizeof(SerialControl) == 100);

struct SerialPortObject {
    RuntimeObject header;
    StringRecord* name;
    StringRecord* inputDriverName;
    StringRecord* outputDriverName;
    int32_t ratedSpeed;
    int32_t maximumSpeed;
};
static_assert(offsetof(SerialPortObject, name) == 24);
static_assert(offsetof(SerialPortObject, ratedSpeed) == 36);
static_assert(sizeof(SerialPortObject) == 44);

inline constexpr int32_t kSerialReadSize = 1024;

enum : int32_t {
    kSerialAccessDenied = 100,
    kSerialPortNotFound = 101,
    kSerialInvalidOptions = 102,
    kSerialBreak = 103,
    kSerialFraming = 104,
};

ObjectDefinition* SerialDefinition();
ObjectDefinition* SerialPortDefinition();

// The rate a selector or rate stands for.
int32_t SerialRateOf(int32_t baud);
int32_t SerialMapWin32Error(int32_t code);
int32_t SerialPortMaximumSpeed(DWORD maxBaud);

extern "C" {
bool serialOpen(RuntimeObject* serial);
void serialReset(RuntimeObject* serial);
void serialLeaveDTROnClose(RuntimeObject* serial);
void serialDriverClose(RuntimeObject* serial);
bool serialDriverCheckErrors(RuntimeObject* serial);
StringRecord* serialDriverRead(RuntimeObject* serial);
int32_t serialDriverWrite(RuntimeObject* serial, uint8_t const* bytes, int32_t count);
void serialDriverTick(RuntimeObject* serial);
void serialXmitWait(RuntimeObject* serial);
bool LineStateGetter(RuntimeObject* serial, int32_t line);
void LineStateSetter(RuntimeObject* serial, int32_t line, bool level);
void serialSetBreak(RuntimeObject* serial);
void serialClearBreak(RuntimeObject* serial);
int32_t getSerialPortCount(RuntimeObject* module, int32_t parameter);
RuntimeObject* getSerialPort(RuntimeObject* module, int32_t index);
RuntimeObject* getSerialPortByPath(RuntimeObject* module, StringRecord* path);
void SerialPortSetSpeeds(RuntimeObject* port, HANDLE device);

void FireSerialError(RuntimeObject* serial);
void RuntimeSerialInitializer(RuntimeObject* serial);
void RuntimeSerialFinalizer(RuntimeObject* serial);
void SerialPortDestructor(RuntimeObject* port);
void RunFireSerial();
void SerialShutdown();
bool HasSerialControls();
void FireLineChangedEvent(RuntimeObject* serial);
void SerialSuspendEvents();
void SerialResumeEvents();

void serialClose(RuntimeObject* serial);
void serialWrite(RuntimeObject* serial, StringRecord* text);
StringRecord* serialRead(RuntimeObject* serial, int32_t byteCount, RuntimeObject* encoding);
StringRecord* serialReadAll(RuntimeObject* serial, RuntimeObject* encoding);
StringRecord* serialLookahead(RuntimeObject* serial, RuntimeObject* encoding);
void serialFlush(RuntimeObject* serial);
void serialTick(RuntimeObject* serial);
bool SerialEof(RuntimeObject* serial);
bool SerialError(RuntimeObject* serial);
void SerialWatchLines(RuntimeObject* serial, ArrayObject* lines);
int32_t GetWin32DriverHandle(RuntimeObject* serial, int32_t parameter);
int32_t GetMacInputDriverRef(RuntimeObject* serial, int32_t parameter);
int32_t GetMacOutputDriverRef(RuntimeObject* serial, int32_t parameter);
int32_t GetPosixDescriptor(RuntimeObject* serial, int32_t parameter);
int32_t SerialBytesAvailable(RuntimeObject* serial, int32_t parameter);
int32_t SerialBytesLeftToSend(RuntimeObject* serial, int32_t parameter);
}
