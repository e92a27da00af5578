// platform/shell_link.cpp: the link object over symbolic links (see
// shell_link.h).
#include "platform/shell_link.h"

#include "platform/last_error.h"
#include "platform/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

// Presents a symbolic link through the shell link interfaces. CoCreateInstance makes a ShellLink,
// whose Load reads the symbolic link and keeps its target as an absolute host path. GetPath turns
// that path into a Windows one, and Resolve checks that the target exists; until a Load succeeds
// they give S_FALSE and E_FAIL. The object counts its references and deletes itself when the last
// one is released.
GUID const CLSID_ShellLink = { 0x00021401, 0, 0, { 0xC0, 0, 0, 0, 0, 0, 0, 0x46 } };
GUID const IID_IUnknown = { 0x00000000, 0, 0, { 0xC0, 0, 0, 0, 0, 0, 0, 0x46 } };
GUID const IID_IShellLinkW = { 0x000214F9, 0, 0, { 0xC0, 0, 0, 0, 0, 0, 0, 0x46 } };
GUID const IID_IPersistFile = { 0x0000010B, 0, 0, { 0xC0, 0, 0, 0, 0, 0, 0, 0x46 } };

bool operator==(GUID const& a, GUID const& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

namespace {

// The link's text read whole, however long it is.
bool read_link(std::string const& host, std::string& target)
{
    std::vector<char> buffer(256);
    for (;;) {
        ssize_t length = readlink(host.c_str(), buffer.data(), buffer.size());
        if (length < 0)
            return false;
        // readlink cuts a long text silently and adds no terminator, so only a result shorter than
        // the buffer is known to be whole. A 256-byte target fills the first buffer and is read
        // again with 512.
        if (size_t(length) < buffer.size()) {
            target.assign(buffer.data(), size_t(length));
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// An absolute host path with "." and ".." resolved by name; ".." above the
// root stays at the root.
std::string lexically_absolute(std::string const& folder, std::string const& target)
{
    // Folder "/home/u/links" and target "../docs/./a" become "/home/u/docs/a": ".." drops "links",
    // and "." and empty parts are skipped. No folder is looked up on disk, so symbolic links among
    // them are not followed.
    std::string const whole = !target.empty() && target[0] == '/' ? target : folder + "/" + target;
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= whole.size()) {
        size_t cut = whole.find('/', start);
        if (cut == std::string::npos)
            cut = whole.size();
        std::string const part = whole.substr(start, cut - start);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = cut + 1;
    }
    std::string out;
    for (std::string const& part : parts)
        out += "/" + part;
    return out.empty() ? "/" : out;
}

class ShellLink final : public IShellLinkW, public IPersistFile {
public:
    HRESULT QueryInterface(IID const& iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        // Each base has its own place in the object, so the pointer must be cast to the interface
        // asked for before it becomes void*. IUnknown goes through IShellLinkW whichever interface
        // is asked, which gives the object one identity.
        if (iid == IID_IUnknown || iid == IID_IShellLinkW)
            *object = static_cast<IShellLinkW*>(this);
        else if (iid == IID_IPersistFile)
            *object = static_cast<IPersistFile*>(this);
        else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_references; }
    ULONG Release() override
    {
        // Copied out because the member is gone once the object is deleted.
        ULONG const left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT Load(LPCWSTR path, DWORD) override
    {
        // Cleared first, so that a failed load does not leave an earlier link's target behind.
        m_target.clear();
        std::string host;
        if (!path || PlatformHostPathFromWindows(path, host) != ERROR_SUCCESS)
            return STG_E_FILENOTFOUND;
        struct stat info;
        // lstat looks at the link itself; stat would follow it and S_ISLNK would never hold.
        if (lstat(host.c_str(), &info) != 0)
            return STG_E_FILENOTFOUND;
        std::string text;
        if (!S_ISLNK(info.st_mode) || !read_link(host, text) || text.empty())
            return E_FAIL;
        size_t const slash = host.rfind('/');
        std::string const folder = slash == std::string::npos ? std::string(".") : host.substr(0, slash);
        m_target = lexically_absolute(folder, text);
        return S_OK;
    }

    HRESULT GetPath(LPWSTR buffer, int size, WIN32_FIND_DATAW* data, DWORD) override
    {
        if (data)
            std::memset(data, 0, sizeof *data);
        if (!buffer || size <= 0)
            return E_POINTER;
        buffer[0] = 0;
        if (m_target.empty())
            return S_FALSE;
        std::u16string const windows = PlatformWindowsPathFromHost(m_target);
        // A path too long for the buffer is cut and still gives S_OK: size 4 takes three units and
        // the terminator. The find data below is looked up by the full path.
        size_t const units = std::min(windows.size(), size_t(size - 1));
        std::memcpy(buffer, windows.data(), units * sizeof(char16_t));
        buffer[units] = 0;
        if (data) {
            HANDLE find = FindFirstFileW(windows.c_str(), data);
            if (find != INVALID_HANDLE_VALUE)
                FindClose(find);
            else
                std::memset(data, 0, sizeof *data);
        }
        return S_OK;
    }

    HRESULT Resolve(void*, DWORD) override
    {
        struct stat info;
        // stat follows further links, so a target that is itself a dangling link fails.
        return !m_target.empty() && stat(m_target.c_str(), &info) == 0 ? S_OK : E_FAIL;
    }

private:
    ~ShellLink() = default;

    // The first reference belongs to whoever creates the object.
    ULONG m_references = 1;
    std::string m_target;   // host path; empty until a link is loaded
};

int g_initialised = 0;

} // namespace

HRESULT CoInitialize(void*)
{
    // Nested calls are counted; only a call that finds the count at zero gives S_OK.
    return g_initialised++ == 0 ? HRESULT(S_OK) : HRESULT(S_FALSE);
}

void CoUninitialize()
{
    if (g_initialised > 0)
        --g_initialised;
}

HRESULT CoCreateInstance(CLSID const& clsid, IUnknown* outer, DWORD, IID const& iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    if (!(clsid == CLSID_ShellLink))
        return REGDB_E_CLASSNOTREG;
    auto* link = new ShellLink;
    HRESULT const result = link->QueryInterface(iid, object);
    // Gives up the creator's reference. After a successful query the count goes from 2 to 1 and
    // the caller owns the object; after a failed one it goes from 1 to 0 and the object is
    // deleted.
    static_cast<IShellLinkW*>(link)->Release();
    return result;
}
