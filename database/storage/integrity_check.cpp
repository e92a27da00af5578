// database/storage/integrity_check.cpp
#include "database/storage/integrity_check.h"

#include "database/storage/blob_store.h"
#include "database/storage/page_check.h"
#include "database/storage/page_header.h"

#include <set>

namespace {

// What one walk of the whole file found: how often each page was reached,
// by any tree.
struct FileCheck {
    EngineFile* file { nullptr };
    // One count for each page, indexed by page number and shared by the walks of all trees, so
    // that a page linked from two tables shows as well as one linked twice in the same tree.
    std::vector<uint32_t> reached;
};

// The state of one tree's walk, passed down through the recursion. Each tree gets a fresh one;
// what must outlast it goes through `whole`.
struct TreeCheck {
    FileCheck* whole { nullptr };
    EngineFile* file { nullptr };
    uint32_t leafKind { 0 };
    std::vector<uint8_t> keyColumns;
    // Stays -1 until the walk meets its first leaf, whose depth the others must then match.
    int32_t leafDepth { -1 };
    // The last entry's key, kept across leaves: the walk goes from left to right, so the order is
    // also checked from one leaf to the next.
    bool havePrevious { false };
    EngineKey previous;
    // Kept apart from `previous`, since a deleted entry may share its key with a live one. With
    // live 5, deleted 5, live 5, the two live entries are still compared.
    bool havePreviousLive { false };
    EngineKey previousLive;
    std::set<uint8_t> const* columnIds { nullptr };
    std::string fault;   // the tree's first
    // Live leaf entries, for the caller (catalog entries, BLOB records).
    std::vector<std::vector<uint8_t>> entries;
    bool keepEntries { false };

    // Later faults are dropped, so the checks may go on and call this freely.
    void note(std::string text)
    {
        if (fault.empty())
            fault = std::move(text);
    }
};

std::string page_text(uint32_t page)
{
    return "page " + std::to_string(page);
}

// The fields of a record: each column at most once, and one of the table's
// when its columns are known.
std::string check_fields(uint8_t const* record, std::set<uint8_t> const* columnIds)
{
    uint32_t length = EntryLength(record);
    bool seen[256] = {};
    // A field starts with its column's byte and its type's byte, hence the two bytes needed to
    // read one.
    for (uint32_t offset = kRecordHeaderSize; offset + 2 <= length;) {
        uint8_t column = record[offset];
        if (seen[column])
            return "column " + std::to_string(column) + " twice in a record";
        seen[column] = true;
        if (columnIds && !columnIds->count(column))
            return "column " + std::to_string(column) + " outside the table";
        // Zero ends the check, which also keeps the loop from standing still at one offset.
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
    // The number comes from the file, so it is compared with the page count before the page is
    // fetched.
    if (root >= check.file->PageCount()) {
        check.note(page_text(root) + " outside the file");
        return false;
    }
    uint8_t* page = check.file->FetchPage(root);
    bool madeAsRoot = page && PageOrigin(page) == root;
    check.file->ReleasePage(page);
    if (!madeAsRoot)
        check.note("root " + page_text(root) + " was not made as a root");
    return madeAsRoot;
}

// Checks a page and, below an interior page, every child. The walk goes on
// past what it finds, so that every page reached is counted; it stops only
// where it cannot go on: at a page outside the file, unreadable or
// malformed, or reached before (counted again, not walked again).
void check_page(TreeCheck& check, uint32_t number, uint32_t depth, EngineKey const* lower, EngineKey const* upper)
{
    // The root is at depth 0. This bounds the recursion on a long chain of interior pages; a page
    // refused here is not counted as reached.
    if (depth > 64) {
        check.note("tree too deep at " + page_text(number));
        return;
    }
    if (number >= check.file->PageCount()) {
        check.note(page_text(number) + " outside the file");
        return;
    }
    // Tests the count before the increment: 0 goes on, anything else returns. A link back to a
    // page above therefore ends here instead of looping. The vector has one slot per page, so the
    // range check must come first.
    if (check.whole->reached[number]++)
        return;
    uint8_t* page = check.file->FetchPage(number);
    if (!page || !EnginePageValid(page, check.file->PageCount())) {
        check.file->ReleasePage(page);
        check.note(page_text(number) + " unreadable or malformed");
        return;
    }
    // The walk reads a copy, so that the page can be released before the recursion and no page
    // stays held while its children are checked.
    std::vector<uint8_t> copy(page, page + kPageSize);
    check.file->ReleasePage(page);
    uint32_t kind = PageKind(copy.data());
    uint32_t used = PageUsed(copy.data());
    uint8_t const* area = copy.data() + kPageHeaderSize;
    EngineKey key;
    if (kind == kInteriorPageKind) {
        if (!used)
            check.note("empty interior " + page_text(number));
        // The children are gathered before any is walked, because a child's upper bound is the
        // next one's separator. The vector no longer grows during the descent, so pointers to its
        // keys stay valid.
        std::vector<std::pair<uint32_t, EngineKey>> children;
        for (uint32_t offset = 0; offset < used; offset += EntryLength(area + offset)) {
            MakeEntryKey(nullptr, 0, kind, area + offset, key);
            if (!children.empty() && CompareKeys(children.back().second, key) > 0)
                check.note("separators out of order in " + page_text(number));
            children.emplace_back(SeparatorChild(area + offset), key);
        }
        // With separators 10, 20 and 30, the first child is walked with the page's lower bound and
        // 20, the second with 20 and 30, the third with 30 and the page's upper bound.
        for (size_t i = 0; i < children.size(); ++i) {
            // Entries below every separator go to the first child, which the
            // page's own lower bound limits.
            EngineKey const* low = i == 0 ? lower : &children[i].second;
            EngineKey const* high = i + 1 < children.size() ? &children[i + 1].second : upper;
            check_page(check, children[i].first, depth + 1, low, high);
        }
        return;
    }
    // Returns before the entries are read, so that a foreign leaf changes neither the leaf depth
    // nor the previous keys.
    if (kind != check.leafKind) {
        check.note(page_text(number) + " is a leaf of another kind of tree");
        return;
    }
    if (check.leafDepth < 0)
        check.leafDepth = int32_t(depth);
    if (check.leafDepth != int32_t(depth))
        check.note("leaves at different depths (" + page_text(number) + ")");
    for (uint32_t offset = 0; offset < used; offset += EntryLength(area + offset)) {
        uint8_t const* entry = area + offset;
        MakeEntryKey(check.keyColumns.data(), uint32_t(check.keyColumns.size()), kind, entry, key);
        // Both bounds are inclusive: a key equal to a separator is accepted on either side of it.
        if ((lower && CompareKeys(key, *lower) < 0) || (upper && CompareKeys(key, *upper) > 0))
            check.note("entry outside its separators' bounds in " + page_text(number));
        // Equal neighbours pass here; whether they are a fault depends on both being live, which
        // is tested below.
        if (check.havePrevious && CompareKeys(check.previous, key) > 0)
            check.note("keys out of order in " + page_text(number));
        check.previous = key;
        check.havePrevious = true;
        if (EntryIsLive(entry)) {
            // Keys are primary keys, record ids or table names: unique.
            if (check.havePreviousLive && CompareKeys(check.previousLive, key) == 0)
                check.note("equal keys in " + page_text(number));
            check.previousLive = key;
            check.havePreviousLive = true;
        }
        // Deleted records have their fields checked too. Catalog entries are laid out differently
        // and are left out.
        if (kind == kTableLeafKind) {
            std::string fault = check_fields(entry, check.columnIds);
            if (!fault.empty())
                check.note(fault + " in " + page_text(number));
        }
        if (check.keepEntries && EntryIsLive(entry))
            check.entries.emplace_back(entry, entry + EntryLength(entry));
    }
}

// "page 4", "pages 4 to 9", ... for the pages that pass the test, in order.
template <typename Test>
std::vector<std::string> page_runs(std::vector<uint32_t> const& reached, Test test, char const* what)
{
    // For counts 1, 0, 0, 2, 0 and a test for zero, this gives "pages 1 to 2" and "page 4", each
    // followed by `what`.
    std::vector<std::string> runs;
    for (uint32_t first = 0; first < reached.size();) {
        if (!test(reached[first])) {
            ++first;
            continue;
        }
        uint32_t last = first;
        while (last + 1 < reached.size() && test(reached[last + 1]))
            ++last;
        runs.push_back((first == last ? page_text(first) : "pages " + std::to_string(first) + " to " + std::to_string(last))
                       + what);
        first = last + 1;
    }
    return runs;
}

std::string check_blobs(std::vector<std::vector<uint8_t>> const& records)
{
    // The ids are collected in a pass of their own, since an index may refer to a record that
    // comes after it.
    std::set<uint32_t> ids;
    for (auto const& record : records)
        ids.insert(EntryRecordId(record.data()));
    for (auto const& record : records) {
        if (record.size() < 20 || record[10] != 1 || record[11] != kFieldBlobData)
            return "malformed BLOB record";
        // Only a record with 1 in this word is read as an index; the length test above makes the
        // word readable.
        if (GetBigEndian32(record.data() + 16) != 1)
            continue;
        // Each reference takes 8 bytes and starts with the record id. An index of 36 bytes has
        // two, at 20 and 28.
        for (size_t i = 20; i + 8 <= record.size(); i += 8)
            if (!ids.count(GetBigEndian32(record.data() + i)))
                return "BLOB index " + std::to_string(EntryRecordId(record.data()))
                       + " refers to a missing record";
    }
    return {};
}

}   // namespace

std::string CheckEngineFile(EngineFile* file, KeyColumnsByTable const& keyColumns,
                            ColumnIdsByTable const& columnIds)
{
    FileCheck whole;
    whole.file = file;
    whole.reached.assign(file->PageCount(), 0);
    std::vector<std::string> faults;
    TreeCheck catalog;
    catalog.whole = &whole;
    catalog.file = file;
    catalog.leafKind = kCatalogLeafKind;
    catalog.keepEntries = true;
    // Without its catalog nothing of the file is reached: that alone is said.
    if (!check_root(catalog, file->CatalogRoot()))
        return "catalog: " + catalog.fault;
    check_page(catalog, file->CatalogRoot(), 0, nullptr, nullptr);
    if (!catalog.fault.empty())
        faults.push_back("catalog: " + catalog.fault);
    // Runs even when the catalog has a fault: the tables whose entries were reached are still
    // checked, and their pages counted.
    for (auto const& entry : catalog.entries) {
        std::string name(entry.begin() + kCatalogNameAt, entry.end());
        uint32_t root = CatalogRoot(entry.data());
        auto columns = keyColumns.find(name);
        TreeCheck table;
        table.whole = &whole;
        table.file = file;
        table.leafKind = kTableLeafKind;
        // A table the caller does not list is walked all the same, without key columns.
        if (columns != keyColumns.end())
            table.keyColumns = columns->second;
        auto ids = columnIds.find(name);
        if (ids != columnIds.end())
            table.columnIds = &ids->second;
        // Other tables' rows are not kept, which spares holding them in memory.
        table.keepEntries = name == "sys$blob";
        if (check_root(table, root))
            check_page(table, root, 0, nullptr, nullptr);
        if (!table.fault.empty()) {
            // BLOB references are checked only after a walk without faults: records missed by a
            // broken walk would look like missing ones.
            faults.push_back(name + ": " + table.fault);
        } else if (table.keepEntries) {
            std::string fault = check_blobs(table.entries);
            if (!fault.empty())
                faults.push_back(fault);
        }
    }
    // The counts are complete only now, after the last tree. Pages below a point where a walk
    // stopped may also be listed as reached by no tree.
    for (std::string& run : page_runs(whole.reached, [](uint32_t count) { return count > 1; }, " reached twice"))
        faults.push_back(std::move(run));
    for (std::string& run : page_runs(whole.reached, [](uint32_t count) { return count == 0; }, " reached by no tree"))
        faults.push_back(std::move(run));
    // Stays empty when nothing was found, which is how the caller sees a file without faults.
    std::string text;
    for (std::string const& fault : faults)
        text += (text.empty() ? "" : "; ") + fault;
    return text;
}
