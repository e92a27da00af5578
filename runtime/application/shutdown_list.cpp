// runtime/application/shutdown_list.cpp
//
// The shutdown list: objects deleted once the application image's entry
// code has returned, newest first. Each object's destructor unlinks it, so
// deleting the head until the list is empty visits every object once, and
// an object that registers another while being deleted has it deleted too.
#include "runtime/application/shutdown_list.h"

namespace {

ShutdownObject* g_head = nullptr;

} // namespace

ShutdownObject::ShutdownObject() : next(g_head) { g_head = this; }

ShutdownObject::~ShutdownObject()
{
    for (ShutdownObject** link = &g_head; *link; link = &(*link)->next) {
        if (*link == this) {
            *link = next;
            break;
        }
    }
    next = nullptr;
}

ShutdownObject* ShutdownListHead() { return g_head; }

extern "C" void DestroyShutdownObjects()
{
    while (g_head)
        delete g_head;
}
