// tests/runtime/declared_functions_test.cpp
#include "runtime/image/declared_functions.h"

#include "runtime/strings/string_record.h"

#include <gtest/gtest.h>

namespace {

// Declarations are cached by record: like compiled code's literals, these
// records live to the end of the process.
StringRecord* literal(char const* text) { return TALVstring::FromCString(text).leak(); }

} // namespace

// The first call opens the library and looks the function up, and the calls after it,
// IsFunctionAvailable included, must be answered from the cache. The counters run through the
// whole process, so they are read first and compared as differences.
TEST(DeclaredFunctions, ResolvedOnceAndCalled)
{
    StringRecord* cosine = literal("cos");
    StringRecord* libm = literal("libm.so.6");
    uint32_t const loads = DeclaredLibraryLoads();
    uint32_t const lookups = DeclaredFunctionLookups();
    auto* address = reinterpret_cast<double (*)(double)>(LoadFunctionPointerFromLibrary(cosine, libm));
    ASSERT_NE(address, nullptr);
    // Calling through the pointer shows that it really is the cosine, since cos(0) is 1.
    EXPECT_EQ(address(0.0), 1.0);
    EXPECT_EQ(LoadFunctionPointerFromLibrary(cosine, libm), reinterpret_cast<void*>(address));
    EXPECT_TRUE(IsFunctionAvailable(nullptr, cosine, libm));
    EXPECT_EQ(DeclaredLibraryLoads(), loads + 1);
    EXPECT_EQ(DeclaredFunctionLookups(), lookups + 1) << "the second call looks nothing up";
}

TEST(DeclaredFunctions, OneFunctionRecordWithTwoLibraries)
{
    StringRecord* cosine = literal("cos");
    StringRecord* libm = literal("libm.so.6");
    StringRecord* libdl = literal("libdl.so.2");
    // A cache that went by the function record alone would give libm's address for libdl too.
    EXPECT_NE(LoadFunctionPointerFromLibrary(cosine, libm), nullptr);
    EXPECT_EQ(LoadFunctionPointerFromLibrary(cosine, libdl), nullptr)
        << "each library's own answer, not the first one's";
    // The second round asks again with both answers already cached, so neither may have replaced
    // the other.
    EXPECT_NE(LoadFunctionPointerFromLibrary(cosine, libm), nullptr);
    EXPECT_EQ(LoadFunctionPointerFromLibrary(cosine, libdl), nullptr);
}

TEST(DeclaredFunctions, FailuresAreCached)
{
    struct Case { char const* function; char const* library; bool loads; };
    static constexpr Case cases[] = {
        { "anything", "no_such_library_here.so", true },
        { "no_such_function_here", "libm.so.6", true },
        { "#12", "libm.so.6", true },   // libraries here number no functions
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.function);
        StringRecord* function = literal(c.function);
        // Each case makes a new library record. The two cases that name libm.so.6 still count one
        // load each, because the cache goes by record and not by text.
        StringRecord* library = literal(c.library);
        uint32_t const loads = DeclaredLibraryLoads();
        EXPECT_EQ(LoadFunctionPointerFromLibrary(function, library), nullptr);
        EXPECT_EQ(LoadFunctionPointerFromLibrary(function, library), nullptr);
        // The cached failure also serves the availability check, which answers false without
        // another load.
        EXPECT_FALSE(IsFunctionAvailable(nullptr, function, library));
        EXPECT_EQ(DeclaredLibraryLoads(), loads + 1) << "a failed load is not tried again";
    }
}
