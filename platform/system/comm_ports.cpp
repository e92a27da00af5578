// platform/system/comm_ports.cpp: serial ports over termios.
#include "platform/system/comm_ports.h"

#include "platform/files/files.h"
#include "platform/files/paths.h"
#include "platform/process/last_error.h"
#include "platform/system/registry.h"

#include <asm/ioctls.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace {

// The kernel's termios with free input and output rates (TCGETS2/TCSETS2).
struct KernelTermios2 {
    // The size of this struct is encoded in the two request numbers below, so a changed field or
    // array length would give the kernel different requests.
    tcflag_t c_iflag, c_oflag, c_cflag, c_lflag;
    cc_t c_line;
    cc_t c_cc[19];
    speed_t c_ispeed, c_ospeed;
};
constexpr unsigned long kGetTermios2 = _IOR('T', 0x2A, KernelTermios2);
constexpr unsigned long kSetTermios2 = _IOW('T', 0x2B, KernelTermios2);
// The bits of c_cflag that hold the speed. When they equal kOtherBaud, the rate stands as a plain
// number in c_ispeed and c_ospeed and not as a B-constant.
constexpr tcflag_t kBaudMask = 0010017;
constexpr tcflag_t kOtherBaud = 0010000;

// The object behind a comm handle. The handle owns it, and close_port frees it together with its
// descriptor.
struct Port {
    int fd { -1 };
    bool probe { false };
    // Starts out true and is cleared by the first modem-line ioctl that shows the device has none.
    // Nothing sets it again, so from then on the port stays with the shadow.
    bool hasModemLines { true };
    int shadowLines { TIOCM_RTS };   // wanted DTR and RTS where the device has no lines
    // The driver's counters as last seen. ClearCommError reports a difference from them and then
    // moves them forward, so they mean something only while haveCounts is true.
    serial_icounter_struct counts {};
    bool haveCounts { false };
};

// Shared by all ports, not kept per handle; modem_lines mixes it in only for a port that has
// fallen back to its shadow.
DWORD g_pseudo_modem_status = 0;
DWORD g_added_line_errors = 0;   // a test's line errors for the next ClearCommError

// Runs as the handle type's close function, and directly from PlatformCommOpen when no handle
// could be made for the port.
BOOL close_port(void* object)
{
    auto* port = static_cast<Port*>(object);
    if (port->fd >= 0)
        close(port->fd);
    delete port;
    return TRUE;
}

PlatformHandleType const kCommPortType { "comm port", close_port };

// Gives null for a probe handle too, so the calls that go through here refuse it with an
// invalid-handle failure. GetCommProperties looks the object up itself because it also serves
// probes.
Port* port_of(HANDLE handle)
{
    auto* port = static_cast<Port*>(PlatformHandleObject(handle, &kCommPortType));
    return port && !port->probe ? port : nullptr;
}

BOOL fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

// Must follow the failed call directly: any library call in between may overwrite errno.
BOOL fail_errno() { return fail(PlatformErrorFromErrno(errno)); }

struct Rate {
    DWORD rate;
    speed_t constant;
};
constexpr Rate kRates[] = {
    { 50, B50 },       { 75, B75 },         { 110, B110 },       { 134, B134 },       { 150, B150 },
    { 200, B200 },     { 300, B300 },       { 600, B600 },       { 1200, B1200 },     { 1800, B1800 },
    { 2400, B2400 },   { 4800, B4800 },     { 9600, B9600 },     { 19200, B19200 },   { 38400, B38400 },
    { 57600, B57600 }, { 115200, B115200 }, { 230400, B230400 }, { 460800, B460800 }, { 921600, B921600 },
};

// Leaves `constant` unset when the rate is not in the table; the caller may use it only after a
// true result.
bool standard_rate(DWORD rate, speed_t& constant)
{
    for (Rate const& r : kRates)
        if (r.rate == rate) {
            constant = r.constant;
            return true;
        }
    return false;
}

// The reverse lookup. It gives 0 for a constant outside the table, which is also what a custom
// rate yields until GetCommState asks the kernel for the number.
DWORD rate_of(speed_t constant)
{
    for (Rate const& r : kRates)
        if (r.constant == constant)
            return r.rate;
    return 0;
}

// Cannot fail: when the ioctl does not work, the answer is built from the shadow outputs and the
// test's input lines, translated from MS_ bits to TIOCM_ bits.
int modem_lines(Port* port, int* lines)
{
    if (port->hasModemLines && ioctl(port->fd, TIOCMGET, lines) == 0)
        return 0;
    port->hasModemLines = false;
    *lines = port->shadowLines;
    if (g_pseudo_modem_status & MS_CTS_ON)
        *lines |= TIOCM_CTS;
    if (g_pseudo_modem_status & MS_DSR_ON)
        *lines |= TIOCM_DSR;
    if (g_pseudo_modem_status & MS_RING_ON)
        *lines |= TIOCM_RI;
    if (g_pseudo_modem_status & MS_RLSD_ON)
        *lines |= TIOCM_CD;
    return 0;
}

BOOL set_line(Port* port, int line, bool on)
{
    // TIOCMBIS and TIOCMBIC change only the bits given, so the other output line keeps its level.
    if (port->hasModemLines && ioctl(port->fd, on ? TIOCMBIS : TIOCMBIC, &line) == 0)
        return TRUE;
    // errno here is the one left by the ioctl above. ENOTTY, EINVAL and EIO are taken to mean a
    // device without modem lines and lead to the shadow; other errors are reported.
    if (port->hasModemLines && errno != ENOTTY && errno != EINVAL && errno != EIO)
        return fail_errno();
    port->hasModemLines = false;
    // The shadow starts with RTS alone: setting DTR gives both, and clearing RTS then leaves DTR.
    port->shadowLines = on ? (port->shadowLines | line) : (port->shadowLines & ~line);
    return TRUE;
}

// Sends what the device takes now of an overlapped write's rest.
bool push_rest(Port* port, PlatformCommOverlapped* overlapped)
{
    // With 100 bytes left and a device that takes 60, the first pass leaves 40; if the next write
    // gives EAGAIN, the function returns true with `pending` still set. So true means no error,
    // not completion, and callers must look at `pending`.
    while (!overlapped->rest.empty()) {
        ssize_t wrote = write(port->fd, overlapped->rest.data(), overlapped->rest.size());
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        // A write of zero bytes counts as a failure too, since trying again could loop forever.
        if (wrote <= 0)
            return false;
        overlapped->rest.erase(overlapped->rest.begin(), overlapped->rest.begin() + wrote);
    }
    // Reached only with nothing left, so a write of zero bytes completes at once.
    overlapped->pending = false;
    overlapped->signalled = true;
    return true;
}

} // namespace

std::string PlatformCommDevicePath(std::string const& name)
{
    std::string text = name;
    if (text.size() >= 4 && text.compare(0, 4, "\\\\.\\") == 0)
        text.erase(0, 4);
    // At least one digit must follow, and nothing but digits: "com12" is a port, while "COM" and
    // "COM1x" are treated as paths.
    bool com = text.size() > 3 && (text[0] == 'C' || text[0] == 'c') && (text[1] == 'O' || text[1] == 'o')
        && (text[2] == 'M' || text[2] == 'm') && text.find_first_not_of("0123456789", 3) == std::string::npos;
    if (!com) {
        std::string host;
        // The path mapping gets the name as it was passed in, with any device prefix still on it.
        return PlatformHostPathFromAnsi(name, host) == ERROR_SUCCESS ? host : std::string();
    }
    // Only digits get here, so no sign can slip in, and a number too large for the type saturates
    // and fails the range check. Rebuilding the name from the number drops leading zeros: "com007"
    // is looked up as "COM7".
    unsigned long number = std::strtoul(text.c_str() + 3, nullptr, 10);
    if (number == 0 || number > 256)
        return {};
    std::string port = "COM" + std::to_string(number);
    if (char const* mapped = std::getenv(("TALVEX_" + port).c_str()))
        return mapped;
    HKEY map = nullptr;
    // Once the key exists it alone decides: a port with no string value there does not exist, and
    // the /dev/ttyS rule is not tried.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &map) == ERROR_SUCCESS) {
        char device[1024] = {};
        // One byte less than the buffer, so the zeroed last byte ends the string even if the
        // stored value has no terminator.
        DWORD size = sizeof device - 1, type = 0;
        LONG found = RegQueryValueExA(map, port.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(device), &size);
        RegCloseKey(map);
        return found == ERROR_SUCCESS && type == REG_SZ ? std::string(device) : std::string();
    }
    // Windows counts from 1 and the host from 0, so COM1 is /dev/ttyS0.
    return "/dev/ttyS" + std::to_string(number - 1);
}

HANDLE PlatformCommOpen(LPCSTR name, bool probe)
{
    std::string device = PlatformCommDevicePath(name ? name : "");
    struct stat info;
    if (device.empty() || stat(device.c_str(), &info) != 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // O_NONBLOCK keeps the open from waiting for a carrier and makes later reads and writes return
    // EAGAIN instead of blocking. O_NOCTTY keeps the port from becoming the process's controlling
    // terminal.
    int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    termios settings;
    bool terminal = tcgetattr(fd, &settings) == 0;
    // A probe takes the lock as well, which is how it notices a port that another open holds. A
    // device that is no terminal is reported as not found, a locked one as access denied.
    if (!terminal || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        SetLastError(terminal ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    auto* port = new Port;
    port->fd = fd;
    port->probe = probe;
    if (probe) {
        // The probe's descriptor stays open until its handle is closed, so the lock has to be
        // given up here or it would block a real open.
        flock(fd, LOCK_UN);
    } else {
        ioctl(fd, TIOCEXCL);
        cfmakeraw(&settings);
        // CLOCAL ignores the carrier line, so a peer without one does not hang up the port; CREAD
        // turns the receiver on.
        settings.c_cflag |= CLOCAL | CREAD;
        settings.c_cc[VMIN] = 0;
        settings.c_cc[VTIME] = 0;
        tcsetattr(fd, TCSANOW, &settings);
        // Taken as the baseline, so that breaks and framing errors from before the open are not
        // reported as new. A device without counters leaves haveCounts false.
        port->haveCounts = ioctl(fd, TIOCGICOUNT, &port->counts) == 0;
    }
    HANDLE handle = PlatformCreateHandle(&kCommPortType, port);
    // No handle owns the port yet, so it must be freed here.
    if (!handle) {
        close_port(port);
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

BOOL PlatformCommRead(HANDLE handle, void* buffer, DWORD count, DWORD* read, PlatformCommOverlapped* overlapped)
{
    Port* port = port_of(handle);
    if (read)
        *read = 0;
    if (!port)
        return fail(ERROR_INVALID_HANDLE);
    ssize_t got;
    // The `::` is needed because the parameter `read` hides the system call. A signal only
    // restarts the read.
    while ((got = ::read(port->fd, buffer, count)) < 0 && errno == EINTR) { }
    // An empty device is no failure: the read succeeds with a count of 0.
    if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
        return fail_errno();
    DWORD taken = got > 0 ? DWORD(got) : 0;
    if (read)
        *read = taken;
    if (overlapped) {
        overlapped->transferred = taken;
        overlapped->signalled = true;
        overlapped->pending = false;
    }
    return TRUE;
}

BOOL PlatformCommWrite(HANDLE handle, void const* bytes, DWORD count, DWORD* written,
                       PlatformCommOverlapped* overlapped)
{
    Port* port = port_of(handle);
    if (written)
        *written = 0;
    if (!port || !overlapped)
        return fail(port ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    auto const* data = static_cast<uint8_t const*>(bytes);
    // The bytes are copied, so the caller's buffer need not outlive this call. Whatever an earlier
    // write left in the record is replaced, so one record serves one write at a time.
    overlapped->rest.assign(data, data + count);
    // The full count is stored at the start and is not a progress figure; it is handed out once
    // `pending` is cleared.
    overlapped->transferred = count;
    overlapped->pending = true;
    overlapped->signalled = false;
    if (!push_rest(port, overlapped)) {
        overlapped->pending = false;
        overlapped->rest.clear();
        return fail_errno();
    }
    // `written` stays 0 here; the caller gets the count from PlatformCommOverlappedResult. That
    // call, or PlatformCommWait, must be made for the rest to go out, as nothing sends it in the
    // background.
    if (overlapped->pending)
        return fail(ERROR_IO_PENDING);
    if (written)
        *written = count;
    return TRUE;
}

BOOL PlatformCommOverlappedResult(HANDLE handle, PlatformCommOverlapped* overlapped, DWORD* transferred, bool wait)
{
    Port* port = port_of(handle);
    if (transferred)
        *transferred = 0;
    if (!port || !overlapped)
        return fail(ERROR_INVALID_HANDLE);
    // A record that is not pending, such as that of a finished read, skips the loop and gives its
    // stored count.
    while (overlapped->pending) {
        if (!push_rest(port, overlapped))
            return fail_errno();
        if (!overlapped->pending)
            break;
        if (!wait)
            return fail(ERROR_IO_INCOMPLETE);
        // Waits without limit until the device has room. A signal ends the poll early, and the
        // loop simply tries again.
        pollfd ready { port->fd, POLLOUT, 0 };
        if (poll(&ready, 1, -1) < 0 && errno != EINTR)
            return fail_errno();
    }
    if (transferred)
        *transferred = overlapped->transferred;
    return TRUE;
}

DWORD PlatformCommWait(HANDLE handle, PlatformCommOverlapped* overlapped, DWORD milliseconds)
{
    Port* port = port_of(handle);
    if (!port || !overlapped)
        return WAIT_FAILED;
    if (overlapped->pending) {
        pollfd ready { port->fd, POLLOUT, 0 };
        // An all-ones time-out becomes -1, which poll takes as no limit. There is one poll and one
        // push, so a device that takes only part of the rest gives WAIT_TIMEOUT.
        poll(&ready, 1, int(milliseconds));
        push_rest(port, overlapped);
    }
    return overlapped->pending ? DWORD(WAIT_TIMEOUT) : DWORD(WAIT_OBJECT_0);
}

void PlatformCommResetEvent(PlatformCommOverlapped* overlapped)
{
    // Completion is judged by `pending`, so this neither restarts nor undoes an operation.
    if (overlapped)
        overlapped->signalled = false;
}

void PlatformCommCancel(PlatformCommOverlapped* overlapped)
{
    if (!overlapped)
        return;
    // Only bytes still held in the record are dropped; those the device has taken cannot be called
    // back.
    overlapped->pending = false;
    overlapped->rest.clear();
}

BOOL GetCommState(HANDLE handle, DCB* dcb)
{
    Port* port = port_of(handle);
    if (!port || !dcb)
        return fail(port ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    termios settings;
    if (tcgetattr(port->fd, &settings) != 0)
        return fail_errno();
    std::memset(dcb, 0, sizeof *dcb);
    dcb->DCBlength = sizeof *dcb;
    DWORD rate = rate_of(cfgetospeed(&settings));
    KernelTermios2 free_rate;
    // A custom rate has no B-constant, so the number is read through the kernel's own call.
    if ((settings.c_cflag & kBaudMask) == kOtherBaud && ioctl(port->fd, kGetTermios2, &free_rate) == 0)
        rate = free_rate.c_ospeed;
    dcb->BaudRate = rate;
    dcb->fBinary = 1;
    dcb->fParity = (settings.c_cflag & PARENB) ? 1 : 0;
    dcb->fOutxCtsFlow = (settings.c_cflag & CRTSCTS) ? 1 : 0;
    // 2 is RTS handshaking and 1 is RTS held on; termios has one flag for both directions of
    // hardware flow control.
    dcb->fRtsControl = (settings.c_cflag & CRTSCTS) ? 2 : 1;
    dcb->fDtrControl = DTR_CONTROL_ENABLE;
    dcb->fOutX = (settings.c_iflag & IXON) ? 1 : 0;
    dcb->fInX = (settings.c_iflag & IXOFF) ? 1 : 0;
    // Fixed figures, not read from the device.
    dcb->XonLim = 2048;
    dcb->XoffLim = 512;
    tcflag_t size = settings.c_cflag & CSIZE;
    dcb->ByteSize = size == CS5 ? 5 : size == CS6 ? 6 : size == CS7 ? 7 : 8;
    dcb->Parity = !(settings.c_cflag & PARENB) ? NOPARITY : (settings.c_cflag & PARODD) ? ODDPARITY : EVENPARITY;
    // CSTOPB alone does not tell 1.5 from 2: with 5 data bits it reads back as ONE5STOPBITS, with
    // 6 to 8 as TWOSTOPBITS.
    dcb->StopBits = !(settings.c_cflag & CSTOPB) ? ONESTOPBIT : dcb->ByteSize == 5 ? ONE5STOPBITS : TWOSTOPBITS;
    dcb->XonChar = char(settings.c_cc[VSTART]);
    dcb->XoffChar = char(settings.c_cc[VSTOP]);
    return TRUE;
}

void PlatformCommTermiosFromDcb(DCB const& control, termios& settings)
{
    DCB const* dcb = &control;
    // Has to come first, since it sets 8 data bits and clears parity and would undo the choices
    // below.
    cfmakeraw(&settings);
    settings.c_cflag |= CLOCAL | CREAD;
    // The data size is a field of several bits, so it must be cleared before a new one is ORed in:
    // CS7 added to the CS8 left by cfmakeraw would still read as CS8.
    settings.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    settings.c_cflag |= dcb->ByteSize == 5 ? CS5 : dcb->ByteSize == 6 ? CS6 : dcb->ByteSize == 7 ? CS7 : CS8;
    if (dcb->Parity != NOPARITY) {
        settings.c_cflag |= PARENB | (dcb->Parity == ODDPARITY ? PARODD : 0);
        settings.c_iflag |= INPCK;
    }
    if (dcb->StopBits != ONESTOPBIT)
        settings.c_cflag |= CSTOPB;
    if (dcb->fOutxCtsFlow)
        settings.c_cflag |= CRTSCTS;
    settings.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (dcb->fOutX)
        settings.c_iflag |= IXON;
    if (dcb->fInX)
        settings.c_iflag |= IXOFF;
    settings.c_cc[VSTART] = cc_t(dcb->XonChar);
    settings.c_cc[VSTOP] = cc_t(dcb->XoffChar);
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
}

BOOL SetCommState(HANDLE handle, DCB const* dcb)
{
    Port* port = port_of(handle);
    if (!port || !dcb)
        return fail(port ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    // What termios cannot do, and what the control block itself forbids.
    if (dcb->fDtrControl == DTR_CONTROL_HANDSHAKE || dcb->fOutxDsrFlow || dcb->fDsrSensitivity
        || dcb->ByteSize < 5 || dcb->ByteSize > 8 || dcb->Parity > EVENPARITY || dcb->StopBits > TWOSTOPBITS
        || (dcb->StopBits == ONE5STOPBITS && dcb->ByteSize != 5) || (dcb->StopBits == TWOSTOPBITS && dcb->ByteSize == 5)
        || dcb->BaudRate == 0)
        return fail(ERROR_INVALID_PARAMETER);
    // Starts from the device's present settings, so what the control block does not cover is kept.
    termios settings;
    if (tcgetattr(port->fd, &settings) != 0)
        return fail_errno();
    PlatformCommTermiosFromDcb(*dcb, settings);
    speed_t constant;
    bool standard = standard_rate(dcb->BaudRate, constant);
    if (standard) {
        cfsetispeed(&settings, constant);
        cfsetospeed(&settings, constant);
    }
    if (tcsetattr(port->fd, TCSANOW, &settings) != 0)
        return fail_errno();
    // The second step must follow tcsetattr: it reads back the settings just made and changes only
    // the speed. A rate of 250000, which is not in the table, goes in as that number with
    // kOtherBaud in the speed bits.
    if (!standard) {
        KernelTermios2 free_rate;
        if (ioctl(port->fd, kGetTermios2, &free_rate) != 0)
            return fail_errno();
        free_rate.c_cflag = (free_rate.c_cflag & ~kBaudMask) | kOtherBaud;
        free_rate.c_ispeed = free_rate.c_ospeed = dcb->BaudRate;
        if (ioctl(port->fd, kSetTermios2, &free_rate) != 0)
            return fail(ERROR_INVALID_PARAMETER);
    }
    return TRUE;
}

BOOL SetCommTimeouts(HANDLE handle, COMMTIMEOUTS const* timeouts)
{
    // Reads always return at once with what is there: the only time-outs
    // the runtime sets.
    return port_of(handle) && timeouts ? TRUE : fail(ERROR_INVALID_HANDLE);
}

BOOL EscapeCommFunction(HANDLE handle, DWORD function)
{
    Port* port = port_of(handle);
    if (!port)
        return fail(ERROR_INVALID_HANDLE);
    switch (function) {
    case SETDTR:
    case CLRDTR:
        return set_line(port, TIOCM_DTR, function == SETDTR);
    case SETRTS:
    case CLRRTS:
        return set_line(port, TIOCM_RTS, function == SETRTS);
    case SETBREAK:
        return SetCommBreak(handle);
    case CLRBREAK:
        return ClearCommBreak(handle);
    default:
        return fail(ERROR_INVALID_PARAMETER);
    }
}

BOOL ClearCommError(HANDLE handle, DWORD* errors, COMSTAT* status)
{
    Port* port = port_of(handle);
    if (!port)
        return fail(ERROR_INVALID_HANDLE);
    // Takes the test's errors and clears them in one step, so they are reported once, by whichever
    // port asks first.
    DWORD found = std::exchange(g_added_line_errors, 0);
    serial_icounter_struct counts;
    if (port->haveCounts && ioctl(port->fd, TIOCGICOUNT, &counts) == 0) {
        // Only a change matters: three breaks since the last call give the same single flag as
        // one.
        if (counts.brk != port->counts.brk)
            found |= CE_BREAK;
        if (counts.frame != port->counts.frame)
            found |= CE_FRAME;
        port->counts = counts;
    }
    if (errors)
        *errors = found;
    if (status) {
        // Both stay 0 when the device does not answer the ioctl, so the queues then read as empty.
        int in = 0, out = 0;
        ioctl(port->fd, FIONREAD, &in);
        ioctl(port->fd, TIOCOUTQ, &out);
        status->flags = 0;
        status->cbInQue = DWORD(in > 0 ? in : 0);
        status->cbOutQue = DWORD(out > 0 ? out : 0);
    }
    return TRUE;
}

BOOL GetCommModemStatus(HANDLE handle, DWORD* status)
{
    Port* port = port_of(handle);
    if (!port || !status)
        return fail(port ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    int lines = 0;
    modem_lines(port, &lines);
    DWORD value = 0;
    if (lines & TIOCM_CTS)
        value |= MS_CTS_ON;
    if (lines & TIOCM_DSR)
        value |= MS_DSR_ON;
    if (lines & TIOCM_RI)
        value |= MS_RING_ON;
    if (lines & TIOCM_CD)
        value |= MS_RLSD_ON;
    *status = value;
    return TRUE;
}

BOOL SetCommBreak(HANDLE handle)
{
    Port* port = port_of(handle);
    if (!port)
        return fail(ERROR_INVALID_HANDLE);
    // A device that knows no break counts as success; errno is looked at only after the ioctl has
    // failed.
    return ioctl(port->fd, TIOCSBRK) == 0 || errno == ENOTTY || errno == EINVAL ? TRUE : fail_errno();
}

BOOL ClearCommBreak(HANDLE handle)
{
    Port* port = port_of(handle);
    if (!port)
        return fail(ERROR_INVALID_HANDLE);
    return ioctl(port->fd, TIOCCBRK) == 0 || errno == ENOTTY || errno == EINVAL ? TRUE : fail_errno();
}

BOOL GetCommProperties(HANDLE handle, COMMPROP* properties)
{
    auto* port = static_cast<Port*>(PlatformHandleObject(handle, &kCommPortType));
    if (!port || !properties)
        return fail(ERROR_INVALID_HANDLE);
    std::memset(properties, 0, sizeof *properties);
    properties->wPacketLength = sizeof *properties;
    properties->dwMaxBaud = BAUD_USER;   // termios takes any rate
    properties->dwProvSubType = 1;       // RS-232
    return TRUE;
}

void PlatformCommSetPseudoModemStatusForTesting(DWORD status) { g_pseudo_modem_status = status; }

// Adds to errors not yet collected, whereas the modem status above is replaced as a whole.
void PlatformCommAddLineErrorsForTesting(DWORD errors) { g_added_line_errors |= errors; }
