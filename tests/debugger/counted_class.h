// tests/debugger/counted_class.h
//
// The class that the view tests inspect: one property "Count%i4%" whose
// getter each test gives. One class serves every test of the program; a
// test sets the getter before it makes its objects.
#pragma once

#include "runtime/objects/objects.h"
#include "runtime/strings/string_record.h"

inline RuntimeClass* counted_class(void* getter)
{
    static RuntimeClass* s_class = nullptr;
    if (!s_class) {
        s_class = RuntimeNewClass(nullptr, 0, 0, 0, 0, 1);
        s_class->name = TALVstring::FromCString("Counted").leak();
        s_class->objectSize = sizeof(RuntimeObject);
        s_class->propertyTable[0].signature = TALVstring::FromCString("Count%i4%").leak();
    }
    s_class->propertyTable[0].getter = getter;
    return s_class;
}
