// runtime/strings/shared_byte_records.cpp
//
// The table of shared one-byte records (see shared_byte_records.h), made
// by the compiler: each record's data word is its own address plus 20, an
// address constant, so nothing runs before the first Chr and no thread can
// meet a table being filled.
#include "runtime/strings/shared_byte_records.h"

namespace {

constexpr SharedByteRecordTable table_of_records()
{
    SharedByteRecordTable table {};
    for (uint32_t index = 0; index < kSharedByteRecordCount; ++index) {
        bool const ascii = index < 128;
        SharedByteRecord& record = table.records[index];
        record.header.refCount = kSharedByteRecordPin;
        record.header.data = g_shared_byte_records.records[index].area;
        record.header.bufferSize = 3;
        record.header.length = 1;
        record.header.encoding = ascii ? kEncodingASCII : kEncodingUnknown;
        record.area[0] = 1;
        record.area[1] = uint8_t(ascii ? index : index - 128);
    }
    return table;
}

} // namespace

constinit SharedByteRecordTable g_shared_byte_records = table_of_records();
