// debugger/smart_ref.cpp
//
// The release check and the destruction queue of SmartRef.
#include "debugger/smart_ref.h"

#include "runtime/error_reporter.h"

namespace {

SmartRefRep* g_queue = nullptr;
bool g_draining = false;

} // namespace

bool SmartRefRelease(SmartRefRep* rep)
{
    --rep->m_refCount;
    if (rep->m_refCount < 0)
        ReportFailedAssertion(kSmartRefModule, 290, "mRep->mRefCount >= 0");
    if (rep->m_refCount != 0)
        return false;
    if (reinterpret_cast<uintptr_t>(rep) < 0x1000) {
        ReportFailedAssertion(kSmartRefModule, 292, "(unsigned long)mRep >= 0x1000");
        return false;
    }
    return true;
}

void SmartRefDestroyRep(SmartRefRep* rep)
{
    // Queued with a count of its own, so that it stays alive until drained.
    ++rep->m_refCount;
    rep->next = g_queue;
    g_queue = rep;
    if (g_draining)
        return;
    g_draining = true;
    while (g_queue) {
        SmartRefRep* const taken = g_queue;
        g_queue = taken->next;
        if (--taken->m_refCount != 0)
            ReportFailedAssertion(kSmartRefModule, 127, "not mRefCount");
        if (taken->object)
            taken->destroy(taken->object);
        RuntimeDelete(taken);
    }
    g_draining = false;
}
