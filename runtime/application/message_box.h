// runtime/application/message_box.h
//
// MsgBox in a console application: there is no window to show, so both
// forms do nothing (the second one answers 0).
#pragma once

#include "runtime/talvex_abi.h"

#include <cstdint>

extern "C" {
void RuntimeMsgBox(StringRecord* message);
int32_t VB_RuntimeMsgBox(StringRecord* message, int32_t buttons, StringRecord* title);
}
