// services/threads/lock_classes.cpp
//
// Semaphore, CriticalSection and Mutex. A thread that must wait joins the
// lock's queue and is suspended in the scheduler; the releasing thread wakes
// the first waiter and switches to it at once. Every waiting operation holds
// a reference to its object, so the queue outlives the wait.
//
// A release hands the lock over: the first waiter holds it from that moment
// (a Semaphore's slot stays counted as taken), before it runs, so that the
// lock is never free while a woken waiter has yet to run; one that is
// suspended or asleep runs later and finds the lock its own. So a lock has
// one holder at a time, whatever its waiters are doing.
//
// A holder is named by its thread's number, which no other thread ever has:
// a lock whose holder ended stays held, and no thread started later passes
// for that holder, although it may be given the ended thread's record.
//
// A wait can also end without a release: when every thread waits (the
// scheduler reports it once and lets the waiter go on as though granted) or
// when the waiter is killed. A killed waiter takes nothing: its
// ThreadEndException is already raised, and a lock handed to it is handed on,
// so that the lock is not lost with the thread.
//
// A Mutex also holds a lock file while a thread of this process owns it,
// which excludes every other holder of that file, in this process or
// another; a hand-over passes the open file to the waiter, so that no other
// process takes it in between. Another thread of this process waits in the
// queue as for a CriticalSection, without trying the file. A waiter whose
// rival is another process cannot be woken by it: it tries again after a
// short sleep, as often as needed.
#include "services/threads/thread_classes.h"

#include "platform/files/lock_files.h"
#include "runtime/error_reporter.h"
#include "runtime/exceptions/exception_classes.h"
#include "runtime/exceptions/exception_raise.h"
#include "runtime/memory/memory.h"
#include "runtime/objects/intrinsic_types.h"
#include "runtime/objects/objects.h"
#include "runtime/strings/string_record.h"
#include "services/threads/thread_scheduler.h"

#include <iterator>
#include <string>

struct MutexLockFile {
    std::string path;   // host path
    int hold { -1 };    // the open, locked description while held
};

namespace {

constexpr int32_t kLineSectionNegative = 2365;
constexpr int32_t kLineMutexNegative = 2645;
constexpr int32_t kLineNoTempFolder = 2667;
constexpr int32_t kLineNoLockFile = 2677;
constexpr int32_t kLineOpenNoFile = 2452;
constexpr int32_t kLineOpenNoMutex = 2453;
constexpr int32_t kLineCloseNoFile = 2424;
constexpr int32_t kLineCloseNoMutex = 2425;
// How long a thread waits before it tries again for a lock file that
// another process holds.
constexpr uint32_t kMutexRetryMs = 10;

SemaphoreObject* semaphore(RuntimeObject* object) { return reinterpret_cast<SemaphoreObject*>(object); }
CriticalSectionObject* section(RuntimeObject* object) { return reinterpret_cast<CriticalSectionObject*>(object); }
MutexObject* mutex(RuntimeObject* object) { return reinterpret_cast<MutexObject*>(object); }

void raise_locking(char const* message, int32_t errorNumber)
{
    TALVstring const text = TALVstring::FromCString(message, kEncodingASCII);
    RuntimeRaiseExceptionWithMessage(IllegalLockingExceptionDefinition(), text.record(), errorNumber);
}

bool killed() { return ThreadCurrentRecord()->mKilled != 0; }

uint32_t running_number() { return ThreadCurrentRecord()->Number(); }

// Holds a reference to the object for the length of a waiting operation.
class ObjectHold {
public:
    explicit ObjectHold(RuntimeObject* object) : m_object(object) { RuntimeLockObject(object); }
    ~ObjectHold() { RuntimeUnlockObject(m_object); }
    ObjectHold(ObjectHold const&) = delete;
    ObjectHold& operator=(ObjectHold const&) = delete;

private:
    RuntimeObject* m_object;
};

ThreadWaitQueue* waiters_of(CriticalSectionObject* lock)
{
    if (!lock->mWaiters)
        lock->mWaiters = ThreadWaitQueueCreate();
    return lock->mWaiters;
}

// The running thread takes the section, or one more level of it. Only a
// waiter let go because every thread waits takes it from another holder;
// it starts a depth of its own, so that the section has one holder still.
void take_section(CriticalSectionObject* lock)
{
    uint32_t const self = running_number();
    if (lock->mOwner != self) {
        lock->mOwner = self;
        lock->mCount = 0;
    }
    ++lock->mCount;
}

// The holder's last Leave (or a killed waiter's hand-on): the first waiter
// becomes the holder and is woken. False, and the section free, when none
// waits.
bool hand_over_section(CriticalSectionObject* lock)
{
    ThreadRecord* const next = ThreadWaitQueueFirst(lock->mWaiters);
    lock->mOwner = next ? next->Number() : 0;
    lock->mCount = next ? 1 : 0;
    if (!next)
        return false;
    ThreadWakeFirstWaiter(lock->mWaiters);
    return true;
}

// ---- the Mutex's lock file

// True when the file is held now; a Mutex without a lock file excludes only
// the threads of this process.
bool open_lock_file(MutexObject* object)
{
    if (!object) {
        ReportFailedAssertion(kThreadModule, kLineOpenNoMutex, "mutex");
        return false;
    }
    MutexLockFile* const file = object->mLockFile;
    if (!file) {
        ReportFailedAssertion(kThreadModule, kLineOpenNoFile, "file");
        return true;
    }
    if (file->hold >= 0)
        return false;   // our own hold, taken by the owning thread: a second open fails
    file->hold = PlatformLockFileHold(file->path);
    if (file->hold < 0)
        return false;
    object->mLockStream = file;
    return true;
}

// True when the running thread may take the mutex now: it owns it already
// (nested entry), or no thread of this process owns it and the lock file
// opens. A mutex that another thread of ours owns is never tried on the
// file, so it excludes that thread even without a lock file.
bool mutex_available(MutexObject* object)
{
    uint32_t const owner = object->section.mOwner;
    if (owner)
        return owner == running_number();
    return open_lock_file(object);
}

void close_lock_file(MutexObject* object)
{
    if (!object) {
        ReportFailedAssertion(kThreadModule, kLineCloseNoMutex, "mutex");
        return;
    }
    MutexLockFile* const file = object->mLockStream;
    object->mLockStream = nullptr;
    if (!file) {
        if (!object->mLockFile)
            ReportFailedAssertion(kThreadModule, kLineCloseNoFile, "file");
        return;
    }
    PlatformLockFileRelease(file->hold);
    file->hold = -1;
}

// The holder's last Leave (or a killed waiter's hand-on): the first waiter
// takes the mutex with its open lock file; with none waiting, the file is
// closed and the mutex free.
void hand_over_mutex(MutexObject* object)
{
    if (!hand_over_section(&object->section) && object->mLockStream)
        close_lock_file(object);
}

void release_lock_file(MutexObject* object)
{
    if (object->mLockStream)
        close_lock_file(object);
    if (MutexLockFile* const file = object->mLockFile) {
        PlatformLockFileDelete(file->path);
        object->mLockFile = nullptr;
        RuntimeDelete(file);
    }
}

// A name becomes one file of the temporary folder: a name that would reach
// outside it, or that no file can have, gives no lock file.
bool usable_file_name(std::string const& name)
{
    return name != "." && name != ".." && name.find('/') == std::string::npos
        && name.find('\0') == std::string::npos;
}

ParameterDefinition g_initial_count[] = {
    { "initialCount", TypeOf(IntrinsicType::Integer), kParameterOptional, 1, 0, {} },
};
ParameterDefinition g_mutex_name[] = {
    { "name", TypeOf(IntrinsicType::String), 0, 0, 0, {} },
};

} // namespace

extern "C" {

// ---- class definitions

ObjectDefinition* SemaphoreDefinition()
{
    static ObjectDefinition s_definition;
    if (s_definition.className.Length())
        return &s_definition;
    static MethodDefinition methods[] = {
        CLASS_TABLE_METHOD("Signal", nullptr, nullptr, 0, Semaphore_Signal),
        CLASS_TABLE_METHOD("TrySignal", TypeOf(IntrinsicType::Boolean), nullptr, 0, Semaphore_TrySignal),
        CLASS_TABLE_METHOD("Release", nullptr, nullptr, 0, semaphore_release),
        CLASS_TABLE_METHOD("Constructor", nullptr, g_initial_count, 1, Semaphore_Constructor),
    };
    DefinitionBegin(&s_definition, "Semaphore", sizeof(SemaphoreObject), nullptr);
    s_definition.initializer = CLASS_TABLE_MEMBER(SemaphoreInitializer);
    s_definition.finalizer = CLASS_TABLE_MEMBER(SemaphoreFinalizer);
    ClassAddMethods(&s_definition, methods, int32_t(std::size(methods)));
    s_definition.built = 1;
    return &s_definition;
}

ObjectDefinition* CriticalSectionDefinition()
{
    static ObjectDefinition s_definition;
    if (s_definition.className.Length())
        return &s_definition;
    static MethodDefinition methods[] = {
        CLASS_TABLE_METHOD("Enter", nullptr, nullptr, 0, criticalsection_enter),
        CLASS_TABLE_METHOD("TryEnter", TypeOf(IntrinsicType::Boolean), nullptr, 0, CriticalSection_TryEnter),
        CLASS_TABLE_METHOD("Leave", nullptr, nullptr, 0, criticalsection_leave),
    };
    DefinitionBegin(&s_definition, "CriticalSection", sizeof(CriticalSectionObject), nullptr);
    s_definition.initializer = CLASS_TABLE_MEMBER(CriticalSectionInitializer);
    s_definition.finalizer = CLASS_TABLE_MEMBER(CriticalSectionFinalizer);
    ClassAddMethods(&s_definition, methods, int32_t(std::size(methods)));
    s_definition.built = 1;
    return &s_definition;
}

ObjectDefinition* MutexDefinition()
{
    static ObjectDefinition s_definition;
    if (s_definition.className.Length())
        return &s_definition;
    static MethodDefinition methods[] = {
        CLASS_TABLE_METHOD("Enter", nullptr, nullptr, 0, MutexLock),
        CLASS_TABLE_METHOD("TryEnter", TypeOf(IntrinsicType::Boolean), nullptr, 0, MutexTryLock),
        CLASS_TABLE_METHOD("Leave", nullptr, nullptr, 0, MutexUnlock),
        CLASS_TABLE_METHOD("Constructor", nullptr, g_mutex_name, 1, MutexContructor),
    };
    DefinitionBegin(&s_definition, "Mutex", sizeof(MutexObject), CriticalSectionDefinition());
    s_definition.initializer = CLASS_TABLE_MEMBER(MutexInitializer);
    s_definition.finalizer = CLASS_TABLE_MEMBER(MutexFinalizer);
    ClassAddMethods(&s_definition, methods, int32_t(std::size(methods)));
    s_definition.built = 1;
    return &s_definition;
}

// ---- Semaphore

void SemaphoreInitializer(RuntimeObject* object)
{
    SemaphoreObject* const self = semaphore(object);
    self->mCount = 1;
    self->mInitialCount = 1;
    self->mWaiters = ThreadWaitQueueCreate();
}

void SemaphoreFinalizer(RuntimeObject* object)
{
    ThreadWaitQueueDestroy(semaphore(object)->mWaiters);
    semaphore(object)->mWaiters = nullptr;
}

void Semaphore_Constructor(RuntimeObject* object, int32_t initialCount)
{
    if (initialCount < 1) {
        raise_locking("Illegal initialCount for the Semaphore.", 1);
        return;
    }
    semaphore(object)->mInitialCount = initialCount;
    semaphore(object)->mCount = initialCount;
}

void Semaphore_Signal(RuntimeObject* object)
{
    SemaphoreObject* const self = semaphore(object);
    ObjectHold hold(object);
    if (--self->mCount >= 0)
        return;
    if (!self->mWaiters)
        self->mWaiters = ThreadWaitQueueCreate();
    bool const woken = ThreadWaitForRelease(self->mWaiters);
    if (!killed())
        return;
    // A killed waiter gives its place back, or the slot a release gave it.
    if (!woken)
        ++self->mCount;
    else
        semaphore_release(object);
}

bool Semaphore_TrySignal(RuntimeObject* object)
{
    SemaphoreObject* const self = semaphore(object);
    if (self->mCount - 1 < 0)
        return false;
    --self->mCount;
    return true;
}

void semaphore_release(RuntimeObject* object)
{
    SemaphoreObject* const self = semaphore(object);
    ObjectHold hold(object);
    if (++self->mCount > self->mInitialCount) {
        self->mCount = self->mInitialCount;
        raise_locking("Called Semaphore.Release too many times.", 0);
        return;
    }
    ThreadWakeFirstWaiter(self->mWaiters);
}

// ---- CriticalSection

void CriticalSectionInitializer(RuntimeObject* object)
{
    CriticalSectionObject* const self = section(object);
    self->mCount = 0;
    self->mOwner = 0;
    self->mWaiters = ThreadWaitQueueCreate();
}

void CriticalSectionFinalizer(RuntimeObject* object)
{
    CriticalSectionObject* const self = section(object);
    self->mOwner = 0;
    ThreadWaitQueueDestroy(self->mWaiters);
    self->mWaiters = nullptr;
}

void criticalsection_enter(RuntimeObject* object)
{
    CriticalSectionObject* const self = section(object);
    ObjectHold hold(object);
    if (self->mCount > 0 && self->mOwner != running_number()) {
        bool const handed = ThreadWaitForRelease(waiters_of(self));
        if (handed) {
            // The Leave that woke us made us the holder.
            if (killed())
                hand_over_section(self);
            return;
        }
        if (killed())
            return;
        // Every thread waits: go on as though granted.
    }
    take_section(self);
}

bool CriticalSection_TryEnter(RuntimeObject* object)
{
    CriticalSectionObject* const self = section(object);
    if (self->mCount > 0 && self->mOwner != running_number())
        return false;
    take_section(self);
    return true;
}

void criticalsection_leave(RuntimeObject* object)
{
    CriticalSectionObject* const self = section(object);
    if (self->mOwner != running_number()) {
        raise_locking("The thread which Entered the CriticalSection must be the thread to Leave the CriticalSection",
                      2);
        return;
    }
    ObjectHold hold(object);
    if (--self->mCount < 0)
        ReportFailedAssertion(kThreadModule, kLineSectionNegative, "0");
    if (self->mCount <= 0)
        hand_over_section(self);
}

// ---- Mutex

void MutexInitializer(RuntimeObject* object)
{
    MutexObject* const self = mutex(object);
    self->section.mCount = 0;
    self->section.mOwner = 0;
    self->mLockFile = nullptr;
    self->mLockStream = nullptr;
}

void MutexFinalizer(RuntimeObject* object) { release_lock_file(mutex(object)); }

void MutexContructor(RuntimeObject* object, StringRecord* name)
{
    MutexObject* const self = mutex(object);
    std::string const folder = PlatformTemporaryFolder();
    if (folder.empty()) {
        ReportFailedAssertion(kThreadModule, kLineNoTempFolder, "tempFolder");
        return;
    }
    if (self->mLockStream)
        return;   // held: the lock file stays what it is
    release_lock_file(self);
    TALVstring const text = TALVstring::share(name).ToUTF8();
    std::string const fileName = text.Length() ? std::string(text.CString(), text.Length()) : std::string();
    std::string path;
    bool made = false;
    if (fileName.empty())
        made = PlatformLockFileCreateUnique(folder, path);
    else if (usable_file_name(fileName))
        made = PlatformLockFileCreate(path = folder + fileName);
    if (!made) {
        ReportFailedAssertion(kThreadModule, kLineNoLockFile, "mutex->mLockFile");
        return;
    }
    auto* file = RuntimeNew<MutexLockFile>();
    file->path = path;
    self->mLockFile = file;
}

void MutexLock(RuntimeObject* object)
{
    MutexObject* const self = mutex(object);
    CriticalSectionObject* const lock = &self->section;
    ObjectHold hold(object);
    while (!mutex_available(self)) {
        if (!lock->mOwner) {
            // Another process holds the file: nobody here will wake us.
            ThreadSleepCurrent(kMutexRetryMs);
            if (killed())
                return;
            continue;
        }
        bool const handed = ThreadWaitForRelease(waiters_of(lock));
        if (handed) {
            // The Leave that woke us made us the holder, lock file and all.
            if (killed())
                hand_over_mutex(self);
            return;
        }
        if (killed())
            return;
        break;   // every thread waits: go on as though granted
    }
    ThreadCurrentRecord()->mState &= ~kThreadStateWaiting;
    take_section(lock);
}

bool MutexTryLock(RuntimeObject* object)
{
    MutexObject* const self = mutex(object);
    if (!mutex_available(self))
        return false;
    take_section(&self->section);
    return true;
}

void MutexUnlock(RuntimeObject* object)
{
    MutexObject* const self = mutex(object);
    CriticalSectionObject* const lock = &self->section;
    if (lock->mOwner != running_number()) {
        raise_locking("The thread which Signaled the Mutex must be the thread to Release the Mutex", 3);
        return;
    }
    ObjectHold hold(object);
    if (--lock->mCount < 0)
        ReportFailedAssertion(kThreadModule, kLineMutexNegative, "0");
    if (lock->mCount <= 0)
        hand_over_mutex(self);
}

} // extern "C"
