// tests/debugger/debugger_hostile_ide_test.cpp: an IDE that names memory
// the runtime did not make. Arrays and objects that only look like the
// runtime's are refused without a call through them; odd addresses, heap
// redzones, read-only string records and (in the sanitizer tree) the
// sanitizer's own shadow are read without a fault or a sanitizer stop; the
// breakpoint table's size is bounded; an exception raised by a getter that
// the IDE calls is caught by the stub, named, and reaches neither the
// stopped application's own handler nor the unhandled-exception policy.
#include "arrays/array_object.h"
#include "debugger/wire_codecs.h"
#include "runtime/exceptions/exception_raise.h"
#include "runtime/objects/objects.h"
#include "runtime/strings/string_boundary.h"
#include "tests/debugger/counted_class.h"
#include "tests/debugger/sent_messages.h"
#include "tests/support/raise_capture.h"
#include "tests/support/start_up_classes.h"
#include "text/variant/variant_values.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <memory>

extern "C" RuntimeObject* test_protected_call(void (*body)(void*), void* argument);

namespace {

std::string hex(uint32_t value) { return bytes_of(DebuggerHex32(value)); }
std::string hex(void const* address) { return hex(uint32_t(reinterpret_cast<uintptr_t>(address))); }

// What a function reached through a fake table or class did: it counts.
int g_calls = 0;
int32_t counting_slot(void*, int32_t)
{
    ++g_calls;
    return 7;
}

int32_t raising_getter(RuntimeObject*, int32_t)
{
    RaiseNilObjectException();
    return 0;
}

class HostileIde : public ::testing::Test {
public:
    void SetUp() override
    {
        StartUpClassesOnce();
        g_calls = 0;
    }

    // One command; its replies.
    std::vector<std::string> ask(std::string const& message)
    {
        EXPECT_FALSE(run_command(message)) << message << ": an inspection command resumed";
        return m_sent.take();
    }

private:
    SentMessages m_sent;
};

// Mended: DABB called the UBound slot of whatever table the second word
// named. Only an array of the runtime's tables, with the shape its table
// serves, is answered, and its bounds are read from its header.
TEST_F(HostileIde, ArrayBoundsAreGivenOnlyForArraysTheRuntimeMade)
{
    void* fakeTable[kArraySlotCount];
    for (void*& slot : fakeTable)
        slot = reinterpret_cast<void*>(counting_slot);
    ArrayObject* const real = CreateArray(1, kArrayInt32, 3);
    struct FakeArray {
        int32_t refCount;
        void* const* table;
        void* buffer;
        int32_t dimensions;
        int32_t bufferLength;
        int32_t growth;
        int32_t bounds[2];
    };
    FakeArray const ownTable { 1, fakeTable, nullptr, 1, 0, 0, { 3, 0 } };
    FakeArray const wrongShape { 1, real->methodTable, nullptr, 2, 0, 0, { 3, 3 } };
    FakeArray const released { 0, real->methodTable, nullptr, 1, 0, 0, { 3, 0 } };
    FakeArray const wrapsAFake { 1, ArrayCastWrapperTable(), nullptr,
                                 int32_t(reinterpret_cast<uintptr_t>(&ownTable)), 0, 0, { 0, 0 } };
    RuntimeObject* const object = RuntimeNewObject(counted_class(nullptr));
    int32_t const besideAVariable[4] = { 1, 0, 0, 0 };
    for (void const* address : { static_cast<void const*>(&ownTable), static_cast<void const*>(&wrongShape),
                                 static_cast<void const*>(&released), static_cast<void const*>(&wrapsAFake),
                                 static_cast<void const*>(object), static_cast<void const*>(besideAVariable) }) {
        SCOPED_TRACE(hex(address));
        EXPECT_TRUE(ask("DABB " + hex(address)).empty());
    }
    EXPECT_EQ(g_calls, 0) << "nothing was called through a table the runtime did not make";
    RuntimeUnlockObject(object);

    // Every kind the runtime makes answers its bounds, as UBound gives them.
    ArrayObject* const objects = CreateArray(1, kArrayObject, 4);
    ArrayObject* const kinds[] = {
        real,
        CreateArray(2, kArrayDouble, 2, 5),
        CreateArray(3, kArrayString, 1, 0, -1),
        CreateArray(0, kArrayInt8),
        reinterpret_cast<ArrayObject*>(RuntimeCreateStructureArray(2, 12, 4, 1)),
        RuntimeCreateArrayCastWrapper(objects, counted_class(nullptr)),
    };
    for (ArrayObject* array : kinds) {
        ASSERT_NE(array, nullptr);
        std::string expected = "VALABB " + hex(array) + " " + hex(array->buffer);
        for (int32_t d = 1; d <= RuntimeUBound2Param(array, -1); ++d)
            expected += " " + hex(uint32_t(RuntimeUBound2Param(array, d)));
        SCOPED_TRACE(expected);
        EXPECT_EQ(ask("DABB " + hex(array)), (std::vector<std::string> { expected }));
        RuntimeUnlockArray(array);
    }
    RuntimeUnlockArray(objects);
}

// A header with a dimension count no array has, under one of the runtime's
// own tables, gets no reply, and nothing is sized by the count: 0x40000001
// dimensions would be a byte count that wraps to 4, a bound too far would
// read the bounds far past the header, a negative count is no shape.
TEST_F(HostileIde, ArrayHeadersWithImpossibleDimensionCountsGetNoReply)
{
    ArrayObject* const many = CreateArray(3, kArrayInt32, 1, 1, 1);
    StructureArray* const records = RuntimeCreateStructureArray(1, 8, 2);
    ASSERT_NE(many, nullptr);
    ASSERT_NE(records, nullptr);
    struct Case {
        char const* why;
        bool structure;
        int32_t dimensions;
    };
    static constexpr Case cases[] = {
        { "0x40000001 dimensions: the byte count wraps", false, 0x40000001 },
        { "the largest count", false, 0x7FFFFFFF },
        { "one past the most dimensions", false, 1025 },
        { "a negative count", false, -1 },
        { "a structure array of 0x40000001 dimensions", true, 0x40000001 },
        { "a structure array of a negative count", true, -3 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        int32_t words[16] = {};   // the header, then bounds that can be read
        words[0] = 1;
        if (c.structure) {
            std::memcpy(&words[1], &records->methodTable, sizeof(void*));
            words[3] = 8;
            words[4] = c.dimensions;
        } else {
            std::memcpy(&words[1], &many->methodTable, sizeof(void*));
            words[3] = c.dimensions;
        }
        std::vector<std::string> replies;
        EXPECT_NO_THROW(replies = ask("DABB " + hex(words)));
        EXPECT_TRUE(replies.empty());
    }
    RuntimeUnlockArray(many);
    RuntimeUnlockArray(reinterpret_cast<ArrayObject*>(records));
}

// Mended: DV called the conversions and DPV* the class's getter through
// any readable header. A copy of a real object's header is not an object
// the runtime made: no reply, nothing called.
TEST_F(HostileIde, ObjectsOffTheLiveListAreNotCalledThrough)
{
    RuntimeObject* const variant = Int32ToVariant(5);
    RuntimeObject const variantCopy = *variant;
    RuntimeObject* variable = const_cast<RuntimeObject*>(&variantCopy);
    EXPECT_TRUE(ask("DV " + hex(&variable)).empty());
    variable = variant;
    EXPECT_EQ(ask("DV " + hex(&variable)),
              (std::vector<std::string> { "VALV " + hex(&variable) + " 00000002 00000600:35" }))
        << "a live Variant is shown";
    RuntimeUnlockObject(variant);

    RuntimeObject* const object = RuntimeNewObject(counted_class(reinterpret_cast<void*>(counting_slot)));
    RuntimeObject const objectCopy = *object;
    for (std::string const& asked : { "DPVI " + hex(&objectCopy) + " Counted.Count.Get%i4% 00000000",
                                      "DPVI " + hex(&objectCopy) + " DebuggerThreadCount 00000000" }) {
        SCOPED_TRACE(asked);
        EXPECT_TRUE(ask(asked).empty());
    }
    EXPECT_EQ(g_calls, 0);
    std::string const live = hex(object) + " Counted.Count.Get%i4% 00000000";
    EXPECT_EQ(ask("DPVI " + live), (std::vector<std::string> { "VALPVI " + live + " 00000007" }));
    EXPECT_EQ(g_calls, 1);
    RuntimeUnlockObject(object);
}

// Mended: the reads loaded through the IDE's addresses as they were: odd
// ones stopped the sanitizer tree, a redzone or the sanitizer's shadow made
// it report or fault, and a string record in read-only memory faulted when
// the view took a reference to it. They are byte copies now.
TEST_F(HostileIde, OddRedzoneAndReadOnlyAddressesAreReadByCopy)
{
    TALVstring const text = TALVstring::FromCString("odd", kEncodingUTF8);
    RuntimeObject* const object = RuntimeNewObject(counted_class(nullptr));
    RuntimeObject* const variant = Int32ToVariant(9);
    alignas(8) uint8_t raw[80] = {};
    uint32_t const value = 0x11223344;
    StringRecord* const record = text.record();
    std::memcpy(raw + 1, &value, 4);
    std::memcpy(raw + 9, &record, 4);
    std::memcpy(raw + 17, &object, 4);
    std::memcpy(raw + 25, &variant, 4);
    std::memcpy(raw + 33, object, sizeof(RuntimeObject));   // a header at an odd address
    struct Case {
        char const* command;
        uint8_t const* at;
        std::string reply;
    };
    Case const cases[] = {
        { "DW", raw + 1, "VAL32 " + hex(raw + 1) + " 11223344" },
        { "DL", raw + 1, "VAL64 " + hex(raw + 1) + " 0000000011223344" },
        { "DS", raw + 9, "VALS " + hex(raw + 9) + " 08000100:6F6464" },
        { "DO", raw + 17, "VALO " + hex(raw + 17) + " " + hex(object) + " Counted" },
        { "DV", raw + 25, "VALV " + hex(raw + 25) + " 00000002 00000600:39" },
        { "DOC", raw + 33, "VALOC " + hex(raw + 33) + " Counted" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(ask(std::string(c.command) + " " + hex(c.at)), (std::vector<std::string> { c.reply }));
    }
    RuntimeUnlockObject(variant);
    RuntimeUnlockObject(object);

    // Past the end of a heap block, into what the sanitizer keeps as its
    // redzone: read as any mapped memory is.
    std::unique_ptr<uint8_t[]> const block(new uint8_t[5]());
    std::vector<std::string> const past = ask("DW " + hex(block.get() + 4));
    ASSERT_EQ(past.size(), 1u);
    EXPECT_EQ(past[0].substr(0, 15), "VAL32 " + hex(block.get() + 4) + " ");
    EXPECT_EQ(past[0].substr(21), "00") << "the block's own last byte comes last";

    // A string record that cannot be written: shown, its count untouched.
    long const page = sysconf(_SC_PAGESIZE);
    auto* const readOnly = static_cast<uint8_t*>(
        mmap(nullptr, size_t(page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(readOnly, MAP_FAILED);
    StringRecord header { 1, readOnly + sizeof(StringRecord), 4, 2, kEncodingASCII };
    std::memcpy(readOnly, &header, sizeof header);
    std::memcpy(readOnly + sizeof header, "\x02hi", 4);
    mprotect(readOnly, size_t(page), PROT_READ);
    auto* const variable = reinterpret_cast<StringRecord*>(readOnly);
    EXPECT_EQ(ask("DS " + hex(&variable)), (std::vector<std::string> { "VALS " + hex(&variable) + " 00000600:6869" }));
    EXPECT_EQ(variable->refCount, 1);
    munmap(readOnly, size_t(page));

#if defined(__SANITIZE_ADDRESS__)
    // A class pointer into the address sanitizer's shadow of this heap block
    // (on i386 the shadow of an address is its eighth plus 0x20000000).
    RuntimeObject inShadow = {};
    inShadow.classPtr = reinterpret_cast<RuntimeClass*>((uintptr_t(block.get()) >> 3) + 0x20000000u);
    std::vector<std::string> const shadow = ask("DOC " + hex(&inShadow));
    EXPECT_LE(shadow.size(), 1u) << "answered or refused, but read without a fault";
#endif
}

// Mended: SS released whatever the variable pointed to, so a variable that
// held no string record had the memory it pointed to freed as one. A record
// that is not laid out as the runtime keeps them is left alone.
TEST_F(HostileIde, SSReleasesOnlyAStringRecordTheRuntimeKeeps)
{
    alignas(8) uint8_t notARecord[32] = {};
    StringRecord const looksLikeOne { 1, notARecord + 24, 8, 2, kEncodingASCII };   // its text not at +20
    std::memcpy(notARecord, &looksLikeOne, sizeof looksLikeOne);
    void* variable = notARecord;
    EXPECT_TRUE(ask("SS " + hex(&variable) + " 08000100:41").empty());
    int32_t count = 0;
    std::memcpy(&count, notARecord, sizeof count);
    EXPECT_EQ(count, 1) << "not released";
    ASSERT_NE(variable, static_cast<void*>(notARecord)) << "the new string is stored";
    TALVstring const stored = TALVstring::adopt(static_cast<StringRecord*>(variable));
    EXPECT_EQ(bytes_of(stored), "A");

    TALVstring const real = TALVstring::FromCString("real");
    StringRecord* held = real.Retain();
    EXPECT_TRUE(ask("SS " + hex(&held) + " 00000600:").empty());
    EXPECT_EQ(held, nullptr);
    EXPECT_EQ(real.record()->refCount, 1) << "the variable's reference to a real record is released";
}

// Mended: BRLA allocated whatever count the IDE sent (FFFFFFFF asked the
// sanitizer's allocator for 4 GB, which ends the process there). A count
// beyond the longest table is no table, as one that cannot be had.
TEST_F(HostileIde, TheBreakpointTableSizeIsBoundedBeforeItIsAllocated)
{
    struct Case {
        uint32_t count;
        uint32_t length;
    };
    static constexpr Case cases[] = {
        { 0xFFFFFFFFu, 0 },
        { kMostBreakpointLines + 1, 0 },
        { 0x80000000u, 0 },
        { kMostBreakpointLines, kMostBreakpointLines },
        { 3, 3 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_TRUE(ask("BRLA " + hex(c.count)).empty());
        EXPECT_EQ(sBreakpointsLen, c.length);
        EXPECT_EQ(sBreakpoints != nullptr, c.length != 0);
    }
    ask("BRLA 00000000");
}

// Planted fault caught: the lookup comparing the line with the length by
// <= reads the byte after the table. The byte after this table is set.
TEST_F(HostileIde, TheBreakpointLookupReadsNothingPastTheTable)
{
    uint8_t table[5] = { 0, 1, 0, 1, 1 };
    uint8_t* const savedTable = sBreakpoints;
    uint32_t const savedLength = sBreakpointsLen;
    sBreakpoints = table;
    sBreakpointsLen = 4;
    struct Case {
        int32_t line;
        bool stops;
    };
    static constexpr Case cases[] = {
        { -1, false }, { 0, false }, { 1, true }, { 3, true }, { 4, false }, { 5, false }, { INT32_MIN, false },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(DebuggerBreakpointAt(c.line), c.stops);
    }
    sBreakpoints = savedTable;
    sBreakpointsLen = savedLength;
}

struct GetterInRegion {
    HostileIde* test;
    std::string command;
    std::vector<std::string> replies;
};

void ask_in_region(void* argument)
{
    auto* const call = static_cast<GetterInRegion*>(argument);
    call->replies = call->test->ask(call->command);
}

// Mended: a getter's exception walked out of the stub into whatever
// enclosed the stopped application: its own handler (so a trap inside a
// protected region ended the application) or, with none, the unhandled-
// exception policy ("... must shut down" while the stub went on). The stub
// catches it, names it on the error stream, sends no reply, and the
// application goes on.
TEST_F(HostileIde, AnExceptionFromAGetterIsCaughtByTheStub)
{
    RaiseRecorder raises;
    RuntimeObject* const object = RuntimeNewObject(counted_class(reinterpret_cast<void*>(raising_getter)));
    std::string const asked = "DPVI " + hex(object) + " Counted.Count.Get%i4% 00000000";

    testing::internal::CaptureStderr();
    GetterInRegion call { this, asked, {} };
    RuntimeObject* const reached = test_protected_call(ask_in_region, &call);
    std::string const named = testing::internal::GetCapturedStderr();
    EXPECT_EQ(reached, nullptr) << "the application's own handler saw the getter's exception";
    RuntimeUnlockObject(reached);
    EXPECT_TRUE(call.replies.empty());
    EXPECT_NE(named.find("An exception of class NilObjectException was raised by Counted.Count.Get%i4%, which the "
                         "debugger called; the debugger caught it, and the application goes on."),
              std::string::npos)
        << named;

    testing::internal::CaptureStderr();
    EXPECT_TRUE(ask(asked).empty()) << "outside any region of the application too";
    EXPECT_NE(testing::internal::GetCapturedStderr().find("NilObjectException"), std::string::npos);
    EXPECT_EQ(raises.count(), 0u) << "nothing reached the unhandled-exception policy";
    RuntimeUnlockObject(object);
}

} // namespace
