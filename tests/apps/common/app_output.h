/* tests/apps/common/app_output.h
 *
 * Printing of labelled values for the test applications, one line each,
 * through the runtime's console output. */
#ifndef TALVEX_APP_OUTPUT_H
#define TALVEX_APP_OUTPUT_H

#include "tools/app/talvex_app.h"

#include <stdbool.h>

void print_text(StringRecord* label, StringRecord* text);
/* The label and the decimal digits of `value`. */
void print_number(StringRecord* label, int32_t value);
/* The label and "true" or "false". */
void print_flag(StringRecord* label, bool value);

#endif
