// platform/keyboard.cpp: the stand-in's key state. A terminal delivers keys
// as input text, not as key states, so every key reads as up.
#include "platform/keyboard.h"

int16_t GetAsyncKeyState(int) { return 0; }
