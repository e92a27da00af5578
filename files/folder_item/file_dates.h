// files/folder_item/file_dates.h: the one place where file times become the
// dates of items and back. Item dates are seconds since 1904-01-01 00:00
// local time (the scale of Date.TotalSeconds); file times are 100 ns ticks
// since 1601-01-01 00:00 UTC. Local time is the host's zone for the moment
// in question, daylight saving included.
#pragma once

#include "platform/files/file_system.h"

// The item date of a file time.
double FileTimeToTotalSeconds(FILETIME time);
// The file time of an item date; false for a date before 1601 or too far
// ahead to hold.
bool TotalSecondsToFileTime(double seconds, FILETIME* time);
