// runtime/application/message_box.cpp: the console's MsgBox, which shows nothing.
#include "runtime/application/message_box.h"

extern "C" {

void RuntimeMsgBox(StringRecord*) { }

int32_t VB_RuntimeMsgBox(StringRecord*, int32_t, StringRecord*) { return 0; }

} // extern "C"
