// tests/arrays/integer_sort_test.cpp
//
// The radix road of integer Sort against the quicksort steps: the passes it
// skips, and the in-place sort it falls back to when its scratch cannot be
// had, by the seam and in an address space that is really nearly full.
#include "arrays/array_object.h"
#include "arrays/array_reorder.h"
#include "arrays/integer_sort.h"
#include "tests/support/array_values.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <type_traits>
#include <vector>

namespace {

// Sort through the table leaves the bytes of the quicksort steps.
template <typename T>
::testing::AssertionResult sorts_as_the_quicksort_steps(int32_t code, std::vector<T> const& input)
{
    std::vector<T> expected = input;
    array_reorder::SortRun(expected.data(), int32_t(expected.size()), array_reorder::BuiltInAfter {});
    ArrayObject* a = array_of(code, input);
    sort(a);
    bool const same = std::memcmp(a->buffer, expected.data(), expected.size() * sizeof(T)) == 0;
    RuntimeUnlockArray(a);
    if (same)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "type " << code << ", " << input.size() << " keys";
}

// 2,000 keys below 256 and one that differs from them in a higher byte (300
// in the second byte, -1 in every byte of a signed type), placed first, in
// the middle and last: the byte that all keys but one share still needs its
// pass.
template <typename T>
void expect_one_odd_key_sorted(int32_t code)
{
    std::vector<T> odd_keys = { T(300) };
    if (std::is_signed_v<T>)
        odd_keys.push_back(T(-1));
    for (T odd : odd_keys) {
        for (size_t at : { size_t(0), size_t(1000), size_t(2000) }) {
            std::vector<T> keys;
            for (int32_t i = 0; i < 2000; ++i)
                keys.push_back(T((i * 37 + 11) % 256));
            keys.insert(keys.begin() + std::ptrdiff_t(at), odd);
            EXPECT_TRUE(sorts_as_the_quicksort_steps(code, keys)) << "odd key " << int64_t(odd) << " at " << at;
        }
    }
}

class RadixScratchFails {
public:
    RadixScratchFails() { integer_sort::FailRadixScratchForTesting(true); }
    ~RadixScratchFails() { integer_sort::FailRadixScratchForTesting(false); }
};

template <typename T>
void expect_sorted_without_scratch(int32_t code)
{
    std::mt19937_64 generator(5);
    std::vector<T> keys(5000);
    for (T& key : keys)
        key = T(generator());
    RadixScratchFails fails;
    EXPECT_TRUE(sorts_as_the_quicksort_steps(code, keys));
}

} // namespace

TEST(IntegerSort, AByteSharedByAllKeysButOneStillGetsItsPass)
{
    expect_one_odd_key_sorted<int32_t>(kArrayInt32);
    expect_one_odd_key_sorted<uint32_t>(kArrayUInt32);
    expect_one_odd_key_sorted<int16_t>(kArrayInt16);
    expect_one_odd_key_sorted<uint16_t>(kArrayUInt16);
    expect_one_odd_key_sorted<int64_t>(kArrayInt64);
    expect_one_odd_key_sorted<uint64_t>(kArrayUInt64);
}

TEST(IntegerSort, WithoutScratchTheQuicksortStepsSortInPlace)
{
    expect_sorted_without_scratch<int32_t>(kArrayInt32);
    expect_sorted_without_scratch<uint32_t>(kArrayUInt32);
    expect_sorted_without_scratch<int8_t>(kArrayInt8);
    expect_sorted_without_scratch<uint16_t>(kArrayUInt16);
    expect_sorted_without_scratch<int64_t>(kArrayInt64);
    expect_sorted_without_scratch<uint64_t>(kArrayUInt64);
}

namespace {

// Reserves the whole free address space of this process in blocks of no
// access, then gives back `holes` blocks of `holeSize` bytes that lie apart
// from each other: afterwards no free run is longer than one hole. Only
// for a child process that ends soon after.
void fill_address_space(size_t holeSize, int holes)
{
    static void* chunks[8192];   // no allocation once the space is full
    int count = 0;
    auto reserve = [](size_t size) {
        return mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    };
    for (void* p; count < 8192 && (p = reserve(holeSize)) != MAP_FAILED;)
        chunks[count++] = p;
    for (size_t size = holeSize / 2; size >= 4096; size /= 2) {
        while (reserve(size) != MAP_FAILED) {
        }
    }
    // Every fourth chunk from the tenth: between two holes at least three
    // chunks stay reserved, wherever the system placed them.
    for (int k = 0; k < holes && 10 + 4 * k < count; ++k)
        munmap(chunks[10 + 4 * k], holeSize);
}

bool sanitizer_may_return_null()
{
#if defined(__SANITIZE_ADDRESS__)
    char const* options = std::getenv("ASAN_OPTIONS");
    return options && std::strstr(options, "allocator_may_return_null=1");
#else
    return true;
#endif
}

} // namespace

// Four megabytes of Int32 and no free run of more than two: the radix
// scratch cannot be had, and Sort still sorts, in place, to the bytes of the
// quicksort steps. The run is a child process, since the full address space
// stays full until it ends; it reports by its exit code.
TEST(IntegerSort, AnArrayInANearlyFullAddressSpaceSortsInPlace)
{
    if (!sanitizer_may_return_null())
        GTEST_SKIP() << "the sanitizer's allocator ends the process on a failed allocation unless "
                        "ASAN_OPTIONS has allocator_may_return_null=1";
    int32_t const n = 1 << 20;
    std::mt19937 generator(3);
    std::vector<int32_t> keys(static_cast<size_t>(n));
    for (int32_t& key : keys)
        key = int32_t(generator());
    std::vector<int32_t> expected = keys;
    array_reorder::SortRun(expected.data(), n, array_reorder::BuiltInAfter {});
    ArrayObject* a = array_of(kArrayInt32, keys);

    pid_t const child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        fill_address_space(size_t(2) << 20, 3);
        if (void* probe = std::malloc(size_t(n) * 4)) {
            std::free(probe);
            _exit(3);   // the space is not full enough to show anything
        }
        sort(a);
        _exit(std::memcmp(a->buffer, expected.data(), size_t(n) * 4) == 0 ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_NE(WEXITSTATUS(status), 3) << "a block of the array's size could still be had";
    EXPECT_NE(WEXITSTATUS(status), 4) << "the array was not sorted to the quicksort steps' bytes";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "exit code 1 is the out-of-memory end";
    RuntimeUnlockArray(a);
}
