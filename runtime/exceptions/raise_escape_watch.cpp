// runtime/exceptions/raise_escape_watch.cpp
//
// The chain of watches over the frames of entry points that call callbacks,
// innermost first, and the test whether a raise redirected the innermost
// one's return address.
#include "runtime/exceptions/raise_escape_watch.h"

namespace {

RaiseEscapeWatch* g_watch = nullptr;

} // namespace

RaiseEscapeWatch::RaiseEscapeWatch(void* frame)
    : m_slot(reinterpret_cast<void* volatile*>(static_cast<char*>(frame) + 4)), m_return(*m_slot),
      m_outer(g_watch)
{
    g_watch = this;
}

RaiseEscapeWatch::~RaiseEscapeWatch() { g_watch = m_outer; }

bool RaiseEscapeWatch::Escaped() { return g_watch && *g_watch->m_slot != g_watch->m_return; }

RaiseEscapeWatch* RaiseEscapeWatch::Innermost() { return g_watch; }

void RaiseEscapeWatch::SetInnermost(RaiseEscapeWatch* watch) { g_watch = watch; }
