// debugger/smart_ref.h
//
// SmartRef<T>: a reference-counting handle to one heap object, one handle a
// holder. The handles share a rep {object, count, queue link}; the last
// release destroys the object through the rep's deleter.
//
// Destroying an object may release the last handle to another. Such a
// second destruction is never nested in the first: every rep whose count
// reaches 0 goes on one process-wide queue, and only the outermost release
// drains it (newest first). The module name of its reports is SmartRef.
#pragma once

#include "runtime/memory/memory.h"

#include <cstdint>
#include <utility>

inline constexpr char kSmartRefModule[] = "SmartRef";

struct SmartRefRep {
    void* object;
    void (*destroy)(void* object);
    int16_t m_refCount;
    SmartRefRep* next;   // the destruction queue
};

// Queues the rep and, unless a drain is running, drains the queue.
void SmartRefDestroyRep(SmartRefRep* rep);
// Counts a release and checks the count; true when it reached 0.
bool SmartRefRelease(SmartRefRep* rep);

template <typename T>
class SmartRef {
public:
    SmartRef() = default;
    // Takes the object (which may be null) into a new rep of count 1; it
    // is destroyed as the type it was made as.
    template <typename U>
    explicit SmartRef(U* object)
    {
        T* const held = object;
        m_rep = RuntimeNew<SmartRefRep>(SmartRefRep { held, &destroy_object<U>, 1, nullptr });
    }
    SmartRef(SmartRef const& other) : m_rep(other.m_rep)
    {
        if (m_rep)
            ++m_rep->m_refCount;
    }
    SmartRef(SmartRef&& other) noexcept : m_rep(std::exchange(other.m_rep, nullptr)) { }
    SmartRef& operator=(SmartRef other) noexcept
    {
        std::swap(m_rep, other.m_rep);
        return *this;
    }
    ~SmartRef() { Reset(); }

    // Drops this handle's share; the handle becomes nil.
    void Reset()
    {
        SmartRefRep* const rep = std::exchange(m_rep, nullptr);
        if (rep && SmartRefRelease(rep))
            SmartRefDestroyRep(rep);
    }

    T* Get() const { return m_rep ? static_cast<T*>(m_rep->object) : nullptr; }
    T* operator->() const { return Get(); }
    explicit operator bool() const { return Get() != nullptr; }
    int16_t Count() const { return m_rep ? m_rep->m_refCount : 0; }

private:
    template <typename U>
    static void destroy_object(void* object)
    {
        RuntimeDelete(static_cast<U*>(static_cast<T*>(object)));
    }

    SmartRefRep* m_rep { nullptr };
};
