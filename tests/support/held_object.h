// tests/support/held_object.h
//
// HeldObject: holds one object reference for a test and releases it when it
// goes; nil is held like any other value.
#pragma once

#include "runtime/objects/objects.h"
#include "runtime/talvex_abi.h"

class HeldObject {
public:
    explicit HeldObject(RuntimeObject* object) : m_object(object) { }
    ~HeldObject() { RuntimeUnlockObject(m_object); }
    HeldObject(HeldObject const&) = delete;
    HeldObject& operator=(HeldObject const&) = delete;
    RuntimeObject* get() const { return m_object; }

private:
    RuntimeObject* m_object;
};
