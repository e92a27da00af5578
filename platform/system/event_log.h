// platform/system/event_log.h: the event log of the stand-in, over the system log.
//
// An event source is a syslog tag (the source name in UTF-8); a report is
// one datagram "<priority>tag: text" to the system log's socket
// ($TALVEX_SYSLOG_SOCKET, else /dev/log), with the facility user and the
// severity from the event type: error 3 (err), warning 4 (warning),
// information 6 (info), success and audit 5 (notice). Only the report's
// strings are sent, joined by blanks; its binary data is not.
#pragma once

#include "platform/win_types.h"

#include <string>

enum : WORD {
    EVENTLOG_SUCCESS = 0,
    EVENTLOG_ERROR_TYPE = 1,
    EVENTLOG_WARNING_TYPE = 2,
    EVENTLOG_INFORMATION_TYPE = 4,
};

// A handle for the source; null (ERROR_INVALID_PARAMETER) for a null or
// empty name, or a server name (no remote logs).
HANDLE RegisterEventSourceW(LPCWSTR server, LPCWSTR source);
// FALSE with the socket's error when the log cannot be reached.
BOOL ReportEventW(HANDLE source, WORD type, WORD category, DWORD eventId, void* user, WORD stringCount,
                  DWORD dataSize, LPCWSTR* strings, void* data);
BOOL DeregisterEventSource(HANDLE source);

// The socket the reports go to, and whether a log listens there now.
std::string PlatformSyslogSocketPath();
bool PlatformEventLogReachable();
