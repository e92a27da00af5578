// platform/com/com_registrations.h: objects registered under a class
// identifier (class factories, running objects), each with a cookie that
// revokes it. The table holds one reference of each object; the newest
// registration of a class identifier is the one found.
#pragma once

#include "platform/com/com_types.h"

#include <mutex>
#include <vector>

class ComRegistrations {
public:
    // Adds a reference of the object; returns its cookie.
    DWORD Add(CLSID const& clsid, IUnknown* object)
    {
        ComAddRef(object);
        std::lock_guard<std::mutex> hold(m_lock);
        m_entries.push_back({ m_next, clsid, object });
        return m_next++;
    }

    // The table's reference of the revoked object, or nil for an unknown
    // cookie. The caller releases it outside the lock, as the object may end.
    IUnknown* Remove(DWORD cookie)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->cookie == cookie) {
                IUnknown* const object = it->object;
                m_entries.erase(it);
                return object;
            }
        }
        return nullptr;
    }

    // The newest object of the class with a reference for the caller, or nil.
    IUnknown* Find(CLSID const& clsid)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
            if (IsEqualGUID(it->clsid, clsid)) {
                ComAddRef(it->object);
                return it->object;
            }
        }
        return nullptr;
    }

private:
    struct Entry {
        DWORD cookie;
        CLSID clsid;
        IUnknown* object;
    };
    std::mutex m_lock;
    std::vector<Entry> m_entries;
    DWORD m_next = 1;
};
