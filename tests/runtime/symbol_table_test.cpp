// tests/runtime/symbol_table_test.cpp
#include "runtime/strings/string_boundary.h"
#include "runtime/image/symbol_table.h"
#include "tests/support/report_capture.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

namespace {

// Distinct addresses to register; never called.
void first_function() { }
// The body differs from the empty one above, so a linker that merges identical functions cannot
// give both the same address. The tests need kFirst and kSecond to differ, because registering a
// name again with another function must be told apart from repeating the same pair.
void second_function() { std::puts(""); }
void* const kFirst = reinterpret_cast<void*>(&first_function);
void* const kSecond = reinterpret_cast<void*>(&second_function);

// The parameter type fixes the signature: the build stops if an entry point passed here no longer
// takes a single StringRecord pointer.
void* address_of(void (*function)(StringRecord*)) { return reinterpret_cast<void*>(function); }

// Every static record with exactly this name.
std::vector<RelocEntry const*> static_records_named(char const* name)
{
    std::vector<RelocEntry const*> found;
    // Walks only the static array, so records added at run time are not returned. A name listed
    // twice yields both records in table order, and an unknown name yields an empty vector.
    for (uint32_t i = 0; i < kStaticRelocEntryCount; ++i) {
        // strcmp respects case, unlike the two lookups under test, so "stringToVariant" and
        // "StringToVariant" count as different names here.
        if (std::strcmp(RuntimeStaticRelocEntries[i].name, name) == 0)
            found.push_back(&RuntimeStaticRelocEntries[i]);
    }
    return found;
}

// Looks the name up by a string key through FindRelocEntry, while ScanRelocEntries takes the text
// itself; the tests compare the two routes. The result is null when nothing matches.
RelocEntry const* find(char const* name)
{
    return FindRelocEntry(TALVstring::FromCString(name, kEncodingASCII));
}

// A name that no earlier run of a test has added: the table keeps what a
// test adds for the rest of the process, and --gtest_repeat runs the tests
// again in the same process. The name lives to the end of the process, as
// the table requires.
char const* fresh_name(char const* stem)
{
    // A deque keeps its elements in place when it grows at the end, so the pointers already handed
    // out stay valid. A vector could move the strings and leave the table with dangling names.
    static std::deque<std::string> s_names;
    // The suffix is the number of names made so far, whatever their stem: the first call may give
    // "SymbolTableTestAlpha0" and the next "SymbolTableTestBeta1". The count is read before the
    // new string goes in.
    s_names.push_back(std::string(stem) + std::to_string(s_names.size()));
    return s_names.back().c_str();
}

std::string lower_case(std::string text)
{
    // The cast to unsigned char matters for bytes above 0x7F: where char is signed they would
    // reach tolower as negative values, which it does not accept.
    for (char& ch : text)
        ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return text;
}

bool is_static_record(RelocEntry const* entry)
{
    // Membership goes by address and not by name, so a record added at run time under a static
    // name is not static. The end pointer is one past the last record.
    return entry >= RuntimeStaticRelocEntries && entry < RuntimeStaticRelocEntriesEnd;
}

} // namespace

TEST(SymbolTable, StaticRecordsInTheirOrder)
{
    // Checked first and fatally, since the loops below and static_records_named index the array up
    // to kStaticRelocEntryCount.
    ASSERT_EQ(uint32_t(RuntimeStaticRelocEntriesEnd - RuntimeStaticRelocEntries), kStaticRelocEntryCount);
    // At least, not exactly: other tests add records that stay in the table, and the test order is
    // not fixed.
    EXPECT_GE(RuntimeRelocEntryCount(), kStaticRelocEntryCount);
    // These positions are part of what is tested: inserting or moving a static record before index
    // 1491 shifts a later one and fails here.
    EXPECT_STREQ(RuntimeGetRelocEntry(0)->name, "RuntimeReraiseException");
    EXPECT_STREQ(RuntimeGetRelocEntry(5)->name, "stringToVariant");
    EXPECT_STREQ(RuntimeGetRelocEntry(1491)->name, "GetControlBounds");
    // The exported function of this name does something else than the record's.
    auto plugin = static_records_named("pluginObjectType");
    // Fatal, because plugin[0] is read next.
    ASSERT_EQ(plugin.size(), 1u);
    // RuntimeStaticRelocSymbols runs parallel to the records, so a record's offset from the start
    // of the array is also the index of its symbol.
    EXPECT_STREQ(RuntimeStaticRelocSymbols[plugin[0] - RuntimeStaticRelocEntries],
                 "TalvexEntry_pluginObjectType");
    for (uint32_t i = 0; i < kStaticRelocEntryCount; ++i) {
        RelocEntry const* entry = RuntimeGetRelocEntry(i);
        // Compares addresses: an index below the static count must give the static record itself,
        // not a copy.
        ASSERT_EQ(entry, &RuntimeStaticRelocEntries[i]);
        // Fatal, because the checks below print the name, and static_records_named passes it to
        // strcmp.
        ASSERT_NE(entry->name, nullptr) << i;
        EXPECT_EQ(entry->reserved1, 0u) << entry->name;
        EXPECT_EQ(entry->reserved2, 0u) << entry->name;
    }
}

TEST(SymbolTable, NamesOfOneFunctionShareItsCode)
{
    // Every record called `name` must carry the code and symbol of the first record called
    // `sameAs`. Where both are the same name, its duplicates are held against the first of them.
    struct Case { char const* name; char const* sameAs; char const* why; };
    static constexpr Case cases[] = {
        { "stringToVariant", "StringToVariant", "case pair" },
        { "doubleToVariant", "DoubleToVariant", "case pair" },
        { "booleanToVariant", "BooleanToVariant", "case pair" },
        { "colorToVariant", "ColorToVariant", "case pair" },
        { "intToVariant", "Int32ToVariant", "second name of the boxing function" },
        { "CreateInstance", "RuntimeNewObject", "binding CreateInstance creates from a class record" },
        { "GetControlBounds", "PluginGetControlBounds", "second name of the callback" },
        { "GetEventInstancePPC", "GetEventInstance", "one handler lookup answers both" },
        { "SwapWStringLocks", "SwapWStringLocks", "a name listed twice" },
        { "TALVBuildPictureFromDIB", "TALVBuildPictureFromDIB", "a name listed twice" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        auto names = static_records_named(c.name);
        auto targets = static_records_named(c.sameAs);
        // Without this a missing name would pass unnoticed, as the loop below would have nothing
        // to check. The next check guards targets.front(), which needs a non-empty vector.
        ASSERT_FALSE(names.empty()) << c.name;
        ASSERT_FALSE(targets.empty()) << c.sameAs;
        for (RelocEntry const* entry : names) {
            EXPECT_STREQ(entry->name, c.name);   // each record keeps its own spelling
            // Two unbound records also compare equal here, both being null. The symbol comparison
            // below still tells whether they stand for the same function.
            EXPECT_EQ(entry->code, targets.front()->code) << c.name;
            EXPECT_STREQ(RuntimeStaticRelocSymbols[entry - RuntimeStaticRelocEntries],
                         RuntimeStaticRelocSymbols[targets.front() - RuntimeStaticRelocEntries]);
        }
    }
}

TEST(SymbolTable, DefinedEntryPointsAreBound)
{
    struct Case { char const* name; void* code; };
    Case const cases[] = {
        { "RuntimeLockString", address_of(&RuntimeLockString) },
        { "RuntimeUnlockString", address_of(&RuntimeUnlockString) },
        { "RuntimeAddString", reinterpret_cast<void*>(&RuntimeAddString) },
        { "SwapWStringLocks", reinterpret_cast<void*>(&SwapWStringLocks) },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A null address would match the null code of an unbound record, so it is ruled out before
        // the comparison.
        ASSERT_NE(c.code, nullptr);
        for (RelocEntry const* entry : static_records_named(c.name))
            EXPECT_EQ(entry->code, c.code);
        // Both lookups ignore case and find the bound record.
        RelocEntry const* byIndex = find(c.name);
        // Fatal, because the record is dereferenced next.
        ASSERT_NE(byIndex, nullptr);
        EXPECT_EQ(byIndex->code, c.code);
        std::string upper(c.name);
        for (char& ch : upper)
            ch = char(std::toupper(static_cast<unsigned char>(ch)));
        // Compares the record and not just its code: spelling the name in capitals must lead the
        // lookup to the very same entry.
        EXPECT_EQ(find(upper.c_str()), byIndex);
        ASSERT_NE(ScanRelocEntries(upper), nullptr);
        // Only the code is compared. A name listed twice has two records with one code, and the
        // test leaves open which of them the scan returns.
        EXPECT_EQ(ScanRelocEntries(upper)->code, c.code);
    }
}

TEST(SymbolTable, LookupOfNamesThatAreNotThere)
{
    // A null string record is a separate case from an unknown name; both must give null.
    EXPECT_EQ(RuntimeFindRelocEntry(nullptr), nullptr);
    EXPECT_EQ(find("NoSuchRuntimeFunction"), nullptr);
    EXPECT_EQ(ScanRelocEntries(""), nullptr);
    EXPECT_EQ(ScanRelocEntries("RuntimeLockStrin"), nullptr) << "a prefix is not the name";
    EXPECT_EQ(ScanRelocEntries("RuntimeLockStringX"), nullptr) << "nor is a longer name";
    // Valid indexes run from 0 to the count less one, so the count itself is the first one
    // outside.
    EXPECT_EQ(RuntimeGetRelocEntry(RuntimeRelocEntryCount()), nullptr);
    // The largest index is -1 when read as signed and becomes 0 when one is added; it must still
    // be out of range.
    EXPECT_EQ(RuntimeGetRelocEntry(0xFFFFFFFFu), nullptr);
}

TEST(SymbolTable, AddedRecordsAreNumberedAfterTheStaticOnes)
{
    char const* kAlpha = fresh_name("SymbolTableTestAlpha");
    char const* kBeta = fresh_name("SymbolTableTestBeta");
    // Earlier tests may have added records, so positions are relative to this count: the three
    // additions get before, before + 1 and before + 2.
    uint32_t before = RuntimeRelocEntryCount();

    RuntimeAddRelocEntry(kAlpha, kFirst);
    // A null name is accepted and takes up an index, although no lookup by name can reach the
    // record.
    RuntimeAddRelocEntry(nullptr, kSecond);
    RuntimeAddRelocEntry(kBeta, kSecond);
    // Fatal, because the records at these indexes are dereferenced below.
    ASSERT_EQ(RuntimeRelocEntryCount(), before + 3);

    RelocEntry const* alpha = RuntimeGetRelocEntry(before);
    // For char pointers EXPECT_EQ compares addresses, not text, which is what shows that the table
    // did not copy the name.
    EXPECT_EQ(alpha->name, kAlpha) << "the caller's name pointer is kept";
    EXPECT_EQ(alpha->code, kFirst);
    EXPECT_EQ(alpha->reserved1, 0u);
    EXPECT_EQ(alpha->reserved2, 0u);
    EXPECT_EQ(RuntimeGetRelocEntry(before + 1)->name, nullptr);
    EXPECT_EQ(RuntimeGetRelocEntry(before + 1)->code, kSecond);
    EXPECT_EQ(RuntimeGetRelocEntry(before + 2)->name, kBeta);
    EXPECT_EQ(RuntimeGetRelocEntry(before + 3), nullptr);

    // Added records must be found without regard to case just as static ones are, by the keyed
    // lookup here and by the scan below.
    EXPECT_EQ(find(lower_case(kAlpha).c_str()), alpha);
    EXPECT_EQ(ScanRelocEntries(lower_case(kAlpha)), alpha);
    EXPECT_EQ(RuntimeFindRelocEntry(nullptr), nullptr) << "a record without a name has no key";
}

TEST(SymbolTable, ReAddingANameKeepsItsFirstFunction)
{
    char const* kName = fresh_name("SymbolTableTestGamma");
    // This string dies with the test. That is allowed because no row using kOtherCase adds a
    // record, so the table does not keep the pointer.
    std::string const otherCase = lower_case(kName);
    char const* kOtherCase = otherCase.c_str();
    char const* kNew = fresh_name("SymbolTableTestDelta");
    RuntimeAddRelocEntry(kName, kFirst);
    // Taken after the one addition that should succeed; each row below must leave the count as it
    // is.
    uint32_t count = RuntimeRelocEntryCount();
    RelocEntry const* first = find(kName);
    ASSERT_NE(first, nullptr);

    struct Case { char const* name; void* code; bool reported; char const* why; };
    Case const cases[] = {
        { kOtherCase, kFirst, false, "same function under another case adds nothing" },
        { kName, kFirst, false, "the same pair again adds nothing" },
        { kOtherCase, kSecond, true, "another function is refused" },
        { "RuntimeLockString", address_of(&RuntimeLockString), false, "a static name, same function" },
        { "RuntimeLockString", kSecond, true, "a static name, another function" },
        { kNew, nullptr, false, "code 0 is ignored, even for a new name" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.why);
        // A new recorder for each row keeps the reports of one row out of the count of the next.
        ReportRecorder recorder;
        RuntimeAddRelocEntry(c.name, c.code);
        if (c.reported) {
            // Fatal, because reports()[0] is read next.
            ASSERT_EQ(recorder.count(), 1u);
            EXPECT_EQ(recorder.reports()[0].condition, "functionPtr == oldEntry->code");
            // Taking the assertion also removes it from the recorder, so the zero count below
            // holds for rows with and without a report.
            EXPECT_TRUE(recorder.takeAssertion("relocentry", 3250));
        }
        EXPECT_EQ(recorder.count(), 0u);
        EXPECT_EQ(RuntimeRelocEntryCount(), count);
    }
    // The refused calls must have changed neither which record the name finds nor the function it
    // carries.
    EXPECT_EQ(find(kName), first);
    EXPECT_EQ(first->code, kFirst);
    EXPECT_EQ(find("RuntimeLockString")->code, address_of(&RuntimeLockString));
    EXPECT_EQ(find(kNew), nullptr);
}

TEST(SymbolTable, UnboundStaticNamesAreNotExported)
{
    std::vector<UnboundSymbol> unbound = RuntimeListUnboundSymbols();
    std::printf("[ symbols  ] %u static names are unbound\n", unsigned(unbound.size()));
    // Checks the list from its own side: no static record of a listed name may have code, and each
    // name is compared with those before it to rule out repeats.
    for (size_t i = 0; i < unbound.size(); ++i) {
        for (RelocEntry const* entry : static_records_named(unbound[i].name))
            EXPECT_EQ(entry->code, nullptr) << unbound[i].name;
        for (size_t j = 0; j < i; ++j)
            EXPECT_STRNE(unbound[j].name, unbound[i].name) << "each name once";
    }
    // The opposite direction: each static record without code must appear in the list and stay
    // hidden from both lookups.
    for (uint32_t i = 0; i < kStaticRelocEntryCount; ++i) {
        RelocEntry const& entry = RuntimeStaticRelocEntries[i];
        if (entry.code)
            continue;
        SCOPED_TRACE(entry.name);
        bool listed = false;
        for (UnboundSymbol const& u : unbound)
            listed = listed || std::strcmp(u.name, entry.name) == 0;
        EXPECT_TRUE(listed);
        // An earlier run may have added a record of this name; the static
        // record itself is never found.
        EXPECT_FALSE(is_static_record(find(entry.name)));
        EXPECT_FALSE(is_static_record(ScanRelocEntries(entry.name)));
    }

    // Registering the function of an unbound name adds a record of its own,
    // which both lookups then find. Each run takes a name that no earlier
    // run has registered.
    UnboundSymbol const* pick = nullptr;
    // Searches from the back for a name that neither lookup key nor earlier run has claimed. The
    // pointer refers into `unbound`, which must therefore stay unchanged until the end of the
    // test.
    for (auto u = unbound.rbegin(); u != unbound.rend() && !pick; ++u)
        pick = find(u->name) ? nullptr : &*u;
    // Each repeated run in one process uses up one name, so enough repeats can leave none to
    // register.
    if (!pick)
        GTEST_SKIP() << "every static name is bound or registered";
    // The count before the addition is also the index the new record gets.
    uint32_t count = RuntimeRelocEntryCount();
    RuntimeAddRelocEntry(pick->name, kFirst);
    ASSERT_EQ(RuntimeRelocEntryCount(), count + 1);
    EXPECT_EQ(find(pick->name), RuntimeGetRelocEntry(count));
    EXPECT_EQ(ScanRelocEntries(pick->name), RuntimeGetRelocEntry(count));
}
