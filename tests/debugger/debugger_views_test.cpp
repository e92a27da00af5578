// tests/debugger/debugger_views_test.cpp: the inspection commands on this
// process's own memory, objects and arrays, with the replies kept: reads,
// writes, strings, objects, Variants, array bounds, property getters by
// name, the watch lists and their hooks, and addresses
// that no mapping holds. The stack walk needs an image's frames: the
// scripted IDE of tests/apps/debugger walks one.
#include "arrays/array_object.h"
#include "debugger/wire_codecs.h"
#include "runtime/objects/objects.h"
#include "runtime/strings/string_boundary.h"
#include "services/threads/thread_scheduler.h"
#include "tests/debugger/counted_class.h"
#include "tests/debugger/sent_messages.h"
#include "tests/support/report_capture.h"
#include "tests/support/start_up_classes.h"
#include "tests/support/work_count.h"
#include "text/variant/variant_values.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace {

// The wire carries addresses as eight hex digits, so the pointer is cut to 32 bits; the test
// relies on a process whose addresses fit in that.
std::string hex_of(void const* address) { return bytes_of(DebuggerHex32(uint32_t(reinterpret_cast<uintptr_t>(address)))); }
std::string hex_of(uint32_t value) { return bytes_of(DebuggerHex32(value)); }

// Commands go in through ask, and what the stub sends back collects in m_sent. Replies are
// compared as whole strings, so a change of spacing, digit case or field width fails a test.
class DebuggerViews : public ::testing::Test {
protected:
    void SetUp() override { StartUpClassesOnce(); }
    // The watch lists belong to the process, not to the fixture. An array address stays listed
    // after it is reported, so without this the 1230 of one test would still be watched in the
    // next.
    void TearDown() override { DebuggerClearWatchListsForTesting(); }

    // One command; its replies.
    std::vector<std::string> ask(std::string const& message)
    {
        // run_command answers true when the command lets the application run again, which no
        // inspection may do.
        EXPECT_FALSE(run_command(message)) << message << ": an inspection command resumed";
        // Taking the replies also empties the record, so the next call sees just its own.
        return m_sent.take();
    }

    // Tests also take from this directly, for messages a destroy hook sends without any command.
    SentMessages m_sent;
};

// An object of the class with one property "Count%i4%", whose getter is given.
RuntimeObject* object_with_count_property(void* getter) { return RuntimeNewObject(counted_class(getter)); }

// The result depends on the parameter, so a reply shows that the parameter arrived: 2 gives 42,
// which is 2A on the wire.
int32_t count_getter(RuntimeObject*, int32_t parameter) { return 40 + parameter; }

// The object a getter answers, with a reference for the caller when asked.
RuntimeObject* g_answered = nullptr;
bool g_answer_adds_reference = true;
RuntimeObject* object_getter(RuntimeObject*, int32_t)
{
    // With the lock, the caller owns one reference beside those already held; without it, the
    // caller is handed a reference it does not own.
    if (g_answer_adds_reference)
        RuntimeLockObject(g_answered);
    return g_answered;
}

TEST_F(DebuggerViews, MemoryReadsEchoTheArgumentsAndGiveFixedWidths)
{
    // All eight bytes differ, so the digits show which were read. The processor is little-endian:
    // the byte at the address is 88, the lowest two make 7788, the lowest four 55667788.
    uint64_t const value = 0x1122334455667788ull;
    std::string const at = hex_of(&value);
    EXPECT_EQ(ask("DB " + at), (std::vector<std::string> { "VAL8 " + at + " 88" }));
    EXPECT_EQ(ask("DH " + at), (std::vector<std::string> { "VAL16 " + at + " 7788" }));
    EXPECT_EQ(ask("DW " + at), (std::vector<std::string> { "VAL32 " + at + " 55667788" }));
    EXPECT_EQ(ask("DL " + at), (std::vector<std::string> { "VAL64 " + at + " 1122334455667788" }));
    uint8_t const bytes[] = { 'h', 'i', 0 };
    // The length decides what is read, not the terminator: three bytes are asked for, so the zero
    // comes back as the final 00 of 686900.
    EXPECT_EQ(ask("DSS " + hex_of(bytes) + " 00000003"),
              (std::vector<std::string> { "VALSS " + hex_of(bytes) + " 00000003 0000FFFF:686900" }));
    // A length of zero still gets a reply, with no digits after the colon, in the same form DS
    // gives a nil string.
    EXPECT_EQ(ask("DSS " + hex_of(bytes) + " 00000000"),
              (std::vector<std::string> { "VALSS " + hex_of(bytes) + " 00000000 00000600:" }));
}

TEST_F(DebuggerViews, MemoryWritesStoreTheirWidthOnly)
{
    uint64_t value = 0;
    std::string const at = hex_of(&value);
    struct Case {
        char const* command;
        char const* argument;
        uint64_t expected;
    };
    // 1FF has nine bits and SB must keep the low eight: a wider store would leave 1FF in the
    // variable. The SL value has a bit in each 32-bit half, so losing either half shows.
    static constexpr Case cases[] = {
        { "SB", "1FF", 0xFF },
        { "SH", "ABCD", 0xABCD },
        { "SW", "00000005", 5 },
        { "SL", "8000000000000001", 0x8000000000000001ull },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.command);
        // Cleared for each command, so that bytes left by the one before cannot pass for its
        // result.
        value = 0;
        EXPECT_TRUE(ask(std::string(c.command) + " " + at + " " + c.argument).empty());
        EXPECT_EQ(value, c.expected);
    }
}

TEST_F(DebuggerViews, StringsAreReadAndReplacedWithTheirReferences)
{
    StringRecord* variable = nullptr;
    std::string const at = hex_of(&variable);
    EXPECT_EQ(ask("DS " + at), (std::vector<std::string> { "VALS " + at + " 00000600:" }));
    EXPECT_TRUE(ask("SS " + at + " 08000100:616263").empty());
    ASSERT_NE(variable, nullptr);
    // The new record has one reference, and the variable owns it.
    EXPECT_EQ(variable->refCount, 1);
    EXPECT_EQ(ask("DS " + at), (std::vector<std::string> { "VALS " + at + " 08000100:616263" }));
    StringRecord* const old = variable;
    // This second reference keeps the old record alive through the next SS. Its count goes from 1
    // to 2 here and back to 1 when the variable is emptied; without it the record would be gone
    // before its count is read.
    RuntimeLockString(old);
    EXPECT_TRUE(ask("SS " + at + " 00000600:").empty());
    EXPECT_EQ(variable, nullptr) << "the empty string is nil";
    EXPECT_EQ(old->refCount, 1) << "the variable's reference was released";
    RuntimeUnlockString(old);
}

TEST_F(DebuggerViews, ObjectsAndVariantsShowAddressesAndClassNames)
{
    RuntimeObject* variable = nullptr;
    std::string const at = hex_of(&variable);
    // A variable that holds nil is answered with a zero address and no class name. That differs
    // from a zero address for the variable itself, which gets no reply at all.
    EXPECT_EQ(ask("DO " + at), (std::vector<std::string> { "VALO " + at + " 00000000" }));
    EXPECT_EQ(ask("DV " + at), (std::vector<std::string> { "VALV " + at + " 00000000" }));
    EXPECT_TRUE(ask("DO 00000000").empty());
    EXPECT_TRUE(ask("DOC 00000000").empty());

    variable = object_with_count_property(nullptr);
    std::string const object = hex_of(variable);
    // DO takes the address of a variable and follows it to the object; DOC takes the address of
    // the object itself.
    EXPECT_EQ(ask("DO " + at), (std::vector<std::string> { "VALO " + at + " " + object + " Counted" }));
    EXPECT_EQ(ask("DOC " + object), (std::vector<std::string> { "VALOC " + object + " Counted" }));
    RuntimeUnlockObject(variable);

    // The variable is used again for a Variant. DV gives the value as text, so the number 5 comes
    // back as 35, the code of the digit.
    variable = Int32ToVariant(5);
    EXPECT_EQ(ask("DV " + at), (std::vector<std::string> { "VALV " + at + " 00000002 00000600:35" }));
    RuntimeUnlockObject(variable);
}

TEST_F(DebuggerViews, ArrayBoundsFollowTheStoragePointer)
{
    // The two bounds differ, so a reply with the dimensions in the wrong order would be seen.
    ArrayObject* const table = CreateArray(2, kArrayInt32, 3, 1);
    std::string const at = hex_of(table);
    EXPECT_EQ(ask("DABB " + at),
              (std::vector<std::string> { "VALABB " + at + " " + hex_of(table->buffer) + " 00000003 00000001" }));
    RuntimeUnlockArray(table);
    EXPECT_TRUE(ask("DABB 00000000").empty());
}

TEST_F(DebuggerViews, PropertyGettersAreFoundByNameOrInTheClassTable)
{
    // With a zero object the getter is found by its name alone. The count is taken directly first,
    // to compare with what the command gives.
    int32_t const threads = DebuggerThreadCount();
    EXPECT_EQ(ask("DPVI 00000000 DebuggerThreadCount 00000000"),
              (std::vector<std::string> { "VALPVI 00000000 DebuggerThreadCount 00000000 " + hex_of(uint32_t(threads)) }));
    // The index equals the count, one past the last thread, so the getter answers nil and the
    // reply ends with a zero address and no class name.
    std::string const lookup = "00000000 DebuggerThreadLookup " + hex_of(uint32_t(threads));
    EXPECT_EQ(ask("DPVO " + lookup), (std::vector<std::string> { "VALPVO " + lookup + " 00000000" }));
    EXPECT_TRUE(ask("DPVI 00000000 NoSuchGetter 00000000").empty()) << "no name and no object: no reply";

    RuntimeObject* const object = object_with_count_property(reinterpret_cast<void*>(count_getter));
    std::string const asked = hex_of(object) + " Counted.Count.Get%i4% 00000002";
    EXPECT_EQ(ask("DPVI " + asked), (std::vector<std::string> { "VALPVI " + asked + " 0000002A" }));
    // The object is live but its class has no property Size, so the lookup finds nothing and no
    // reply is sent.
    EXPECT_TRUE(ask("DPVI " + hex_of(object) + " Counted.Size.Get%i4% 00000002").empty());

    // The getter is set in the class, which both objects share. The question below still names the
    // first object, and now meets the default accessor there.
    object_with_count_property(TALVEX_DEFAULT_ACCESSOR);
    ReportRecorder reports;
    EXPECT_TRUE(ask("DPVI " + asked).empty());
    // The default accessor is refused with an assertion instead of being called. The recorder has
    // to exist before the question is asked, or the report would not be kept.
    EXPECT_TRUE(reports.takeAssertion(kDebuggerSupportModule, 1023));
    RuntimeUnlockObject(object);
}

TEST_F(DebuggerViews, AnObjectOnlyTheGetterHoldsIsNeitherShownNorReleased)
{
    // Both objects get the same getter because they share one class: a different one on the next
    // line would replace this one too.
    RuntimeObject* const owner = object_with_count_property(reinterpret_cast<void*>(object_getter));
    g_answered = object_with_count_property(reinterpret_cast<void*>(object_getter));
    std::string const asked = hex_of(owner) + " Counted.Count.Get%i4% 00000000";

    g_answer_adds_reference = true;   // the application holds it too
    // The count goes from 1 to 2 inside the getter, and back to 1 when the stub releases the
    // result after showing it.
    EXPECT_EQ(ask("DPVO " + asked),
              (std::vector<std::string> { "VALPVO " + asked + " " + hex_of(g_answered) + " Counted" }));
    EXPECT_EQ(g_answered->refCount, 1) << "the getter's reference was released";

    // Now the getter returns the object with its count still 1. To the stub that looks like a
    // result nobody else holds, so it neither replies nor releases.
    g_answer_adds_reference = false;   // the result is the only reference
    EXPECT_TRUE(ask("DPVO " + asked).empty());
    EXPECT_EQ(g_answered->refCount, 1) << "kept: releasing it would destroy it";

    // The test's own reference is still the last one, so the object is destroyed here and not
    // earlier.
    RuntimeUnlockObject(g_answered);
    g_answered = nullptr;
    RuntimeUnlockObject(owner);
}

TEST_F(DebuggerViews, DestroyedAddressesAreWrittenWithoutLeadingZeros)
{
    // Low addresses that no object has: the hooks only compare and report.
    EXPECT_TRUE(ask("OWLS 00000ABC").empty());
    EXPECT_TRUE(ask("AWLS 00001230").empty());
    DebuggerObjectDestroyed(reinterpret_cast<RuntimeObject*>(0xABC));
    DebuggerArrayDestroyed(reinterpret_cast<ArrayObject*>(0x1230));
    // The addresses were sent as eight digits, but the hooks report them without padding: 00000ABC
    // comes back as ABC.
    EXPECT_EQ(m_sent.take(), (std::vector<std::string> { "ODN ABC", "ADN 1230" }));
}

// Mended: each OWLS searched the whole list, which had no bound, so a long
// list took work quadratic in its length and every object destruction
// scanned it. The lists hold at most kDebuggerMostWatches addresses (the
// rest are ignored), and the comparisons of building them, of the destroy
// hooks' lookups and of removing are counted: a logarithm each.
TEST_F(DebuggerViews, WatchListsAreBoundedAndLookedUpWithoutAScan)
{
    // The extra 1000 addresses go past the bound, so that ignoring them is tested as well.
    constexpr uint32_t kAdded = kDebuggerMostWatches + 1000;
    constexpr uint64_t kMostPerOperation = 40;   // twice a logarithm of the bound, and some
    struct Case {
        char const* add;
        char const* remove;
        uint32_t (*count)();
        char const* reported;   // what a destroyed watched address sends
    };
    static constexpr Case cases[] = {
        { "OWLS", "OWLR", DebuggerObjectWatchCount, "ODN" },
        { "AWLS", "AWLR", DebuggerArrayWatchCount, "ADN" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.add);
        // The work counter keeps running, so each case measures the difference from this point.
        uint64_t const before = CountedWork();
        uint64_t operations = 0;
        // Checked before every step of the loops, so a list that scans stops the loop early and
        // fails, instead of running for a very long time. After 10 operations, for example, at
        // most 400 comparisons are allowed.
        auto within_bound = [&] { return CountedWork() - before <= kMostPerOperation * operations; };
        char text[24];
        // The addresses are 10, 20, 30 and so on in hex: all different and none zero, since zero
        // is not kept in the list.
        for (uint32_t i = 1; i <= kAdded && within_bound(); ++i, ++operations) {
            std::snprintf(text, sizeof text, "%s %08X", c.add, i * 16);
            run_command(text);
        }
        EXPECT_EQ(c.count(), kDebuggerMostWatches) << "the addresses past the bound are ignored";
        // Destructions of addresses nobody watches, then of watched ones.
        for (uint32_t i = 1; i <= kAdded && within_bound(); ++i, ++operations) {
            // The first letter of the message tells the object list from the array list. Adding 8
            // puts the address between two multiples of 16, where nothing is watched, so every
            // lookup misses.
            if (c.reported[0] == 'O')
                DebuggerObjectDestroyed(reinterpret_cast<RuntimeObject*>(uintptr_t(i * 16 + 8)));
            else
                DebuggerArrayDestroyed(reinterpret_cast<ArrayObject*>(uintptr_t(i * 16 + 8)));
        }
        EXPECT_TRUE(m_sent.take().empty());
        // 16 was the first address added, so it is within the bound and must be reported, as 10 in
        // hex.
        if (c.reported[0] == 'O')
            DebuggerObjectDestroyed(reinterpret_cast<RuntimeObject*>(uintptr_t(16)));
        else
            DebuggerArrayDestroyed(reinterpret_cast<ArrayObject*>(uintptr_t(16)));
        // This destruction is outside the loops, so it is counted by hand.
        ++operations;
        EXPECT_EQ(m_sent.take(), std::vector<std::string> { std::string(c.reported) + " 10" });
        // The removals cover the ignored addresses too, and for objects also 16, which its report
        // has already taken off. Removing an address that is not listed must do no harm, and the
        // list must end empty.
        for (uint32_t i = 1; i <= kAdded && within_bound(); ++i, ++operations) {
            std::snprintf(text, sizeof text, "%s %08X", c.remove, i * 16);
            run_command(text);
        }
        EXPECT_EQ(c.count(), 0u);
        EXPECT_TRUE(within_bound()) << CountedWork() - before << " comparisons for " << operations;
    }
}

TEST_F(DebuggerViews, WatchedObjectsAreReportedOnceAndArraysEachTime)
{
    // With the hooks installed the runtime calls them itself when something is destroyed; the
    // tests above call them directly.
    RuntimeSetObjectDestroyHook(DebuggerObjectDestroyed);
    RuntimeSetArrayDestroyHook(DebuggerArrayDestroyed);
    RuntimeObject* const object = object_with_count_property(nullptr);
    std::string const objectAt = hex_of(object);
    EXPECT_TRUE(ask("OWLS " + objectAt).empty());
    EXPECT_TRUE(ask("OWLS " + objectAt).empty());
    EXPECT_TRUE(ask("OWLS 00000000").empty());
    // The second OWLS of the same address adds nothing and zero is refused, so one entry remains
    // of three commands.
    EXPECT_EQ(DebuggerObjectWatchCount(), 1u);
    char expected[16];
    // Formatted while the object is still alive, as its address is not to be used after the
    // release.
    std::snprintf(expected, sizeof expected, "ODN %X", unsigned(reinterpret_cast<uintptr_t>(object)));
    RuntimeUnlockObject(object);
    EXPECT_EQ(m_sent.take(), (std::vector<std::string> { expected }));
    // A report takes the object off the list, so a new object at the same address is not taken for
    // the watched one.
    EXPECT_EQ(DebuggerObjectWatchCount(), 0u);

    ArrayObject* array = CreateArray(1, kArrayInt32, 2);
    uintptr_t const arrayAddress = reinterpret_cast<uintptr_t>(array);
    EXPECT_TRUE(ask("AWLS " + hex_of(array)).empty());
    // The hook is called by hand while the array still exists. An array stays on the list after a
    // report, so both calls send a message.
    DebuggerArrayDestroyed(array);
    DebuggerArrayDestroyed(array);   // a later array at the same address
    std::snprintf(expected, sizeof expected, "ADN %X", unsigned(arrayAddress));
    EXPECT_EQ(m_sent.take(), (std::vector<std::string> { expected, expected }));
    EXPECT_TRUE(ask("AWLR " + hex_of(array)).empty());
    // This is the real destruction, which runs the installed hook; after AWLR it finds nothing to
    // report.
    RuntimeUnlockArray(array);
    EXPECT_TRUE(m_sent.take().empty()) << "removed from the list";
    // The hooks belong to the process, so they are taken out again before other tests destroy
    // objects and arrays.
    RuntimeSetObjectDestroyHook(nullptr);
    RuntimeSetArrayDestroyHook(nullptr);
}

// Mended: addresses from the peer are probed; an unreadable read has no
// reply, an unwritable write is ignored, and nothing faults.
TEST_F(DebuggerViews, AddressesThatCannotBeUsedAreRefused)
{
    long const page = sysconf(_SC_PAGESIZE);
    // Two neighbouring pages: the first becomes read-only, the second allows no access, so the
    // border between them is at a known place.
    auto* const pages = static_cast<uint8_t*>(
        mmap(nullptr, size_t(page) * 2, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(pages, MAP_FAILED);
    // Filled before the protection changes, as the page cannot be written afterwards.
    std::memset(pages, 7, size_t(page));
    mprotect(pages, size_t(page), PROT_READ);
    mprotect(pages + page, size_t(page), PROT_NONE);
    std::string const readOnly = hex_of(pages);
    std::string const none = hex_of(pages + page);
    // Two bytes before the border: the first two bytes can be read and the rest cannot. A probe of
    // the first byte alone would let DL, which needs eight, run into the closed page.
    std::string const straddling = hex_of(pages + page - 2);

    for (std::string const& read : { "DW " + none, "DL " + straddling, std::string("DW 00000000"), "DS " + none,
                                     "DO " + none, "DV " + none, "DOC " + none, "DABB " + none,
                                     "DSS " + straddling + " 00000004", std::string("DB FFFFFFFF") }) {
        SCOPED_TRACE(read);
        EXPECT_TRUE(ask(read).empty());
    }
    // The read-only page can be read, so a probe for reading is not enough here: writes have to
    // ask whether the memory can be written.
    for (std::string const& write : { "SW " + readOnly + " 00000001", "SB " + none + " 01",
                                      "SL " + straddling + " 1", "SS " + readOnly + " 08000100:41",
                                      std::string("SW 00000000 00000001") }) {
        SCOPED_TRACE(write);
        EXPECT_TRUE(ask(write).empty());
    }
    EXPECT_EQ(pages[0], 7) << "the read-only page is unchanged";
    // A variable that holds an address no mapping has: the read is refused.
    auto* const variable = reinterpret_cast<uint8_t**>(pages + 8);
    // Opened again so the test can store a pointer in it. The variable itself is then readable,
    // but what it points to is not, so the second address has to be probed as well as the first.
    mprotect(pages, size_t(page), PROT_READ | PROT_WRITE);
    *variable = pages + page;
    EXPECT_TRUE(ask("DS " + hex_of(variable)).empty());
    EXPECT_TRUE(ask("DO " + hex_of(variable)).empty());
    munmap(pages, size_t(page) * 2);
}

} // namespace
