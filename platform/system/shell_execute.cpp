// platform/system/shell_execute.cpp: ShellExecuteW over fork and exec (see
// shell_execute.h).
#include "platform/system/shell_execute.h"

#include "platform/files/files.h"
#include "platform/files/paths.h"
#include "platform/process/last_error.h"
#include "platform/process/modules.h"
#include "platform/system/command_line.h"
#include "platform/text/nls.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

// The started program inherits this environment through execve. ShellExecuteW turns the Windows
// arguments into host paths and chooses between the file itself and the opener, then start_program
// forks twice and waits only until the exec has succeeded or failed. An errno from the child
// travels back over a pipe and is mapped to one of the SE_ERR values, all of which are 32 or less.
extern char** environ;

namespace {

HINSTANCE result(uint32_t value) { return reinterpret_cast<HINSTANCE>(uintptr_t(value)); }

// Any value above 32 reads as success.
constexpr uint32_t kStarted = 42;

// Serves chdir and fork failures in the child as well as those of execve, so a missing working
// folder also ends up as SE_ERR_FNF. Any errno not listed reads as access denied.
uint32_t failure_for_errno(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return SE_ERR_FNF;
    case ENOEXEC:
    case ELIBBAD:
    case EINVAL:
        return SE_ERR_BADFORMAT;
    case ENOMEM:
    case E2BIG:
    case EAGAIN:
        return SE_ERR_NOMEMORY;
    default:
        return SE_ERR_ACCESSDENIED;
    }
}

// The desktop's opener on $PATH, or empty.
std::string find_opener()
{
    char const* path = std::getenv("PATH");
    std::string const folders = path ? path : "";
    size_t start = 0;
    // "<=" lets the last entry be handled like the others. For "/usr/bin:/bin" (13 characters)
    // start takes the values 0 and 9, and then 14 ends the loop.
    while (start <= folders.size()) {
        size_t cut = folders.find(':', start);
        if (cut == std::string::npos)
            cut = folders.size();
        std::string folder = folders.substr(start, cut - start);
        // Empty and relative entries refer to the current folder, so they are skipped: the opener
        // must not depend on where the program happens to run.
        if (!folder.empty() && folder[0] == '/') {
            std::string const candidate = folder + "/xdg-open";
            struct stat info;
            if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        start = cut + 1;
    }
    return {};
}

void write_error(int pipe, int error)
{
    // An int is far below PIPE_BUF, so it arrives whole or not at all. The caller exits right
    // afterwards and could do nothing about a failed write.
    ssize_t ignored = write(pipe, &error, sizeof error);
    (void)ignored;
}

// Starts `arguments[0]` with the arguments, in `folder` when given. The
// intermediate child starts the program and ends at once; the program, in a
// session of its own, belongs to the system from then on. The program's
// exec failure comes back through a pipe that closes on a successful exec.
uint32_t start_program(std::vector<std::string> const& arguments, std::string const& folder)
{
    // Built before the fork, because in a child of a multithreaded process memory allocation may
    // hang on a lock held by another thread. The pointers borrow from `arguments`, which must stay
    // unchanged until the exec.
    std::vector<char*> argv;
    for (std::string const& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    int report[2];
    // O_CLOEXEC makes a successful exec close the write end, which the parent then sees as end of
    // file.
    if (pipe2(report, O_CLOEXEC) != 0)
        return SE_ERR_NOMEMORY;
    pid_t const child = fork();
    if (child < 0) {
        close(report[0]);
        close(report[1]);
        return SE_ERR_NOMEMORY;
    }
    if (child == 0) {
        close(report[0]);
        pid_t const program = fork();
        if (program < 0) {
            write_error(report[1], errno);
            _exit(1);
        }
        // _exit rather than exit, so that the copied stdio buffers are not flushed a second time
        // and the parent's exit handlers do not run here.
        if (program > 0)
            _exit(0);
        setsid();
        // The signal mask and ignored signals survive an exec, so both are reset; otherwise the
        // new program would start with whatever this process had blocked or ignored.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        if (!folder.empty() && chdir(folder.c_str()) != 0) {
            write_error(report[1], errno);
            _exit(127);
        }
        execve(argv[0], argv.data(), environ);
        write_error(report[1], errno);
        _exit(127);
    }
    // Must come before the read: while the parent held its own write end open, end of file would
    // never arrive.
    close(report[1]);
    int status = 0;
    // Reaps the intermediate child, which ends right after its fork, so the wait is short however
    // long the program runs.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t got;
    while ((got = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    // A whole int is the errno of a failed step; end of file (0 bytes) means the exec went
    // through.
    return got == ssize_t(sizeof error) ? failure_for_errno(error) : kStarted;
}

} // namespace

HINSTANCE ShellExecuteW(void*, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, int32_t)
{
    // The comparison is exact, so "Open" is refused like any other verb.
    if (operation && std::u16string_view(operation) != u"open")
        return result(SE_ERR_NOASSOC);
    std::string host;
    if (!file || PlatformHostPathFromWindows(file, host) != ERROR_SUCCESS)
        return result(SE_ERR_FNF);
    struct stat info;
    if (stat(host.c_str(), &info) != 0)
        return result(PlatformErrorForPath(errno, host) == ERROR_PATH_NOT_FOUND ? SE_ERR_PNF : SE_ERR_FNF);
    std::string folder;
    if (directory && *directory) {
        if (PlatformHostPathFromWindows(directory, folder) != ERROR_SUCCESS)
            return result(SE_ERR_PNF);
    }
    std::vector<std::string> arguments;
    // Folders usually carry the execute bit too, so the regular-file test is what sends them to
    // the opener. On that path `parameters` is not used; the opener gets the file alone.
    if (S_ISREG(info.st_mode) && access(host.c_str(), X_OK) == 0) {
        arguments.push_back(host);
        if (parameters) {
            for (std::u16string const& word : PlatformSplitArguments(parameters)) {
                std::string argument;
                // A word that cannot be converted to UTF-8 fails the call before anything is
                // started.
                if (!PlatformUtf16ToUtf8(word, argument))
                    return result(SE_ERR_BADFORMAT);
                arguments.push_back(argument);
            }
        }
    } else {
        std::string opener = find_opener();
        if (opener.empty())
            return result(SE_ERR_NOASSOC);
        arguments = { opener, host };
    }
    return result(start_program(arguments, folder));
}

PLATFORM_EXPORT("shell32", ShellExecuteW);
