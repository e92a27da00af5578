// database/classes/record_set_updates.cpp
//
// Edit and Update of a RecordSet. Between Edit and Update the field setters
// record pending edits (newest first); Update hands them to the cursor's
// updateRow, or asks the cursor where each column lives and writes them
// through the owning Database: its engine's updateFields, else one UPDATE
// statement per table and row condition, run through SQLExecute. Values go
// into the statement as quoted literals with their quotes doubled, so no
// value can change what the statement does.
#include "database/classes/database_classes.h"
#include "database/classes/record_set_updates.h"

#include "runtime/memory/memory.h"
#include "runtime/objects/objects.h"
#include "runtime/utility.h"
#include "text/encodings/text_encoding.h"

#include <cstring>
#include <string>
#include <string_view>

namespace {

char* copy_bytes(char const* bytes, int32_t length)
{
    char* copy = static_cast<char*>(RuntimeAllocateBlock(uint32_t(length) + 1));
    if (length > 0)
        std::memcpy(copy, bytes, uint32_t(length));
    copy[length] = 0;
    return copy;
}

void free_updates(ColumnUpdate* list)
{
    while (ColumnUpdate* node = list) {
        list = node->next;
        RuntimeFreeBlock(node->identifier);
        RuntimeFreeBlock(node->condition);
        RuntimeDelete(node);
    }
}

// The list for updateFields or the UPDATE text: one node per pending edit
// whose column the cursor can update, oldest edit first.
ColumnUpdate* column_updates(DatabaseCursorObject* set)
{
    DBCursorDefinition const* table = set->cursorTable;
    if (!table->getColumnUpdateInfo)
        return nullptr;
    ColumnUpdate* list = nullptr;
    for (PendingEdit* edit = set->pendingEdits; edit; edit = edit->next) {
        char const* identifier = nullptr;
        char const* condition = nullptr;
        int32_t identifierLength = 0;
        int32_t conditionLength = 0;
        if (!table->getColumnUpdateInfo(set->engineCursor, edit->column, &identifier, &identifierLength,
                                        &condition, &conditionLength))
            continue;
        if (!identifier || !condition || identifierLength < 0 || conditionLength < 0)
            continue;   // an answer that names nothing updates nothing
        list = RuntimeNew<ColumnUpdate>(ColumnUpdate {
            list, copy_bytes(identifier, identifierLength), identifierLength,
            copy_bytes(condition, conditionLength), conditionLength, edit->value });
    }
    return list;
}

TALVstring ascii(char const* text) { return TALVstring::FromCString(text, kEncodingASCII); }

} // namespace

std::vector<TALVstring> BuildUpdateStatements(ColumnUpdate const* updates)
{
    struct Group {
        TALVstring table;
        TALVstring sets;
        std::string_view condition;
    };
    std::vector<Group> groups;   // the group made last comes first
    for (ColumnUpdate const* node = updates; node; node = node->next) {
        std::string_view const identifier(node->identifier, uint32_t(node->identifierLength));
        size_t const bang = identifier.find('!');
        if (bang == std::string_view::npos)
            continue;   // no column named
        TALVstring const table = TALVstring::FromBytes(identifier.data(), uint32_t(bang), kEncodingUnknown);
        TALVstring set = ascii("[");
        set.Append(TALVstring::FromBytes(identifier.data() + bang + 1, uint32_t(identifier.size() - bang - 1),
                                         kEncodingUnknown));
        if (node->value) {
            set.Append(ascii("] = "));
            set.Append(QuotedSQLLiteral(node->value));
        } else {
            set.Append(ascii("] = NULL"));
        }
        std::string_view const condition(node->condition, uint32_t(node->conditionLength));
        Group* group = nullptr;
        for (Group& g : groups) {
            if (TALVstring::CompareText(g.table, table) == 0 && g.condition == condition) {
                group = &g;
                break;
            }
        }
        if (group) {
            group->sets.Append(ascii(", "));
            group->sets.Append(set);
        } else {
            groups.insert(groups.begin(), Group { table, set, condition });
        }
    }
    std::vector<TALVstring> statements;
    for (Group const& g : groups) {
        TALVstring text = ascii("UPDATE [");
        text.Append(g.table);
        text.Append(ascii("] SET "));
        text.Append(g.sets);
        text.Append(ascii(" WHERE "));
        text.Append(TALVstring::FromBytes(g.condition.data(), uint32_t(g.condition.size()), kEncodingUnknown));
        statements.push_back(text);
    }
    return statements;
}

extern "C" {

void cursorEdit(RuntimeObject* object)
{
    if (!object)
        return;
    DatabaseCursorObject* set = AsCursor(object);
    if (!set->engineCursor || !set->cursorTable)
        return;
    set->editing = 1;
    if (set->cursorTable->editRow)
        set->cursorTable->editRow(set->engineCursor);
}

void cursorUpdate(RuntimeObject* object)
{
    if (!object)
        return;
    DatabaseCursorObject* set = AsCursor(object);
    if (!set->editing)
        return;
    if (set->pendingEdits && set->engineCursor && set->cursorTable) {
        if (set->cursorTable->updateRow) {
            set->cursorTable->updateRow(set->engineCursor, set->pendingEdits);
        } else if (RuntimeObject* owner = set->database) {
            RuntimeLockObject(owner);
            ColumnUpdate* updates = column_updates(set);
            DatabaseObject* db = AsDatabase(owner);
            if (updates && db->engineTable && db->engineTable->updateFields) {
                db->engineTable->updateFields(db->engineDatabase, updates);
            } else if (updates && db->engineDatabase) {
                for (TALVstring const& statement : BuildUpdateStatements(updates))
                    databaseSQLExecute(owner, statement.record());
            }
            free_updates(updates);
            RuntimeUnlockObject(owner);
        }
    }
    set->editing = 0;
}

} // extern "C"
