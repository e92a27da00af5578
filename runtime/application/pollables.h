// runtime/application/pollables.h
//
// The registry of pollable objects, polled by the idle pass, with the
// application's _AddPollableObject and _RemovePollableObject.
//
// It is used by cooperative threads that switch only at yield points, so no
// lock guards it. The registry is walked from the end with a count check,
// so a callback may add or remove entries while it runs.
#pragma once

#include "runtime/talvex_abi.h"

#include <cstdint>

class PollableObject {
public:
    virtual void Poll() = 0;

protected:
    PollableObject() = default;
    ~PollableObject() = default;
};

// A pollable made for an application object: holds one reference to it and
// the function of its _Poll method (nil when its class does not implement
// _Pollable).
struct PollableRecord final : PollableObject {
    void Poll() override;

    RuntimeObject* object { nullptr };
    void (*poll)(RuntimeObject* self) { nullptr };
};

extern "C" {
void PollableAdd(PollableObject* object);
// Removes the object's last registration; nothing happens when it has none.
void PollableRemove(PollableObject* object);
void PollAllPollables();

// _AddPollableObject and _RemovePollableObject of ConsoleApplication.
PollableRecord* ApplicationAddPollableObject(RuntimeObject* self, RuntimeObject* item);
void ApplicationRemovePollableObject(RuntimeObject* self, RuntimeObject* item);
void ApplicationRemoveAllPollableObjects();
}
uint32_t PollableCount();
