// database/sql/sql_select.cpp
//
// SQLSelect: parses the statement, checks every table and column against
// the engine's field schemas, and builds the chain of cursors (the join,
// then the ORDER BY cursor and the projection cursor when asked for).
#include "database/classes/database_classes.h"
#include "database/results/result_cursors.h"
#include "database/sql/sql_select.h"
#include "runtime/objects/objects.h"

#include <vector>

namespace {


// Names match when CompareText returns 0. Aliases, qualifiers and column names of the select list
// are all compared through here.
bool same_name(TALVstring const& a, TALVstring const& b) { return TALVstring::CompareText(a, b) == 0; }
// The length test comes first, so an empty token never has its first byte read.
bool is_star(TALVstring const& name) { return name.Length() == 1 && name.Bytes()[0] == '*'; }

// An alias follows its table with no word between, so parse_table_items has to ask this before it
// takes a token as an alias. In `FROM orders WHERE`, the word `WHERE` would otherwise become the
// alias of `orders`.
bool ends_table_list(TALVstring const& token)
{
    return IsEndToken(token) || IsKeyword(token, "where") || IsKeyword(token, "order") ||
           IsKeyword(token, "group");
}

// What the parser gathers; frees what it still owns.
struct ParsedSelect {
    // The two lists and the WHERE tree are owned here until run_select moves them out with
    // std::exchange. The nulls it leaves behind keep the destructor from freeing what the join
    // cursor then owns.
    SelectColumn* columns { nullptr };
    // Points at the link that receives the next node, at first `columns` itself, so the struct
    // must not be copied. It holds only while parsing: ResolveSelectColumns may delete the star
    // node whose link it points at.
    SelectColumn** columnTail { &columns };
    SelectTable* tables { nullptr };
    SelectTable** tableTail { &tables };
    int32_t tableCount { 0 };
    ConditionNode* where { nullptr };
    // The ORDER BY or GROUP BY keys in statement order. A column of -1 marks a key given by name,
    // and run_select replaces it with the position of that key's hidden column.
    std::vector<SortKey> keys;
    // Hidden columns form the tail of the select list, one for each key given by name and in the
    // same order as those keys. run_select relies on both facts when it numbers them.
    int32_t hiddenCount { 0 };
    bool aggregating { false };
    bool grouping { false };

    ~ParsedSelect()
    {
        FreeSelectColumns(columns);
        FreeSelectTables(tables);
        FreeConditionTree(where);
    }
    SelectColumn* AppendColumn(TALVstring const& name, TALVstring const& qualifier, int32_t kind)
    {
        SelectColumn* column = new SelectColumn;
        column->name = name;
        column->qualifier = qualifier;
        column->kind = kind;
        *columnTail = column;
        columnTail = &column->next;
        return column;
    }
    void AppendTable(TALVstring const& name)
    {
        SelectTable* table = new SelectTable;
        table->name = name;
        table->alias = name;
        *tableTail = table;
        tableTail = &table->next;
        ++tableCount;
    }
    // Walks from the head, because tableTail points at a link and not at the node that holds it.
    // The result is null only while no table has been appended.
    SelectTable* LastTable() const
    {
        SelectTable* table = tables;
        while (table && table->next)
            table = table->next;
        return table;
    }
};

// Reads items up to and including FROM. The token after an item's first name decides its form: `.`
// makes that name a qualifier, `(` makes it a function, and anything else goes back for the
// separator check. Names are not looked up here, since the tables are not known until the FROM
// list has been read.
bool parse_column_items(RuntimeObject* database, SqlText& text, ParsedSelect& parsed)
{
    for (;;) {
        int32_t kind = kSelectPlain;
        TALVstring qualifier;
        TALVstring name = SQLTokenizer(text);
        if (!is_star(name) && !IsValidSQLIdentifier(name)) {
            SqlReportError(database, 201, "Invalid column/table name");
            return false;
        }
        TALVstring next = SQLTokenizer(text);
        if (IsKeyword(next, ".")) {
            qualifier = name;
            name = SQLTokenizer(text);
            if (!is_star(name) && !IsValidSQLIdentifier(name)) {
                SqlReportError(database, 201, "Invalid column name");
                return false;
            }
        } else if (IsKeyword(next, "(")) {
            if (IsKeyword(name, "count")) {
                if (!is_star(SQLTokenizer(text))) {
                    SqlReportError(database, 201, "Only COUNT(*) supported");
                    return false;
                }
                // COUNT(*) keeps a star as its name for now. match_select_columns later replaces
                // it with the first schema column it meets, so the item survives the removal of
                // the stars.
                name = TALVstring::FromCString("*");
                kind = kSelectCount;
            } else {
                struct Function {
                    char const* name;
                    int32_t kind;
                };
                static constexpr Function kFunctions[] = {
                    { "min", kSelectMin }, { "max", kSelectMax },
                    { "sum", kSelectSum }, { "avg", kSelectAvg },
                };
                for (Function const& function : kFunctions)
                    if (IsKeyword(name, function.name))
                        kind = function.kind;
                // A kind that is still plain means no table entry matched the word before the
                // parenthesis.
                if (kind == kSelectPlain) {
                    SqlReportError(database, 201, "Unsupported SELECT function");
                    return false;
                }
                // Until here `name` holds the function word. For `sum(o.price)` the call leaves
                // `o` in the qualifier and `price` in the name.
                if (!ParseColumnReference(database, text, qualifier, name))
                    return false;
            }
            if (!IsKeyword(SQLTokenizer(text), ")")) {
                SqlReportError(database, 200, "Expected ')'");
                return false;
            }
            parsed.aggregating = true;
        } else {
            // The token belongs to what follows the item, normally `,` or FROM, and the separator
            // check below has to read it again.
            PutBackToken(text, next);
        }
        parsed.AppendColumn(name, qualifier, kind);
        TALVstring separator = SQLTokenizer(text);
        if (IsKeyword(separator, "from"))
            return true;
        if (!IsKeyword(separator, ",")) {
            SqlReportError(database, 200, "Expecting ','");
            return false;
        }
    }
}

// Leaves in `current` the token that ended the list, so parse_select can tell WHERE, ORDER and
// GROUP apart. For `orders o, items WHERE` the first pass appends `orders` and sets alias `o`, and
// the second appends `items`, keeps its name as alias and stops on `WHERE`.
bool parse_table_items(RuntimeObject* database, SqlText& text, ParsedSelect& parsed,
                       TALVstring& current)
{
    for (;;) {
        // Checked before the append, so a list of exactly kMaxSelectTables tables passes and one
        // more is refused.
        if (parsed.tableCount == kMaxSelectTables) {
            SqlReportError(database, 201, "Too many tables in FROM");
            return false;
        }
        // The table name is taken as it comes; ResolveSelectColumns reports it when the database
        // gives no field schema for it.
        parsed.AppendTable(SQLTokenizer(text));
        current = SQLTokenizer(text);
        if (ends_table_list(current))
            return true;
        if (IsKeyword(current, ","))
            continue;
        if (!IsValidSQLIdentifier(current)) {
            SqlReportError(database, 201, "Invalid table name");
            return false;
        }
        parsed.LastTable()->alias = current;
        current = SQLTokenizer(text);
        if (ends_table_list(current))
            return true;
        if (!IsKeyword(current, ",")) {
            SqlReportError(database, 200, "Expecting ','");
            return false;
        }
    }
}

// A column given by name after ORDER BY or GROUP BY: `qualifier.name` or
// `name`, appended as a hidden column.
void append_hidden_column(SqlText& text, ParsedSelect& parsed, TALVstring const& first)
{
    TALVstring qualifier;
    TALVstring name = first;
    // One token of lookahead: in `price DESC` the `DESC` goes back for parse_order_by to read,
    // while in `o.price` the dot turns the first name into the qualifier.
    TALVstring next = SQLTokenizer(text);
    if (IsKeyword(next, ".")) {
        qualifier = first;
        name = SQLTokenizer(text);
    } else {
        PutBackToken(text, next);
    }
    // Appending at the end leaves the positions of the visible columns unchanged, so `ORDER BY 2`
    // still means the second selected column.
    parsed.AppendColumn(name, qualifier, kSelectPlain);
    ++parsed.hiddenCount;
}

// A column number of ORDER BY: 1 to a bound far above any select list;
// 0 when the digits are no such number.
int32_t column_number(TALVstring const& digits)
{
    int64_t number = 0;
    for (uint32_t i = 0; i < digits.Length(); ++i) {
        number = number * 10 + (digits.Bytes()[i] - '0');
        // Stopping inside the loop keeps the product small however many digits the token has, so
        // the 64-bit value can't overflow.
        if (number > 1000000)
            return 0;
    }
    return int32_t(number);
}

// Each key is either a column number, stored zero-based, or a name, stored as -1 with a hidden
// column appended. On success `current` holds the first token after the list, which lets
// parse_select notice a GROUP that follows.
bool parse_order_by(RuntimeObject* database, SqlText& text, ParsedSelect& parsed,
                    TALVstring& current)
{
    if (!IsKeyword(SQLTokenizer(text), "by")) {
        SqlReportError(database, 200, "Expecting 'BY'");
        return false;
    }
    do {
        if (int32_t(parsed.keys.size()) == kMaxSortKeys) {
            SqlReportError(database, 201, "Too many ORDER BY columns");
            return false;
        }
        // The -1 stays for a named key. Sorting is ascending unless DESC follows.
        SortKey key { -1, 0 };
        TALVstring token = SQLTokenizer(text);
        if (IsAllDigits(token)) {
            int32_t number = column_number(token);
            if (number < 1) {
                SqlReportError(database, 201, "Invalid column index");
                return false;
            }
            key.column = number - 1;
        } else if (IsValidSQLIdentifier(token)) {
            append_hidden_column(text, parsed, token);
        } else {
            SqlReportError(database, 201,
                           parsed.keys.empty() ? "Invalid ORDER BY column" : "Invalid column index");
            return false;
        }
        current = SQLTokenizer(text);
        if (IsKeyword(current, "asc")) {
            current = SQLTokenizer(text);
        } else if (IsKeyword(current, "desc")) {
            key.descending = 1;
            current = SQLTokenizer(text);
        }
        parsed.keys.push_back(key);
    } while (IsKeyword(current, ","));
    return true;
}

// GROUP BY becomes one ascending sort key on a hidden column, which brings rows of equal value
// together for the projection to fold. Keys already present can only come from ORDER BY, and the
// two are not combined.
bool parse_group_by(RuntimeObject* database, SqlText& text, ParsedSelect& parsed)
{
    if (!parsed.keys.empty()) {
        SqlReportError(database, 201, "ORDER BY can't be used in conjunction with GROUP BY");
        return false;
    }
    if (!IsKeyword(SQLTokenizer(text), "by")) {
        SqlReportError(database, 200, "Expecting 'BY'");
        return false;
    }
    TALVstring column = SQLTokenizer(text);
    if (!IsValidSQLIdentifier(column)) {
        SqlReportError(database, 201, "Invalid GROUP BY column");
        return false;
    }
    append_hidden_column(text, parsed, column);
    parsed.keys.push_back(SortKey { -1, 0 });
    parsed.grouping = true;
    if (IsKeyword(SQLTokenizer(text), ",")) {
        SqlReportError(database, 201, "Only single GROUP BY columns currently supported");
        return false;
    }
    return true;
}

// Reads the clauses in the order the tests stand in, handing the one token already read from
// clause to clause through `current`. It checks syntax only; tables and columns are resolved
// afterwards.
bool parse_select(RuntimeObject* database, SqlText& text, ParsedSelect& parsed)
{
    if (!IsKeyword(SQLTokenizer(text), "select")) {
        SqlReportError(database, 200, "Expected 'SELECT'");
        return false;
    }
    TALVstring current;
    if (!parse_column_items(database, text, parsed) ||
        !parse_table_items(database, text, parsed, current))
        return false;
    if (IsKeyword(current, "where")) {
        if (!ParseCondition(database, text, parsed.where))
            return false;
        current = SQLTokenizer(text);
    }
    if (IsKeyword(current, "order") && !parse_order_by(database, text, parsed, current))
        return false;
    if (IsKeyword(current, "group") && !parse_group_by(database, text, parsed))
        return false;
    return true;
}

// One column, as a field schema row names it (its first field).
bool schema_column_name(RuntimeObject* schema, TALVstring& name)
{
    // Field indexes start at 1. The field comes with a reference, which is given back once the
    // name has been read.
    RuntimeObject* field = cursorGetFieldByIndex(schema, 1);
    if (!field)
        return false;
    name = TALVstring::adopt(databaseCursorFieldGetString(field));
    RuntimeUnlockObject(field);
    return true;
}

// Matches one schema column of one table against the select list.
bool match_select_columns(RuntimeObject* database, SelectColumn*& columns, SelectTable const& table,
                          TALVstring const& column)
{
    for (SelectColumn** link = &columns; *link; link = &(*link)->next) {
        SelectColumn* col = *link;
        if (col->expanded || (col->kind == kSelectCount && col->found))
            continue;   // settled: an expansion, or COUNT(*) named after its first column
        bool const qualified = col->qualifier.Length() != 0;
        // A qualifier is compared with the alias, which equals the table name only when no alias
        // was given. After `FROM orders o`, `o.id` matches and `orders.id` does not.
        if (qualified && !same_name(col->qualifier, table.alias))
            continue;
        if (is_star(col->name)) {
            if (col->kind == kSelectCount) {
                // Taking a real column name turns COUNT(*) into an ordinary bound item. From then
                // on the test at the top of the loop skips it, so a second table with a column of
                // that name doesn't make it ambiguous.
                col->name = column;
                if (!qualified)
                    col->boundTable = table.alias;
                col->found = 1;
                continue;
            }
            // The new column goes in front of the star, which stays to receive the next one. With
            // columns a and b, `*` becomes `a, *`, then `a, b, *`, so schema order is kept;
            // ResolveSelectColumns removes the star at the end.
            SelectColumn* expansion = new SelectColumn;
            expansion->name = column;
            if (qualified)
                expansion->qualifier = col->qualifier;
            else
                expansion->boundTable = table.alias;
            expansion->found = 1;
            expansion->expanded = 1;
            expansion->next = col;
            *link = expansion;
            // Moves onto the link that holds the star, so the loop's own step goes on to the item
            // after it and doesn't expand the star again.
            link = &expansion->next;
            continue;
        }
        if (!same_name(col->name, column))
            continue;
        if (!qualified) {
            // A table bound earlier means the unqualified name was found before. `SELECT id FROM
            // a, b` fails here when both tables have `id`, while `a.id` never reaches this test.
            if (col->boundTable.Length()) {
                SqlReportError(database, 205, "Ambiguous column reference: ", column);
                return false;
            }
            col->boundTable = table.alias;
        }
        col->found = 1;
    }
    return true;
}

}

// `qualifier` is written only when a dot follows the first name, so the caller passes it in empty.
// Without a dot the token read ahead goes back, as the `)` does in `sum(price)`.
bool ParseColumnReference(RuntimeObject* database, SqlText& text, TALVstring& qualifier,
                          TALVstring& name)
{
    name = SQLTokenizer(text);
    if (!IsValidSQLIdentifier(name)) {
        SqlReportError(database, 201, "Invalid column/table name");
        return false;
    }
    TALVstring next = SQLTokenizer(text);
    if (!IsKeyword(next, ".")) {
        PutBackToken(text, next);
        return true;
    }
    qualifier = name;
    name = SQLTokenizer(text);
    if (!IsValidSQLIdentifier(name)) {
        SqlReportError(database, 201, "Invalid column name");
        return false;
    }
    return true;
}

// Walks the schema of each table in FROM order and offers every column name to both the select
// list and the WHERE tree. Only after the last table can a name be called unknown, so those checks
// come at the end. `columns` is a reference because the head of the list may change when a star is
// expanded or removed.
bool ResolveSelectColumns(RuntimeObject* database, SelectTable* tables, SelectColumn*& columns,
                          ConditionNode* where)
{
    for (SelectTable* table = tables; table; table = table->next) {
        // The schema is a cursor with one row per column, held by one reference that is released
        // after the loop on success and failure alike.
        RuntimeObject* schema = databaseFieldSchema(database, table->name.record());
        if (!schema) {
            SqlReportError(database, 202, "Invalid table ", table->name);
            return false;
        }
        bool ok = true;
        while (ok && !AsCursor(schema)->eof) {
            TALVstring column;
            if (!schema_column_name(schema, column)) {
                SqlReportError(database, 203, "Internal validation error");
                ok = false;
                break;
            }
            ok = match_select_columns(database, columns, *table, column) &&
                 BindConditionColumn(database, where, table->alias, column);
            cursorMoveNext(schema);
        }
        RuntimeUnlockObject(schema);
        if (!ok)
            return false;
    }
    // The stars go before the check for unknown columns, because a plain star never gets `found`
    // set and would be reported there. The link is not advanced after a removal, since it already
    // points at the next node.
    for (SelectColumn** link = &columns; *link;) {
        SelectColumn* col = *link;
        if (is_star(col->name)) {
            *link = col->next;
            delete col;
        } else {
            link = &col->next;
        }
    }
    for (SelectColumn* col = columns; col; col = col->next)
        if (!col->found) {
            SqlReportError(database, 206, "Unknown column: ", col->name);
            return false;
        }
    // A condition may name a column of any table, so these checks need the bindings from all the
    // schemas.
    return CheckConditionColumns(database, where) && CheckJoinConditions(database, where, tables);
}

void FreeSelectColumns(SelectColumn* columns)
{
    while (columns) {
        SelectColumn* next = columns->next;
        delete columns;
        columns = next;
    }
}

// Gives back the references each table holds on its cursor and its database before deleting the
// node.
void FreeSelectTables(SelectTable* tables)
{
    while (tables) {
        SelectTable* next = tables->next;
        RuntimeUnlockObject(tables->cursor);
        RuntimeUnlockObject(tables->database);
        delete tables;
        tables = next;
    }
}

namespace {

// Stores the statement's SQL text and database on a cursor of the chain,
// which runs the statement again for MoveFirst.
void store_statement(RuntimeObject* set, RuntimeObject* database, TALVstring const& sql,
                     bool withDatabase)
{
    // Callers pass on a failed cursor unchecked, so null is simply skipped.
    if (!set)
        return;
    DatabaseCursorObject* cursor = AsCursor(set);
    if (withDatabase && cursor->database != database) {
        // The cursor holds a counted reference on its database, so the new one is locked before
        // the old one is let go.
        RuntimeLockObject(database);
        RuntimeUnlockObject(cursor->database);
        cursor->database = database;
    }
    StringRecordRelease(cursor->sqlText);
    cursor->sqlText = sql.Retain();
}

// The engine cursor may be cast to SelectStatement only when the cursor table is that of the join,
// hence the test before the cast.
RuntimeObject* first_table_cursor(RuntimeObject* joined)
{
    if (!joined || AsCursor(joined)->cursorTable != &kSelectCursorDefinition)
        return nullptr;
    auto* statement = static_cast<SelectStatement*>(AsCursor(joined)->engineCursor);
    return statement && statement->tables ? statement->tables->cursor : nullptr;
}

// The sort of a statement; nil, with the statement's error, when its rows
// could not be kept.
RuntimeObject* sort_rows(RuntimeObject* database, RuntimeObject* source, int32_t keyCount,
                         SortKey const* keys, int32_t hidden)
{
    RuntimeObject* sorted = SortedResultCursor(source, keyCount, keys, hidden);
    if (!sorted)
        SqlReportError(database, 209, "Could not keep the sorted rows in a temporary file");
    return sorted;
}

}

namespace {

// The work of databaseSQLSelect, kept out of the entry point: the parsed
// statement's members would make the entry point realign its stack. A GROUP
// BY is folded as its rows come where `foldAsRowsCome` and the statement
// allow it; when the grouped cursor declines on the way, the statement runs
// again through the sort.
__attribute__((noinline)) RuntimeObject* run_select(RuntimeObject* database, StringRecord* sqlRecord,
                                                    bool foldAsRowsCome)
{
    // Clears the error of an earlier statement, so that what is set afterwards belongs to this
    // one.
    TALVDatabaseSetError(database, 0, nullptr);
    if (!DatabaseEnsureConnected(database))
        return nullptr;
    DatabaseObject* object = AsDatabase(database);
    DBEngineDefinition* engine = object->engineTable;
    if (!engine)
        return nullptr;
    TALVstring const sql = TALVstring::share(sqlRecord);
    // An engine with its own SELECT gets the SQL text whole, and none of the parsing or the cursor
    // chain below is used.
    if (engine->directSelect) {
        RuntimeObject* result = engine->directSelect(object->engineDatabase, sqlRecord);
        store_statement(result, database, sql, true);
        return result;
    }
    if (!engine->getTableCursor)
        return nullptr;

    SqlText text(StripTrailingSemicolons(sql));
    ParsedSelect parsed;
    if (!parse_select(database, text, parsed) ||
        !ResolveSelectColumns(database, parsed.tables, parsed.columns, parsed.where))
        return nullptr;

    int32_t const total = SelectListLength(parsed.columns);
    int32_t const visible = total - parsed.hiddenCount;
    int32_t next_hidden = visible;
    // Named keys take the hidden positions in order. `SELECT a, b FROM t ORDER BY c, 1, d` has 4
    // columns, 2 of them visible, so the keys become 2, 0 and 3. A number must stay below
    // `visible`: `ORDER BY 3` gives index 2 and is refused here.
    for (SortKey& key : parsed.keys) {
        if (key.column < 0)
            key.column = next_hidden++;
        else if (key.column >= visible) {
            SqlReportError(database, 201, "Invalid column index");
            return nullptr;
        }
    }
    // Counts the hidden columns too, after stars have been expanded, and applies only when there
    // is something to sort by.
    if (!parsed.keys.empty() && total > kMaxSortedColumns) {
        SqlReportError(database, 201, "Too many columns to sort");
        return nullptr;
    }
    // Each table node owns a reference of its own, which FreeSelectTables gives back.
    for (SelectTable* table = parsed.tables; table; table = table->next) {
        RuntimeLockObject(database);
        table->database = database;
    }

    int32_t const keyCount = int32_t(parsed.keys.size());
    SortKey const* keys = parsed.keys.data();
    int32_t const hidden = parsed.hiddenCount;
    bool const projecting = parsed.grouping || parsed.aggregating;
    SelectColumn* columns = std::exchange(parsed.columns, nullptr);
    // The join cursor owns the select list; the projection cursor reads its
    // kinds while it is made, so the join is released only afterwards.
    RuntimeObject* result = nullptr;
    // The join hides nothing when a sort or a projection sits above it, because that layer still
    // has to read the hidden key columns.
    RuntimeObject* source = MakeSelectCursor(columns, std::exchange(parsed.tables, nullptr),
                                             std::exchange(parsed.where, nullptr),
                                             projecting || keyCount ? 0 : hidden);
    if (!source)
        return nullptr;
    if (projecting) {
        store_statement(first_table_cursor(source), database, sql, false);
        // Folding while rows arrive avoids the sort, but the grouped cursor may decline part way.
        // By then the source has been read from and the parsed lists belong to it, so the
        // statement is parsed and run afresh; passing false keeps that second run on the sort
        // path.
        if (keyCount && foldAsRowsCome && GroupedResultTakes(columns, keyCount, keys)) {
            bool declined = false;
            result = GroupedResultCursor(source, columns, keys, hidden, declined);
            if (declined) {
                RuntimeUnlockObject(source);
                return run_select(database, sqlRecord, false);
            }
        } else if (keyCount) {
            // The sort hides no columns here, since the projection above still reads the key to
            // see where a group ends; the projection is given the hidden count instead.
            RuntimeObject* sorted = sort_rows(database, source, keyCount, keys, 0);
            store_statement(sorted, database, sql, true);
            result = sorted ? ProjectionResultCursor(sorted, columns, keyCount, keys, hidden) : nullptr;
            RuntimeUnlockObject(sorted);
        } else {
            // An aggregate without GROUP BY has no keys and needs no sort.
            result = ProjectionResultCursor(source, columns, 0, keys, hidden);
        }
        RuntimeUnlockObject(source);
        result = GroupMovesCursor(result, database, sql.record());
    } else if (keyCount) {
        // With a plain ORDER BY the sort is the top cursor, so it is the one told how many columns
        // to hide.
        store_statement(first_table_cursor(source), database, sql, false);
        result = sort_rows(database, source, keyCount, keys, hidden);
        RuntimeUnlockObject(source);
    } else {
        store_statement(first_table_cursor(source), database, sql, true);
        result = source;
    }
    store_statement(result, database, sql, true);
    return result;
}

}

// A null database gives null. The first run may fold groups as rows come; run_select itself falls
// back to sorting.
RuntimeObject* databaseSQLSelect(RuntimeObject* database, StringRecord* sql)
{
    return database ? run_select(database, sql, true) : nullptr;
}
