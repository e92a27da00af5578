// runtime/application/pollables.cpp
//
// The registry of pollable objects, in order of registration, and the
// application's own records: one PollableRecord for every _AddPollableObject
// call, kept in a second list in order of addition. A record holds one
// reference to its object until it is removed.
#include "runtime/application/application_state.h"
#include "runtime/application/pollables.h"
#include "runtime/exceptions/raise_escape_watch.h"

#include "runtime/objects/builtin_interfaces.h"
#include "runtime/error_reporter.h"
#include "runtime/memory/memory.h"
#include "runtime/objects/objects.h"
#include "runtime/memory/simple_vector.h"

namespace {

// Line number passed to the failed-assertion report when a nil item is added; it labels the report
// and does not follow this file's own lines.
constexpr int32_t kLineNilItem = 1498;

// The list is a function-local static, built on the first call, so code that registers during
// static initialization still finds it ready.
SimpleVector<PollableObject*>& registry()
{
    static SimpleVector<PollableObject*> s_registry(0);
    return s_registry;
}

SimpleVector<PollableRecord*>& application_records()
{
    static SimpleVector<PollableRecord*> s_records(0);
    return s_records;
}

// The record leaves both lists before its object is unlocked, since dropping the last reference
// can run code that comes back to these lists. The record is deleted last because its object
// pointer is still read for the unlock.
void remove_record_at(uint32_t index)
{
    SimpleVector<PollableRecord*>& list = application_records();
    PollableRecord* record = list.Data()[index];
    PollableRemove(record);
    list.RemoveAt(index);
    RuntimeUnlockObject(record->object);
    RuntimeDelete(record);
}

} // namespace

void PollableRecord::Poll()
{
    // Null for an item whose class does not implement _Pollable; such a record stays registered
    // and counted, and polling it does nothing.
    if (poll)
        poll(object);
}

uint32_t PollableCount() { return registry().Count(); }

extern "C" {

void PollableAdd(PollableObject* object) { registry().Append(object); }

void PollableRemove(PollableObject* object)
{
    SimpleVector<PollableObject*>& list = registry();
    for (uint32_t i = list.Count(); i-- > 0;) {
        if (list.Data()[i] == object) {
            list.RemoveAt(i);
            return;
        }
    }
}

void PollAllPollables()
{
    // The bounds test ends the pass when removals leave fewer entries than the index. With three
    // entries, one appended while index 2 is polled lands at 3; the walk goes on to 1, so the
    // newcomer waits for the next pass.
    SimpleVector<PollableObject*>& list = registry();
    // An object may unregister itself or others while polled.
    for (uint32_t i = list.Count(); i-- > 0 && i < list.Count();) {
        list.Data()[i]->Poll();
        if (RaiseEscapeWatch::Escaped())
            return;
    }
}

// Adding the same item twice makes two records, each with its own reference. The returned record
// belongs to the application list, which deletes it on removal, so the caller must not delete it.
PollableRecord* ApplicationAddPollableObject(RuntimeObject*, RuntimeObject* item)
{
    if (!item) {
        ReportFailedAssertion(kApplicationModule, kLineNilItem, "base");
        return nullptr;
    }
    auto* record = RuntimeNew<PollableRecord>();
    RuntimeLockObject(item);
    record->object = item;
    ObjectDefinition* const pollable = PollableDefinition();
    if (RuntimeObjectImplementsInterface(item, pollable)) {
        record->poll = reinterpret_cast<void (*)(RuntimeObject*)>(
            RuntimeLookupInterfaceMethod(item, pollable, "_Poll"));
    }
    PollableAdd(record);
    application_records().Append(record);
    return record;
}

void ApplicationRemovePollableObject(RuntimeObject*, RuntimeObject* item)
{
    // Removes every record of the item, not just one: for A, B, A, indexes 2 and 0 go. The count
    // is tested again each turn because the unlock may change the list.
    SimpleVector<PollableRecord*>& list = application_records();
    for (uint32_t i = list.Count(); i-- > 0 && i < list.Count();) {
        if (list.Data()[i]->object == item)
            remove_record_at(i);
    }
}

void ApplicationRemoveAllPollableObjects()
{
    SimpleVector<PollableRecord*>& list = application_records();
    // The count is read again each turn, so a record added while another is being released is
    // removed too.
    while (list.Count())
        remove_record_at(list.Count() - 1);
}

} // extern "C"
