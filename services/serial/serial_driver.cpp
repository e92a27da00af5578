// services/serial/serial_driver.cpp: the serial driver under the Serial
// class: opening and programming the device, moving bytes without blocking,
// modem lines, breaks and the list of ports.
#include "services/serial/serial_control.h"

#include "platform/files/files.h"
#include "platform/process/last_error.h"
#include "runtime/error_reporter.h"
#include "runtime/exceptions/exception_classes.h"
#include "runtime/exceptions/exception_raise.h"
#include "runtime/objects/class_registry.h"
#include "runtime/strings/string_record.h"

#include <cstring>
#include <string>

namespace {

constexpr char kModule[] = "win32serial";

// Assumes the object handed in is a SerialControl: the cast checks nothing and passes a null
// object through as null, so entry points that may get null test the result.
SerialControl* control_of(RuntimeObject* object) { return reinterpret_cast<SerialControl*>(object); }

// The code is stored before the event fires, so a handler that asks for the last error sees the
// one it is being told about. A handler may also close the port; code that goes on using the
// device after this call must look at mOpen again, as serialDriverRead does.
void fire_error(SerialControl* ctl, int32_t code)
{
    ctl->mLastError = code;
    FireSerialError(&ctl->header);
}

// Reads GetLastError, so it must come straight after the failed call: another Win32 call in
// between could replace the code.
void map_error(SerialControl* ctl) { fire_error(ctl, SerialMapWin32Error(int32_t(GetLastError()))); }

// Selectors 0, 1 and 2 give 5, 6 and 7 bits; whatever else is stored, negative values included,
// gives 8.
int32_t data_bits(int16_t selector) { return selector == 0 ? 5 : selector == 1 ? 6 : selector == 2 ? 7 : 8; }

// The device name of the control block, with the "\\.\" prefix.
std::string device_name(SerialControl* ctl)
{
    // A chosen port object wins over the port number. mPort counts from 0, so 0 becomes COM1 and 9
    // becomes COM10.
    std::string name;
    auto* port = reinterpret_cast<SerialPortObject*>(ctl->mSerialPort);
    if (port) {
        TALVstring driver = TALVstring::share(port->inputDriverName);
        name.assign(driver.IsNil() ? "" : driver.CString(), driver.Length());
    } else {
        name = "COM" + std::to_string(int32_t(ctl->mPort) + 1);
    }
    // Windows opens COM10 and above only through the device prefix, and accepts it for the lower
    // ports too. A name that already carries it, such as one set by getSerialPort, is left as it
    // is, since doubling the prefix would name no device.
    bool prefixed = name.size() >= 4 && name.compare(0, 4, "\\\\.\\") == 0;
    return prefixed ? name : "\\\\.\\" + name;
}

// Returns null when no instance could be made. The three strings are leaked into the fields, so
// the object holds those references from then on; both driver fields get the same name.
RuntimeObject* new_serial_port(std::string const& name, std::string const& driver)
{
    RuntimeObject* object = CreateInstance(SerialPortDefinition());
    if (!object)
        return nullptr;
    auto* port = reinterpret_cast<SerialPortObject*>(object);
    port->name = TALVstring::FromCString(name.c_str()).leak();
    port->inputDriverName = TALVstring::FromCString(driver.c_str()).leak();
    port->outputDriverName = TALVstring::FromCString(driver.c_str()).leak();
    return object;
}

// Probes COM1 to COM256 as the port list counts them: a port is there
// unless its probe says it does not exist. Stops at the wanted index (or
// never, for -1); the handle of a port that opened is given back for it.
int32_t probe_ports(int32_t wanted, int32_t* number, HANDLE* device)
{
    // Counts the ports found before n, so it is also the index of the next one. With COM1 and COM3
    // present and wanted = 1, COM1 raises it to 1, COM2 is skipped, and COM3 matches: number is 3
    // and the result is 2, which is wanted + 1.
    int32_t count = 0;
    for (int32_t n = 1; n <= 256; ++n) {
        std::string name = "\\\\.\\COM" + std::to_string(n);
        HANDLE handle = PlatformCommOpen(name.c_str(), true);
        // A port that another program holds fails to open with a different error and still counts
        // as present. GetLastError is read here, before another call can change it.
        bool exists = handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_NOT_FOUND;
        // On a match the handle passes to the caller, who must close it. It is
        // INVALID_HANDLE_VALUE when the port exists but could not be opened.
        if (exists && count == wanted) {
            *number = n;
            *device = handle;
            return count + 1;
        }
        // Ports that were passed over are closed at once, otherwise the probe itself would keep
        // them busy.
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
        if (exists)
            ++count;
    }
    // Reached when no port matched. The result is then the number of ports, which is at most
    // wanted when wanted is 0 or more; getSerialPort tells a miss from a hit by that.
    return count;
}

// The work of serialOpen, out of the entry point: its locals would make the
// entry point realign the stack.
[[gnu::noinline]] bool open_device(RuntimeObject* object, SerialControl* ctl)
{
    // Clears the error of an earlier attempt, so a code found after this call comes from this
    // open.
    ctl->mLastError = 0;
    // The two records and the read buffer are made only where missing. A failed open leaves them
    // in place for the next try, and serialDriverClose frees them even when the port was not
    // opened.
    if (!ctl->mOverlappedWriter)
        ctl->mOverlappedWriter = new PlatformCommOverlapped;
    if (!ctl->mOverlappedReader)
        ctl->mOverlappedReader = new PlatformCommOverlapped;
    if (!ctl->mReadBuffer)
        ctl->mReadBuffer = new uint8_t[kSerialReadSize];
    ctl->mWritePending = 0;
    ctl->mReadPending = 0;
    std::string name = device_name(ctl);
    HANDLE handle = PlatformCommOpen(name.c_str(), false);
    if (handle == INVALID_HANDLE_VALUE) {
        map_error(ctl);
        return false;
    }
    // GetCommState needs DCBlength filled in. The call also serves as a test that the opened
    // device really is a serial port, because other devices can be opened by name too.
    DCB state {};
    state.DCBlength = sizeof state;
    if (!GetCommState(handle, &state)) {
        // The handle is not kept: the port counts as closed.
        CloseHandle(handle);
        fire_error(ctl, kSerialPortNotFound);
        return false;
    }
    ctl->hCom = handle;
    // Must be set before serialReset, which does nothing on a port that is not open.
    ctl->mOpen = 1;
    // The result of the programming is not part of this function's result. A failure there is
    // reported through mLastError and the error event.
    serialReset(object);
    // An interval of 0xFFFFFFFF with both read totals at 0 makes a read return at once with the
    // bytes already received, even none. The zeros for writing mean that writes have no time
    // limit.
    COMMTIMEOUTS timeouts { 0xFFFFFFFF, 0, 0, 0, 0 };
    SetCommTimeouts(ctl->hCom, &timeouts);
    return true;
}

} // namespace

// Accepts either an index into the table or a plain rate. Index 8 gives 9600, and 9600 gives
// itself because it is not below 50. Negative values and 16 to 49 are neither and give 57600. The
// table's entries are all above 50, so feeding a result back in returns it unchanged.
int32_t SerialRateOf(int32_t baud)
{
    static constexpr int32_t kRates[] = { 300,  600,   1200,  1800,  2400,  3600,   4800,   7200,
                                          9600, 14400, 19200, 28800, 38400, 57600, 115200, 230400 };
    if (baud >= 50)
        return baud;
    return baud >= 0 && baud < 16 ? kRates[baud] : 57600;
}

// Translates the two Win32 codes that have a serial meaning here and passes the others through, so
// mLastError can hold either a serial code or a raw Win32 one.
int32_t SerialMapWin32Error(int32_t code)
{
    if (code == int32_t(ERROR_INVALID_HANDLE))
        return kSerialAccessDenied;
    if (code == int32_t(ERROR_INVALID_PARAMETER))
        return kSerialInvalidOptions;
    return code;
}

// Turns the dwMaxBaud flag of COMMPROP into a rate. The flags do not rise with the speed: 0x20000
// stands for 115200 while the larger 0x40000 stands for 57600, so they can't be compared as
// numbers. Values outside the list, 0 among them, give 230400.
int32_t SerialPortMaximumSpeed(DWORD maxBaud)
{
    switch (maxBaud) {
    case 0x1: return 75;
    case 0x2: return 110;
    case 0x4: return 135;
    case 0x8: return 150;
    case 0x10: return 300;
    case 0x20: return 600;
    case 0x40: return 1200;
    case 0x80: return 1800;
    case 0x100: return 2400;
    case 0x200: return 4800;
    case 0x400: return 7200;
    case 0x800: return 9600;
    case 0x1000: return 14400;
    case 0x2000: return 19200;
    case 0x4000: return 38400;
    case 0x8000: return 57600;
    case 0x10000: return 115200;
    case 0x20000: return 115200;
    case 0x40000: return 57600;
    default: return 230400;
    }
}

extern "C" {

bool serialOpen(RuntimeObject* object)
{
    SerialControl* ctl = control_of(object);
    if (!ctl)
        return false;
    // An open port is left as it is. Changed settings reach the device through serialReset, not
    // through a second open.
    if (ctl->mOpen)
        return true;
    return open_device(object, ctl);
}

// Programs the open device from the control's properties: it reads the current state, changes the
// fields it knows, writes the state back, then sets the DTR and RTS lines. A step that fails
// reports its error and ends the work, so the later steps are not done.
void serialReset(RuntimeObject* object)
{
    SerialControl* ctl = control_of(object);
    if (!ctl || !ctl->mOpen)
        return;
    DCB dcb {};
    dcb.DCBlength = sizeof dcb;
    // Starting from the device's own state keeps the DCB fields that are not set below at their
    // present values.
    if (!GetCommState(ctl->hCom, &dcb)) {
        map_error(ctl);
        return;
    }
    int32_t rate = SerialRateOf(ctl->mBaud);
    dcb.BaudRate = DWORD(rate);
    dcb.fBinary = 1;
    // mStop is a selector, not a count: 1 means one and a half stop bits, 2 means two, and other
    // values mean one.
    dcb.StopBits = BYTE(ctl->mStop == 1 ? ONE5STOPBITS : ctl->mStop == 2 ? TWOSTOPBITS : ONESTOPBIT);
    dcb.Parity = BYTE(ctl->mParity == 1 ? ODDPARITY : ctl->mParity == 2 ? EVENPARITY : NOPARITY);
    dcb.fParity = 1;
    int32_t bits = data_bits(ctl->mBits);
    // One and a half stop bits exist only with 5 data bits, and 5 data bits do not go with two. So
    // 5 bits with selector 2 and 8 bits with selector 1 are both turned down. This comes before
    // SetCommState, so the device keeps its old settings when the exception is raised.
    if ((bits == 5 && ctl->mStop == 2) || (bits != 5 && ctl->mStop == 1)) {
        std::string message = "Illegal combination of properties.  You cannot have " + std::to_string(bits)
            + " bits with " + (ctl->mStop == 2 ? "2" : "1.5") + " stop bits.";
        TALVstring text = TALVstring::FromCString(message.c_str());
        RuntimeRaiseExceptionWithMessage(UnsupportedFormatExceptionDefinition(), text.record(), 0);
        return;
    }
    dcb.ByteSize = BYTE(bits);
    // Software flow control wins: with mXONFlow set, output no longer waits for CTS, whatever
    // mCTSFlow says.
    if (ctl->mXONFlow) {
        dcb.fOutX = dcb.fInX = 1;
        dcb.XonLim = dcb.XoffLim = 2048;
        dcb.fOutxCtsFlow = 0;
    } else {
        dcb.fOutX = dcb.fInX = 0;
        dcb.fOutxCtsFlow = ctl->mCTSFlow ? 1 : 0;
    }
    dcb.fDtrControl = ctl->mDTRFlow ? DTR_CONTROL_HANDSHAKE : DTR_CONTROL_DISABLE;
    // 0x11 and 0x13 are the ASCII control characters DC1 and DC3, the usual XON and XOFF. Data
    // containing these bytes can't pass unharmed while XON flow control is on.
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    // With this flag on, the driver would stop reads and writes after a line error until
    // ClearCommError is called.
    dcb.fAbortOnError = 0;
    if (!SetCommState(ctl->hCom, &dcb)) {
        map_error(ctl);
        return;
    }
    // The DTR line may be set by hand only while the driver does not use it for handshaking.
    // Asking for both is reported as invalid options, after the new state has reached the device
    // but before RTS is set.
    if (!ctl->mDTRFlow) {
        if (!EscapeCommFunction(ctl->hCom, ctl->mDTRState ? SETDTR : CLRDTR)) {
            map_error(ctl);
            return;
        }
    } else if (ctl->mDTRState) {
        fire_error(ctl, kSerialInvalidOptions);
        return;
    }
    if (!EscapeCommFunction(ctl->hCom, ctl->mRTSState ? SETRTS : CLRRTS)) {
        map_error(ctl);
        return;
    }
    // Stores the real rate in place of a table index once every step has succeeded: 8 becomes
    // 9600. A later reset reads the same rate from it.
    ctl->mBaud = rate;
}

void serialLeaveDTROnClose(RuntimeObject*) { }

// May be called for a port that is closed or whose open failed, and more than once: the handle is
// closed only while mOpen is set, and the freed pointers are nulled so that the next open makes
// new ones.
void serialDriverClose(RuntimeObject* object)
{
    SerialControl* ctl = control_of(object);
    if (!ctl)
        return;
    // Operations in flight are cancelled before their records go.
    PlatformCommCancel(ctl->mOverlappedWriter);
    PlatformCommCancel(ctl->mOverlappedReader);
    ctl->mWritePending = ctl->mReadPending = 0;
    if (ctl->mOpen) {
        CloseHandle(ctl->hCom);
        ctl->hCom = INVALID_HANDLE_VALUE;
        ctl->mOpen = 0;
    }
    // The records and the buffer go after the handle is closed, since a read or write in flight
    // still refers to them.
    delete ctl->mOverlappedWriter;
    delete ctl->mOverlappedReader;
    delete[] ctl->mReadBuffer;
    ctl->mOverlappedWriter = ctl->mOverlappedReader = nullptr;
    ctl->mReadBuffer = nullptr;
}

// Fetches and clears the line errors, fires an event for a break and another for a framing error,
// and tells whether received bytes are waiting. One call can fire both. The object must not be
// null here, and a failed query counts as nothing waiting.
bool serialDriverCheckErrors(RuntimeObject* object)
{
    SerialControl* ctl = control_of(object);
    DWORD errors = 0;
    COMSTAT status {};
    if (!ClearCommError(ctl->hCom, &errors, &status))
        return false;
    if (errors & CE_BREAK)
        fire_error(ctl, kSerialBreak);
    if (errors & CE_FRAME)
        fire_error(ctl, kSerialFraming);
    return status.cbInQue != 0;
}

// Polled for received bytes. With no read in flight it starts one if bytes are waiting; with one
// in flight it waits for that read. Null stands for a closed port, no data yet and a failure
// alike; failures are also reported through the error event.
StringRecord* serialDriverRead(RuntimeObject* object)
{
    SerialControl* ctl = control_of(object);
    if (!ctl || !ctl->mOpen)
        return nullptr;
    if (!ctl->mReadPending) {
        // The error events fired by the check may have run a handler that closed the port, which
        // also frees the read buffer, so mOpen is tested a second time.
        if (!serialDriverCheckErrors(object) || !ctl->mOpen)
            return nullptr;
        DWORD got = 0;
        if (PlatformCommRead(ctl->hCom, ctl->mReadBuffer, kSerialReadSize, &got, ctl->mOverlappedReader)) {
            ctl->mReadPending = 0;
            PlatformCommResetEvent(ctl->mOverlappedReader);
            return got ? TALVstring::FromBytes(ctl->mReadBuffer, got, kEncodingUnknown).leak() : nullptr;
        }
        if (GetLastError() == ERROR_IO_PENDING)
            ctl->mReadPending = 1;
        else
            map_error(ctl);   // a failure that would come again at every poll is told
        return nullptr;
    }
    DWORD wait = PlatformCommWait(ctl->hCom, ctl->mOverlappedReader, 500);
    // The read is still in flight. mReadPending stays 1, so the next call waits for the same read
    // instead of starting another into the same buffer.
    if (wait == WAIT_TIMEOUT)
        return nullptr;
    DWORD got = 0;
    if (wait != WAIT_OBJECT_0 || !PlatformCommOverlappedResult(ctl->hCom, ctl->mOverlappedReader, &got, false)) {
        map_error(ctl);
        return nullptr;
    }
    ctl->mReadPending = 0;
    PlatformCommResetEvent(ctl->mOverlappedReader);
    return got ? TALVstring::FromBytes(ctl->mReadBuffer, got, kEncodingUnknown).leak() : nullptr;
}

// Returns how many bytes were sent, which may belong to an earlier call. While a write is in
// flight the new bytes are ignored and the finished count of the old write is returned. The caller
// must therefore keep its data queued and drop the returned number from the front, as
// serialXmitWait does. 0 means nothing is finished yet, or a failure.
int32_t serialDriverWrite(RuntimeObject* object, uint8_t const* bytes, int32_t count)
{
    SerialControl* ctl = control_of(object);
    if (!ctl || !ctl->mOpen)
        return 0;
    DWORD sent = 0;
    if (ctl->mWritePending) {
        if (PlatformCommOverlappedResult(ctl->hCom, ctl->mOverlappedWriter, &sent, false)) {
            ctl->mWritePending = 0;
            PlatformCommResetEvent(ctl->mOverlappedWriter);
            return int32_t(sent);
        }
        // ERROR_IO_INCOMPLETE only says that the write is still going on, so it is not reported.
        if (GetLastError() != ERROR_IO_INCOMPLETE)
            map_error(ctl);
        return 0;
    }
    if (count <= 0)
        return 0;
    if (PlatformCommWrite(ctl->hCom, bytes, DWORD(count), &sent, ctl->mOverlappedWriter)) {
        ctl->mWritePending = 0;
        PlatformCommResetEvent(ctl->mOverlappedWriter);
        return int32_t(sent);
    }
    if (GetLastError() == ERROR_IO_PENDING)
        ctl->mWritePending = 1;
    else
        map_error(ctl);
    return 0;
}

void serialDriverTick(RuntimeObject*) { }

// Blocks until the output queue is empty, the port closes or a write fails. It alternates between
// starting a write for the queued text and waiting for the one in flight, and shortens mOutput by
// the bytes sent.
void serialXmitWait(RuntimeObject* object)
{
    SerialControl* ctl = control_of(object);
    if (!ctl) {
        ReportFailedAssertion(kModule, 749, "ctl");
        return;
    }
    if (!ctl->mOpen)
        return;
    while (ctl->mOpen && ctl->mOutput && StringRecordLength(ctl->mOutput) > 0) {
        TALVstring output = TALVstring::share(ctl->mOutput);
        int32_t sent;
        if (!ctl->mWritePending) {
            // Bytes queued with no write in flight: start one, and stop
            // when it fails rather than wait for nothing.
            sent = serialDriverWrite(object, output.Bytes(), int32_t(output.Length()));
            if (sent == 0 && !ctl->mWritePending)
                return;
        } else {
            DWORD done = 0;
            // The last argument is true here, unlike in serialDriverWrite: this call waits for the
            // write to end.
            if (!PlatformCommOverlappedResult(ctl->hCom, ctl->mOverlappedWriter, &done, true)) {
                map_error(ctl);
                return;
            }
            ctl->mWritePending = 0;
            PlatformCommResetEvent(ctl->mOverlappedWriter);
            sent = int32_t(done);
        }
        // With 10 bytes queued and 4 sent, the last 6 stay queued. When a write has only just
        // begun, sent is 0 and the whole text stays, so the next pass waits for that write.
        TALVstring rest = TALVstring::MidToEnd(output, sent);
        StringRecordRelease(ctl->mOutput);
        ctl->mOutput = rest.leak();
    }
}

bool LineStateGetter(RuntimeObject* object, int32_t line)
{
    SerialControl* ctl = control_of(object);
    if (!ctl) {
        ReportFailedAssertion(kModule, 804, "ctl");
        return false;
    }
    if (!ctl->mOpen)
        return false;
    DWORD status = 0;
    if (!GetCommModemStatus(ctl->hCom, &status)) {
        map_error(ctl);
        return false;
    }
    switch (line) {
    case 0: return ctl->mDTRState != 0;
    case 1: return ctl->mRTSState != 0;
    case 2: return (status & MS_CTS_ON) != 0;
    case 3: return (status & MS_RLSD_ON) != 0;
    case 4: return (status & MS_RING_ON) != 0;
    case 5: return (status & MS_DSR_ON) != 0;
    default: return false;
    }
}

// The line stays in the break state, with sending suspended, until serialClearBreak. On a closed
// port nothing happens and no error is fired.
void serialSetBreak(RuntimeObject* object)
{
    SerialControl* ctl = control_of(object);
    if (!ctl) {
        ReportFailedAssertion(kModule, 851, "ctl");
        return;
    }
    if (ctl->mOpen && !SetCommBreak(ctl->hCom))
        map_error(ctl);
}

void serialClearBreak(RuntimeObject* object)
{
    SerialControl* ctl = control_of(object);
    if (!ctl) {
        ReportFailedAssertion(kModule, 867, "ctl");
        return;
    }
    if (ctl->mOpen && !ClearCommBreak(ctl->hCom))
        map_error(ctl);
}

int32_t getSerialPortCount(RuntimeObject*, int32_t)
{
    int32_t number = 0;
    HANDLE device = INVALID_HANDLE_VALUE;
    // An index of -1 matches no port, so the probe runs through all 256 names and hands back no
    // handle to close.
    return probe_ports(-1, &number, &device);
}

// Probes the ports afresh, so an index is good only while the set of ports stays the same; a port
// plugged in since the count was taken can shift it.
RuntimeObject* getSerialPort(RuntimeObject*, int32_t index)
{
    if (index < 0 || index > 255) {
        RaiseOutOfBoundsException();
        return nullptr;
    }
    int32_t number = 0;
    HANDLE device = INVALID_HANDLE_VALUE;
    // With two ports present, index 2 makes the probe return 2 instead of 3, and the call ends as
    // out of bounds.
    if (probe_ports(index, &number, &device) != index + 1 || number == 0) {
        RaiseOutOfBoundsException();
        return nullptr;
    }
    std::string name = "COM" + std::to_string(number);
    RuntimeObject* port = new_serial_port(name, "\\\\.\\" + name);
    // A port in use elsewhere comes without a handle. Its object is still returned, but its speeds
    // are not filled in.
    if (device != INVALID_HANDLE_VALUE) {
        if (port)
            SerialPortSetSpeeds(port, device);
        CloseHandle(device);
    }
    return port;
}

// Opens the path exactly as given, with no prefix added. Unlike getSerialPort it returns null for
// a port that exists but can't be opened at the moment.
RuntimeObject* getSerialPortByPath(RuntimeObject*, StringRecord* path)
{
    TALVstring text = TALVstring::share(path);
    if (text.Length() == 0)
        return nullptr;
    std::string name(text.CString(), text.Length());
    HANDLE device = PlatformCommOpen(name.c_str(), true);
    if (device == INVALID_HANDLE_VALUE)
        return nullptr;
    RuntimeObject* port = new_serial_port(name, name);
    if (port)
        SerialPortSetSpeeds(port, device);
    CloseHandle(device);
    return port;
}

void SerialPortSetSpeeds(RuntimeObject* object, HANDLE device)
{
    COMMPROP properties {};
    // The structure starts zeroed, so a device that does not answer leaves dwMaxBaud at 0 and gets
    // the default rate of 230400.
    GetCommProperties(device, &properties);
    auto* port = reinterpret_cast<SerialPortObject*>(object);
    port->ratedSpeed = port->maximumSpeed = SerialPortMaximumSpeed(properties.dwMaxBaud);
}

} // extern "C"
