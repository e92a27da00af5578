// platform/files/paths.h: the one mapping between Windows paths and host paths.
//
// Drive C: is the host's root folder: "C:\home\x\app" is "/home/x/app", and
// every host path has a Windows form ("/home/x" is "C:\home\x"). Both "\" and
// "/" separate components. A relative path stays relative to the current
// directory; so does a drive-relative one ("C:name", since the current
// directory always lies on C:). A path rooted without a drive ("\tmp") is on
// C:. The "\\?\" prefix is dropped. "." and ".." are resolved lexically, as
// Windows resolves them: "C:\a\missing\..\b" names "/a/b", and ".." above the
// root stays at the root. Repeated separators count as one; a trailing one is
// kept (it asks for a folder).
//
// Windows names ignore letter case; host names do not. When a component does
// not exist with its exact spelling, its folder is searched for a name that
// equals it ignoring ASCII case (only A-Z and a-z are folded; other letters
// must match exactly): in the folder's index, which the kernel's change
// notification keeps exact (platform/files/folder_index.h), else in a fresh
// read (platform/files/folder_reader.h). When several names match, the one
// first in byte order wins, so the choice is stable. From the first
// component found under no spelling on, the rest of the path is kept as
// written (a file about to be created keeps the caller's spelling). A folder
// that is there but cannot be read (no descriptor left, a read error), or
// that changed through every one of a search's reads, fails the conversion
// rather than pass for a folder without that name.
//
// Host paths are bytes, shown as UTF-8, and Windows paths UTF-16; ANSI paths
// are code page 1252. Each component maps as host_names.h says: a byte that
// a Windows name cannot hold ("\", ":", a control character, a byte that is
// not UTF-8) reads as its own private-use code point and goes back as that
// byte, so every host name has a Windows form that leads back to it alone.
// Windows paths keep the characters that Windows forbids in names, and
// trailing dots and blanks, as they are.
#pragma once

#include "platform/process/last_error.h"
#include "platform/win_types.h"

#include <string>
#include <string_view>

// Forgets what the open scope of this thread learnt: called by every call
// of the layer that makes a name in a folder.
void PlatformForgetPathLookups();

// Maps a Windows path to the host path it names, with letter case resolved
// against the file system. Returns ERROR_SUCCESS, or why the path has no host
// form: ERROR_PATH_NOT_FOUND for an empty path, a device path ("\\.\") or a
// drive other than C: (the host has no other drive), ERROR_BAD_NETPATH for a
// network path ("\\server\share"), ERROR_INVALID_NAME for a path that holds
// a zero unit or a lone surrogate, ERROR_ACCESS_DENIED or ERROR_READ_FAULT
// for a folder that had to be searched and could not be read (or kept
// changing while it was read, or, found on the way, had gone when it was
// searched, through every one of kPlatformPathAttempts passes: a folder
// that went because it was removed is found missing by the next pass).
// `host` is set only on success.
DWORD PlatformHostPathFromWindows(std::u16string_view path, std::string& host);

// The same for a path in the ANSI code page.
DWORD PlatformHostPathFromAnsi(std::string_view path, std::string& host);

// How much of a path its conversion found on the host: every component
// (under its own spelling or another), all but the last (which its folder
// held under no spelling, or which could not be looked at), or less (a
// component before the last was not there, or could not be looked at).
enum class PlatformPathFound { Whole, Folder, Less };

// The conversions above, telling how much of the path they found.
DWORD PlatformHostPathFromWindows(std::u16string_view path, std::string& host, PlatformPathFound& found);
DWORD PlatformHostPathFromAnsi(std::string_view path, std::string& host, PlatformPathFound& found);
inline DWORD PlatformHostPathOf(std::u16string_view path, std::string& host, PlatformPathFound& found)
{
    return PlatformHostPathFromWindows(path, host, found);
}
inline DWORD PlatformHostPathOf(std::string_view path, std::string& host, PlatformPathFound& found)
{
    return PlatformHostPathFromAnsi(path, host, found);
}

// A conversion's answer holds at one moment: a name it found may be renamed
// or removed by another process before the call uses the host path, and the
// item may then stand under another spelling. A call that uses a converted
// path asks, when the host answers ENOENT, whether that contradicts what
// the conversion found: it does when the conversion found the whole path
// (unless the host path now names a link, whose target is what is missing),
// or, for a call that makes the last name (`makesLast`: a create, a new
// folder, a move's target), when it found the folder that is to hold it.
// Then the path is converted again and the call made again.
bool PlatformFoundNameGone(std::string const& host, int error, PlatformPathFound found, bool makesLast);

// How many times a call converts its path for a use that keeps finding
// gone what the conversion found; then it fails with ERROR_READ_FAULT, as
// a folder that keeps changing through every read does.
constexpr int kPlatformPathAttempts = 8;

// Converts `path` (UTF-16 units, or ANSI bytes) and runs `use(host, found)`
// (`host` a string the use may change or take), which answers true when it
// found gone what the conversion found (see
// PlatformFoundNameGone) and did nothing; then the path is converted again,
// with what the open lookup scope learnt forgotten. ERROR_SUCCESS once a use
// answered false (the use sets its own result and last error), else the
// conversion's error, or ERROR_READ_FAULT after kPlatformPathAttempts uses.
template <typename Path, typename Use>
DWORD PlatformUseHostPath(Path const& path, Use use)
{
    for (int attempt = 0; attempt < kPlatformPathAttempts; ++attempt) {
        std::string host;
        PlatformPathFound found;
        if (DWORD const error = PlatformHostPathOf(path, host, found))
            return error;
        if (!use(host, found))
            return 0;
        PlatformForgetPathLookups();
    }
    return ERROR_READ_FAULT;
}

// One operation's lookups: while a scope is open on a thread, a component
// missing under its exact spelling is searched for in its folder once, and
// the conversions that follow in the same operation (an existence test, a
// shortcut test, the open itself) take that search's answer instead of
// reading the folder again: a name found is confirmed still there before it
// is taken, and whatever this layer makes in a folder (a file, a folder, a
// rename's or a copy's target) ends what the scope learnt. Scopes nest; the
// outermost one forgets everything as it closes, so nothing is carried from
// one operation to the next. An operation under a scope never yields to
// another fiber of its thread.
class PlatformPathLookupScope {
public:
    PlatformPathLookupScope();
    ~PlatformPathLookupScope();
    PlatformPathLookupScope(PlatformPathLookupScope const&) = delete;
    PlatformPathLookupScope& operator=(PlatformPathLookupScope const&) = delete;
};

// How many Windows and ANSI paths were converted so far.
uint32_t PlatformHostPathConversionsForTesting();

// The Windows form of a host path: "/" becomes "C:\" and every "/" a "\",
// each name in its Windows form; a relative path stays relative.
std::u16string PlatformWindowsPathFromHost(std::string_view host);
