// services/system/system_logger.h
//
// System.Log: a message to the event log under a source named after the
// application (registered on first use by copying the "Userenv" source),
// or, where there is no event log, a line appended to "<application>.log"
// in the user's desktop folder.
#pragma once

#include "runtime/strings/string_record.h"
#include "runtime/talvex_abi.h"

#include <cstdint>
#include <string>

extern "C" {
void SystemLogger(RuntimeObject* module, int32_t level, StringRecord* message);
}

// Makes sure the event source exists under the event log's registry key.
bool SystemLoggerRegisterSource(TALVstring const& name);
// Appends "levelName: message" and a carriage return to the fallback file.
void SystemLoggerWriteFile(TALVstring const& name, char const* levelName, TALVstring const& message);

// The name of a level and the event type it is reported with.
char const* SystemLogLevelName(int32_t level);
uint16_t SystemLogEventType(int32_t level);
// The executable's display name without a three-letter extension.
TALVstring SystemLogSourceName();
