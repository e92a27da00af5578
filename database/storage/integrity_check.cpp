// database/storage/integrity_check.cpp
#include "database/storage/integrity_check.h"

#include "database/storage/blob_store.h"

#include <set>

namespace {

struct TreeCheck {
    EngineFile* file { nullptr };
    uint32_t leafKind { 0 };
    std::vector<uint8_t> keyColumns;
    std::set<uint32_t>* seen { nullptr };
    int32_t leafDepth { -1 };
    bool havePrevious { false };
    EngineKey previous;
    bool havePreviousLive { false };
    EngineKey previousLive;
    std::set<uint8_t> const* columnIds { nullptr };
    std::string fault;
    // Live leaf entries, for the caller (catalog entries, BLOB records).
    std::vector<std::vector<uint8_t>> entries;
    bool keepEntries { false };
};

std::string page_text(uint32_t page)
{
    return "page " + std::to_string(page);
}

// The fields of a record: each column at most once, and one of the table's
// when its columns are known.
std::string check_fields(uint8_t const* record, std::set<uint8_t> const* columnIds)
{
    uint32_t length = GetBigEndian16(record);
    bool seen[256] = {};
    for (uint32_t offset = kRecordHeaderSize; offset + 2 <= length;) {
        uint8_t column = record[offset];
        if (seen[column])
            return "column " + std::to_string(column) + " twice in a record";
        seen[column] = true;
        if (columnIds && !columnIds->count(column))
            return "column " + std::to_string(column) + " outside the table";
        uint32_t size = FieldSize(record[offset + 1], record + offset + 2, length - offset);
        if (!size)
            return "malformed field";
        offset += size;
    }
    return {};
}

// A tree's root was made as one: its origin word holds its own number.
bool check_root(TreeCheck& check, uint32_t root)
{
    if (root >= check.file->PageCount()) {
        check.fault = page_text(root) + " outside the file";
        return false;
    }
    uint8_t* page = check.file->FetchPage(root);
    bool madeAsRoot = page && GetBigEndian32(page + 4) == root;
    check.file->ReleasePage(page);
    if (!madeAsRoot)
        check.fault = "root " + page_text(root) + " was not made as a root";
    return madeAsRoot;
}

bool check_page(TreeCheck& check, uint32_t number, uint32_t depth, EngineKey const* lower,
                EngineKey const* upper)
{
    if (depth > 64) {
        check.fault = "tree too deep at " + page_text(number);
        return false;
    }
    if (number >= check.file->PageCount() || !check.seen->insert(number).second) {
        check.fault = page_text(number) + " outside the file or reached twice";
        return false;
    }
    uint8_t* page = check.file->FetchPage(number);
    if (!page || !EnginePageValid(page, check.file->PageCount())) {
        check.file->ReleasePage(page);
        check.fault = page_text(number) + " unreadable or malformed";
        return false;
    }
    std::vector<uint8_t> copy(page, page + kPageSize);
    check.file->ReleasePage(page);
    uint32_t kind = GetBigEndian32(copy.data());
    uint32_t used = GetBigEndian16(copy.data() + 16);
    uint8_t const* area = copy.data() + kPageHeaderSize;
    EngineKey key;
    if (kind == kInteriorPageKind) {
        if (!used) {
            check.fault = "empty interior " + page_text(number);
            return false;
        }
        std::vector<std::pair<uint32_t, EngineKey>> children;
        for (uint32_t offset = 0; offset < used; offset += GetBigEndian16(area + offset)) {
            MakeEntryKey(nullptr, 0, kind, area + offset, key);
            if (!children.empty() && CompareKeys(children.back().second, key) > 0) {
                check.fault = "separators out of order in " + page_text(number);
                return false;
            }
            children.emplace_back(GetBigEndian32(area + offset + 8), key);
        }
        for (size_t i = 0; i < children.size(); ++i) {
            // Entries below every separator go to the first child, which the
            // page's own lower bound limits.
            EngineKey const* low = i == 0 ? lower : &children[i].second;
            EngineKey const* high = i + 1 < children.size() ? &children[i + 1].second : upper;
            if (!check_page(check, children[i].first, depth + 1, low, high))
                return false;
        }
        return true;
    }
    if (kind != check.leafKind) {
        check.fault = page_text(number) + " is a leaf of another kind of tree";
        return false;
    }
    if (check.leafDepth < 0)
        check.leafDepth = int32_t(depth);
    if (check.leafDepth != int32_t(depth)) {
        check.fault = "leaves at different depths (" + page_text(number) + ")";
        return false;
    }
    for (uint32_t offset = 0; offset < used; offset += GetBigEndian16(area + offset)) {
        uint8_t const* entry = area + offset;
        MakeEntryKey(check.keyColumns.data(), uint32_t(check.keyColumns.size()), kind, entry, key);
        if ((lower && CompareKeys(key, *lower) < 0) || (upper && CompareKeys(key, *upper) > 0)) {
            check.fault = "entry outside its separators' bounds in " + page_text(number);
            return false;
        }
        if (check.havePrevious && CompareKeys(check.previous, key) > 0) {
            check.fault = "keys out of order in " + page_text(number);
            return false;
        }
        check.previous = key;
        check.havePrevious = true;
        if (entry[2] == kEntryLive) {
            // Keys are primary keys, record ids or table names: unique.
            if (check.havePreviousLive && CompareKeys(check.previousLive, key) == 0) {
                check.fault = "equal keys in " + page_text(number);
                return false;
            }
            check.previousLive = key;
            check.havePreviousLive = true;
        }
        if (kind == kTableLeafKind) {
            std::string fault = check_fields(entry, check.columnIds);
            if (!fault.empty()) {
                check.fault = fault + " in " + page_text(number);
                return false;
            }
        }
        if (check.keepEntries && entry[2] == kEntryLive)
            check.entries.emplace_back(entry, entry + GetBigEndian16(entry));
    }
    return true;
}

std::string check_blobs(std::vector<std::vector<uint8_t>> const& records)
{
    std::set<uint32_t> ids;
    for (auto const& record : records)
        ids.insert(GetBigEndian32(record.data() + 6));
    for (auto const& record : records) {
        if (record.size() < 20 || record[10] != 1 || record[11] != kFieldBlobData)
            return "malformed BLOB record";
        if (GetBigEndian32(record.data() + 16) != 1)
            continue;
        for (size_t i = 20; i + 8 <= record.size(); i += 8)
            if (!ids.count(GetBigEndian32(record.data() + i)))
                return "BLOB index " + std::to_string(GetBigEndian32(record.data() + 6))
                       + " refers to a missing record";
    }
    return {};
}

}   // namespace

std::string CheckEngineFile(EngineFile* file, KeyColumnsByTable const& keyColumns,
                            ColumnIdsByTable const& columnIds)
{
    std::set<uint32_t> seen;
    TreeCheck catalog;
    catalog.file = file;
    catalog.leafKind = kCatalogLeafKind;
    catalog.seen = &seen;
    catalog.keepEntries = true;
    if (!check_root(catalog, file->CatalogRoot()) || !check_page(catalog, file->CatalogRoot(), 0, nullptr, nullptr))
        return "catalog: " + catalog.fault;
    for (auto const& entry : catalog.entries) {
        std::string name(entry.begin() + 18, entry.end());
        uint32_t root = GetBigEndian32(entry.data() + 10);
        auto columns = keyColumns.find(name);
        TreeCheck table;
        table.file = file;
        table.leafKind = kTableLeafKind;
        table.seen = &seen;
        if (columns != keyColumns.end())
            table.keyColumns = columns->second;
        auto ids = columnIds.find(name);
        if (ids != columnIds.end())
            table.columnIds = &ids->second;
        table.keepEntries = name == "sys$blob";
        if (!check_root(table, root) || !check_page(table, root, 0, nullptr, nullptr))
            return name + ": " + table.fault;
        if (table.keepEntries) {
            std::string fault = check_blobs(table.entries);
            if (!fault.empty())
                return fault;
        }
    }
    return {};
}
