// database/sql/sql_conditions.cpp
//
// The WHERE grammar, the binding of condition columns, and the filter trees
// built from a condition for the engine. Every walk of a tree is bounded by
// kMaxConditionComparisons, which ParseCondition enforces.
#include "database/sql/sql_conditions.h"

#include "database/classes/database_classes.h"
#include "database/sql/sql_select.h"

#include <memory>
#include <string>
#include <vector>

namespace {

// Turns the text of a WHERE condition into a tree of comparisons joined by AND and OR, ties its
// names to the FROM tables, and makes engine filters from it. ParseCondition builds the tree,
// BindConditionColumn marks the comparisons whose columns exist, and the Check functions then
// refuse what the filters could not express, so they rely on binding being finished. For a join,
// BuildTableFilter runs again at each opening of a table and puts in the current values of earlier
// tables; BuildStatementFilter makes one filter from literals alone. Filter nodes hold string
// references that have to be given back through FreeFilterTree or ReturnTableFilter.
bool same_name(TALVstring const& a, TALVstring const& b) { return TALVstring::CompareText(a, b) == 0; }

// The comparisons of a tree, depth-first, left before right.
template <typename Visit>
bool each_comparison(ConditionNode* tree, Visit&& visit)
{
    std::vector<ConditionNode*> pending;
    if (tree)
        pending.push_back(tree);
    while (!pending.empty()) {
        ConditionNode* node = pending.back();
        pending.pop_back();
        if (node->IsJunction()) {
            // The right link is pushed first so that the left one comes off the stack first. For a
            // AND (b AND c), the visits go a, b, c.
            if (node->right)
                pending.push_back(node->right);
            if (node->left)
                pending.push_back(node->left);
        } else if (!visit(*node)) {
            // A visitor that returns false ends the walk at once, which is how the checks report
            // just the first error they meet.
            return false;
        }
    }
    return true;
}

bool read_column_name(RuntimeObject* database, SqlText& text, TALVstring& name)
{
    name = SQLTokenizer(text);
    if (!IsValidSQLIdentifier(name)) {
        SqlReportError(database, 201, "Invalid column/table identifier");
        return false;
    }
    return true;
}

// The position of an alias among the FROM tables, -1 when none has it.
int32_t table_position(SelectTable const* tables, TALVstring const& alias)
{
    // An empty alias means that the name was not tied to a table, so it must not match by
    // accident.
    if (alias.Length() == 0)
        return -1;
    int32_t position = 0;
    for (SelectTable const* table = tables; table; table = table->next, ++position)
        if (same_name(table->alias, alias))
            return position;
    return -1;
}

// The table written in the statement wins; without one, it is the table that BindConditionColumn
// recorded. The result refers into the node and lives no longer than it.
TALVstring const& left_alias(ConditionNode const& node)
{
    return node.leftQualifier.Length() ? node.leftQualifier : node.leftTable;
}

TALVstring const& right_alias(ConditionNode const& node)
{
    return node.rightQualifier.Length() ? node.rightQualifier : node.rightTable;
}

// The table whose filter a comparison restricts: the left column's table
// for a literal, the later of the two tables for a comparison of columns.
int32_t restricted_table(ConditionNode const& node, SelectTable const* tables)
{
    int32_t left = table_position(tables, left_alias(node));
    if (!node.valueIsColumn)
        return left;
    int32_t right = table_position(tables, right_alias(node));
    // With FROM a, b, c, the comparison a.x = c.y has positions 0 and 2 and restricts table 2: a
    // already stands on a row when c is opened, so its value can go into the filter of c.
    return left > right ? left : right;
}

// Makes a filter node with no children, in the given spare node or a new one. The node holds its
// own references to column and value, so the caller's strings may go away afterwards.
FilterNode* new_filter(uint32_t op, uint32_t function, TALVstring const& column,
                       TALVstring const* value, FilterNode* node = nullptr)
{
    // Resetting drops the old links and string pointers without releasing them. That is right for
    // spare nodes, because ReturnTableFilter has released their strings before keeping them.
    if (node)
        *node = FilterNode {};
    else
        node = new FilterNode {};
    node->op = op;
    node->function = function;
    // The node's references are added in place, as a copy of a handle adds
    // them.
    node->column = TALVstring(column).leak();
    node->value = value ? TALVstring(*value).leak() : nullptr;
    return node;
}

// Frees a tree of nodes with left and right links, children after their
// parent, without recursing. The nodes still to free wait on a small stack
// of their own, and only a tree wider than it takes an allocation.
template <typename Node, typename Free>
void free_tree(Node* tree, Free&& free_node)
{
    // In a condition chain grouped to the right, the left leaves wait while the right side is
    // followed, so n comparisons need at most n places: 16 fit here, and the 17th goes to the
    // vector.
    constexpr size_t kNear = 16;
    Node* near[kNear];
    size_t nearCount = 0;
    std::vector<Node*> far;
    auto push = [&](Node* node) {
        if (nearCount < kNear)
            near[nearCount++] = node;
        else
            far.push_back(node);
    };
    if (tree)
        push(tree);
    while (nearCount || !far.empty()) {
        Node* node;
        // The vector receives nodes only while the array is full, and the array is not popped
        // until the vector is empty. Together they act as one last-in, first-out stack.
        if (!far.empty()) {
            node = far.back();
            far.pop_back();
        } else {
            node = near[--nearCount];
        }
        // Both links are read before free_node runs, since it may delete the node or hand it on
        // for reuse.
        if (node->left)
            push(node->left);
        if (node->right)
            push(node->right);
        free_node(node);
    }
}

// These two operators take no value, so their filter nodes carry a null value instead of an empty
// string.
bool is_null_test(uint32_t op) { return op == kFilterIsNull || op == kFilterIsNotNull; }

// A node that an earlier filter of the table gave back, or nil for a new one.
FilterNode* spare_node(SelectTable const& table)
{
    if (table.spareNodes.empty())
        return nullptr;
    FilterNode* node = table.spareNodes.back();
    table.spareNodes.pop_back();
    return node;
}

}

void SqlReportError(RuntimeObject* database, int32_t code, char const* message)
{
    TALVDatabaseSetError(database, code, message);
}

void SqlReportError(RuntimeObject* database, int32_t code, char const* message,
                    TALVstring const& detail)
{
    std::string text(message);
    text.append(reinterpret_cast<char const*>(detail.Bytes()), detail.Length());
    TALVDatabaseSetError(database, code, text.c_str());
}

// Reads one comparison: a column, optionally in upper() or lower() or with its table, then an
// operator and its right side. On success the caller owns the node; on failure the result stays
// null, the error has been reported, and the tokens read so far are not put back.
bool ParseComparison(RuntimeObject* database, SqlText& text, ConditionNode*& result)
{
    result = nullptr;
    auto node = std::make_unique<ConditionNode>();
    TALVstring t1 = SQLTokenizer(text);
    // The function words are tested before the identifier check, so a comparison cannot begin with
    // a column named upper or lower.
    if (IsKeyword(t1, "upper") || IsKeyword(t1, "lower")) {
        node->function = IsKeyword(t1, "upper") ? kFilterFunctionUpper : kFilterFunctionLower;
        if (!IsKeyword(SQLTokenizer(text), "(")) {
            SqlReportError(database, 200, "Expected '('");
            return false;
        }
        t1 = SQLTokenizer(text);
        if (!IsKeyword(SQLTokenizer(text), ")")) {
            SqlReportError(database, 200, "Expected ')'");
            return false;
        }
    }
    if (!IsValidSQLIdentifier(t1)) {
        SqlReportError(database, 201, "Invalid column/table identifier");
        return false;
    }
    node->column = t1;
    TALVstring op = SQLTokenizer(text);
    // Only the token after the first name tells whether that name was a table. For a.x = 3, the
    // first token a moves to leftQualifier, x becomes the column, and the operator is read anew.
    if (IsKeyword(op, ".")) {
        node->leftQualifier = node->column;
        if (!read_column_name(database, text, node->column))
            return false;
        op = SQLTokenizer(text);
    }

    bool like = false;
    if (IsKeyword(op, "<"))
        node->op = kFilterLess;
    else if (IsKeyword(op, "<="))
        node->op = kFilterLessOrEqual;
    else if (IsKeyword(op, "="))
        node->op = kFilterEqual;
    else if (IsKeyword(op, ">="))
        node->op = kFilterGreaterOrEqual;
    else if (IsKeyword(op, ">"))
        node->op = kFilterGreater;
    else if (IsKeyword(op, "<>"))
        node->op = kFilterNotEqual;
    else if (IsKeyword(op, "like")) {
        node->op = kFilterLike;
        like = true;
    } else if (IsKeyword(op, "is")) {
        TALVstring word = SQLTokenizer(text);
        if (IsKeyword(word, "null")) {
            // The null tests return here, before a right side is read, so their value stays empty
            // and valueIsColumn is not set.
            node->op = kFilterIsNull;
            result = node.release();
            return true;
        }
        if (IsKeyword(word, "not") && IsKeyword(SQLTokenizer(text), "null")) {
            node->op = kFilterIsNotNull;
            result = node.release();
            return true;
        }
        SqlReportError(database, 201, "Invalid operator ", word);
        return false;
    } else if (IsKeyword(op, "not")) {
        TALVstring word = SQLTokenizer(text);
        if (!IsKeyword(word, "like")) {
            SqlReportError(database, 201, "Invalid operator ", word);
            return false;
        }
        node->op = kFilterNotLike;
        like = true;
    } else {
        SqlReportError(database, 201, "Invalid operator ", op);
        return false;
    }

    TALVstring value = SQLTokenizer(text);
    // The form of the token decides its meaning: quoted text is a literal, a token that is no
    // valid identifier is a literal kept as written, and a bare identifier is a column. LIKE
    // accepts only the quoted form.
    if (IsQuotedToken(value)) {
        node->value = SqlValueText(value);
    } else if (like) {
        SqlReportError(database, 201, "Quotes expected after LIKE operation");
        return false;
    } else if (!IsValidSQLIdentifier(value)) {
        node->value = value;
    } else {
        // Whether a column may stand here depends on the statement, so it is only recorded now;
        // CheckConditionColumns or CheckStatementCondition judges it later.
        node->valueIsColumn = 1;
        node->value = value;
        TALVstring next = SQLTokenizer(text);
        if (IsKeyword(next, ".")) {
            node->rightQualifier = node->value;
            if (!read_column_name(database, text, node->value))
                return false;
        } else {
            // The token read ahead belongs to whatever follows the comparison. If it were not put
            // back, ParseCondition would miss an AND or OR here.
            PutBackToken(text, next);
        }
    }
    result = node.release();
    return true;
}

bool ParseCondition(RuntimeObject* database, SqlText& text, ConditionNode*& tree)
{
    // Read iteratively: comparison, then AND or OR and another condition,
    // grouped to the right once the whole chain is known.
    tree = nullptr;
    std::vector<ConditionNode*> comparisons;
    std::vector<uint32_t> junctions;
    // The comparisons are held by plain pointers until they are linked into one tree, so each
    // failing exit has to free them through this.
    auto discard = [&] {
        for (ConditionNode* node : comparisons)
            FreeConditionTree(node);
    };
    for (;;) {
        // Tested before the next comparison is read: a condition with exactly the maximum passes,
        // and one more is refused. The limit also bounds the recursion of the filter builders.
        if (int32_t(comparisons.size()) == kMaxConditionComparisons) {
            discard();
            SqlReportError(database, 201, "Too many comparisons in the condition");
            return false;
        }
        ConditionNode* comparison = nullptr;
        if (!ParseComparison(database, text, comparison)) {
            discard();
            return false;
        }
        comparisons.push_back(comparison);
        TALVstring word = SQLTokenizer(text);
        if (IsKeyword(word, "and"))
            junctions.push_back(kFilterAnd);
        else if (IsKeyword(word, "or"))
            junctions.push_back(kFilterOr);
        else {
            PutBackToken(text, word);
            break;
        }
    }
    // The loop ends only after a comparison was added, so the list is not empty here, and there is
    // one junction fewer than comparisons.
    ConditionNode* rest = comparisons.back();
    // Built from the end backwards, with AND and OR on the same level. For a AND b OR c, rest
    // starts as c, becomes b OR c, and then a AND (b OR c). The left child of a junction is
    // therefore a single comparison.
    for (size_t i = junctions.size(); i-- > 0;) {
        ConditionNode* junction = new ConditionNode;
        junction->op = junctions[i];
        junction->left = comparisons[i];
        junction->right = rest;
        rest = junction;
    }
    tree = rest;
    return true;
}

void FreeConditionTree(ConditionNode* tree)
{
    free_tree(tree, [](ConditionNode* node) { delete node; });
}

// Offers one column of one table to the whole tree and marks the comparisons that name it. A
// comparison without a match is no error here, since another table may supply the column;
// CheckConditionColumns finds those still unmarked after the last call.
bool BindConditionColumn(RuntimeObject* database, ConditionNode* tree, TALVstring const& tableAlias,
                         TALVstring const& columnName)
{
    return each_comparison(tree, [&](ConditionNode& node) {
        if (same_name(node.column, columnName)) {
            if (node.leftQualifier.Length() == 0) {
                // A table recorded by an earlier call means that the bare name has already
                // matched. With id = 3 and an id column in both a and b, the call for a records it
                // and the call for b reports the ambiguity.
                if (node.leftTable.Length()) {
                    SqlReportError(database, 205, "Ambiguous column reference: ", columnName);
                    return false;
                }
                node.leftTable = tableAlias;
                node.found = 1;
            } else if (same_name(node.leftQualifier, tableAlias)) {
                node.found = 1;
            }
        }
        // A right-hand column counts only when written with its table.
        if (node.valueIsColumn && node.rightQualifier.Length() &&
            same_name(node.rightQualifier, tableAlias) && same_name(node.value, columnName)) {
            node.rightTable = tableAlias;
            node.rightFound = 1;
        }
        return true;
    });
}

// Has to run after every table's columns were offered to BindConditionColumn, because the found
// marks it reads are set there. A comparison with a literal needs only its left column.
bool CheckConditionColumns(RuntimeObject* database, ConditionNode* tree)
{
    return each_comparison(tree, [&](ConditionNode& node) {
        if (!node.found) {
            SqlReportError(database, 206, "Unknown column: ", node.column);
            return false;
        }
        if (!node.valueIsColumn)
            return true;
        if (node.rightQualifier.Length() == 0) {
            SqlReportError(database, 201,
                           "A column on the right of a comparison must be written with its "
                           "table, and a text value in quotes: ",
                           node.value);
            return false;
        }
        if (!node.rightFound) {
            TALVstring name = TALVstring::Concat(node.rightQualifier, TALVstring::FromCString("."));
            name.Append(node.value);
            SqlReportError(database, 206, "Unknown column: ", name);
            return false;
        }
        // BuildTableFilter takes the other side's value from the current row of an earlier table.
        // With both sides in one table there is no such row, and the comparison would restrict
        // nothing.
        if (same_name(left_alias(node), node.rightTable)) {
            SqlReportError(database, 201,
                           "Comparing two columns of the same table is not supported: ",
                           node.column);
            return false;
        }
        return true;
    });
}

bool CheckJoinConditions(RuntimeObject* database, ConditionNode* tree, SelectTable const* tables)
{
    // Under an OR every comparison must restrict the same table: each table
    // gets its own filter, where the other tables' comparisons are absent,
    // so an OR across tables would restrict nothing.
    std::vector<ConditionNode*> pending;
    if (tree)
        pending.push_back(tree);
    while (!pending.empty()) {
        ConditionNode* node = pending.back();
        pending.pop_back();
        // The two sides of an AND are judged separately, so they may restrict different tables.
        // The links are pushed without a null test, which relies on ParseCondition giving each
        // junction both children.
        if (node->op == kFilterAnd) {
            pending.push_back(node->right);
            pending.push_back(node->left);
        } else if (node->op == kFilterOr) {
            // Stands for no comparison seen yet; it must differ from -1, which restricted_table
            // returns when no table matches.
            int32_t restricted = -2;
            bool mixed = false;
            // Everything below the OR is checked here, nested ANDs included, and is not walked
            // again. With FROM a, b, a.x = 1 OR b.y = 2 gives tables 0 and 1 and is refused, while
            // b.y = 2 OR b.z = a.x gives 1 twice and passes.
            each_comparison(node, [&](ConditionNode& comparison) {
                int32_t table = restricted_table(comparison, tables);
                if (restricted != -2 && table != restricted)
                    mixed = true;
                restricted = table;
                return !mixed;
            });
            if (mixed) {
                SqlReportError(database, 201,
                               "OR can only combine comparisons that restrict the same table");
                return false;
            }
        }
    }
    return true;
}

// Guards BuildStatementFilter, which copies the right side as a value without looking at
// valueIsColumn: a column name let through would be compared as plain text.
bool CheckStatementCondition(RuntimeObject* database, ConditionNode* tree)
{
    return each_comparison(tree, [&](ConditionNode& node) {
        if (!node.valueIsColumn)
            return true;
        SqlReportError(database, 201,
                       "Only a value can be compared with a column here; write a text value in "
                       "quotes: ",
                       node.value);
        return false;
    });
}

// Gives the operator for a comparison whose sides are swapped: a.x < b.y, seen from b, is b.y >
// a.x. Equality and inequality read the same both ways. LIKE takes only quoted text on its right,
// so it has no column to swap.
uint32_t MirrorComparison(uint32_t op)
{
    switch (op) {
    case kFilterLess:
        return kFilterGreater;
    case kFilterGreater:
        return kFilterLess;
    case kFilterLessOrEqual:
        return kFilterGreaterOrEqual;
    case kFilterGreaterOrEqual:
        return kFilterLessOrEqual;
    default:
        return op;
    }
}

// Builds the part of the condition that restricts this table, with the outer tables' current
// values filled in, so the result holds only for their present rows. A comparison that concerns
// other tables gives null and leaves an empty link in its junction. The caller gives the tree back
// through ReturnTableFilter.
FilterNode* BuildTableFilter(SelectStatement const& statement, SelectTable const& table,
                             ConditionNode const* node)
{
    if (!node)
        return nullptr;
    if (node->IsJunction()) {
        FilterNode* junction = new_filter(node->op, node->function, TALVstring(), nullptr, spare_node(table));
        junction->left = BuildTableFilter(statement, table, node->left);
        junction->right = BuildTableFilter(statement, table, node->right);
        return junction;
    }
    // Which side of the comparison names a column of this table, and the
    // earlier table (FROM order) the other side names: the same for every
    // filter of the statement, so found by name once.
    SelectTable::ComparisonPlan const* plan = nullptr;
    // Plans are found by the address of the condition node, so the condition tree has to stay in
    // place for as long as the table keeps its plans.
    for (SelectTable::ComparisonPlan const& known : table.comparisonPlans)
        if (known.node == node)
            plan = &known;
    if (!plan) {
        auto earlier_table = [&](TALVstring const& alias) -> SelectTable const* {
            // The search stops at this table because later ones have no current row yet. With FROM
            // a, b and a.x = b.y, opening a finds no earlier table and adds no filter; opening b
            // finds a and uses its x.
            for (SelectTable const* t = statement.tables; t && t != &table; t = t->next)
                if (alias.Length() && same_name(t->alias, alias))
                    return t;
            return nullptr;
        };
        // A plan is stored even when neither side names this table, so later openings skip the
        // name comparisons for it too.
        SelectTable::ComparisonPlan made { node, SelectTable::ComparisonPlan::kNeither, nullptr };
        if (same_name(left_alias(*node), table.alias)) {
            made.side = SelectTable::ComparisonPlan::kLeft;
            if (node->valueIsColumn)
                made.other = earlier_table(right_alias(*node));
        } else if (node->valueIsColumn && same_name(right_alias(*node), table.alias)) {
            made.side = SelectTable::ComparisonPlan::kRight;
            made.other = earlier_table(left_alias(*node));
        }
        table.comparisonPlans.push_back(made);
        // Taken after push_back, which may move the plans. No further plan is added while this
        // pointer is in use, as the recursion happens only in the junction branch above.
        plan = &table.comparisonPlans.back();
    }
    if (plan->side == SelectTable::ComparisonPlan::kLeft) {
        if (!node->valueIsColumn)
            return new_filter(node->op, node->function, node->column,
                              is_null_test(node->op) ? nullptr : &node->value, spare_node(table));
        TALVstring current;
        if (!plan->other || !SelectTableCurrentText(*plan->other, node->value, current))
            return nullptr;
        return new_filter(node->op, node->function, node->column, &current, spare_node(table));
    }
    if (plan->side == SelectTable::ComparisonPlan::kRight) {
        TALVstring current;
        if (!plan->other || !SelectTableCurrentText(*plan->other, node->column, current))
            return nullptr;
        // The roles are swapped: node->value names this table's column, and node->column the one
        // whose text was just read. If a.x is 5, a.x < b.y becomes the filter y > 5 on b.
        return new_filter(MirrorComparison(node->op), node->function, node->value, &current,
                          spare_node(table));
    }
    return nullptr;
}

// Builds a filter from the condition alone, without any table's current row, so each comparison
// yields a node. The nodes are newly allocated and belong to the caller, to be freed with
// FreeFilterTree.
FilterNode* BuildStatementFilter(ConditionNode const* node)
{
    if (!node)
        return nullptr;
    if (node->IsJunction()) {
        FilterNode* junction = new FilterNode {};
        junction->op = node->op;
        junction->function = node->function;
        junction->left = BuildStatementFilter(node->left);
        junction->right = BuildStatementFilter(node->right);
        return junction;
    }
    return new_filter(node->op, node->function, node->column,
                      is_null_test(node->op) ? nullptr : &node->value);
}

void FreeFilterTree(FilterNode* tree)
{
    free_tree(tree, [](FilterNode* node) {
        StringRecordRelease(node->column);
        StringRecordRelease(node->value);
        delete node;
    });
}

// Releases the strings at once but keeps the nodes for the table's next filter, which saves
// allocations when an inner table is reopened for each outer row. The kept nodes still have their
// old pointers until new_filter resets them, so the tree must not be read after this call.
void ReturnTableFilter(SelectTable const& table, FilterNode* tree)
{
    if (tree && !tree->left && !tree->right) {   // one comparison, the most common filter
        StringRecordRelease(tree->column);
        StringRecordRelease(tree->value);
        table.spareNodes.push_back(tree);
        return;
    }
    free_tree(tree, [&](FilterNode* node) {
        StringRecordRelease(node->column);
        StringRecordRelease(node->value);
        table.spareNodes.push_back(node);
    });
}

// Takes over the filter and frees it whether or not a cursor was opened; the caller must not use
// it again.
RuntimeObject* OpenFilteredTableCursor(RuntimeObject* database, TALVstring const& table,
                                       FilterNode* filter)
{
    RuntimeObject* cursor = OpenTableCursorThroughFilter(database, table, filter);
    FreeFilterTree(filter);
    return cursor;
}

// Leaves the filter with the caller, unlike OpenFilteredTableCursor. The result is null when the
// database has no engine table or that table cannot open cursors.
RuntimeObject* OpenTableCursorThroughFilter(RuntimeObject* database, TALVstring const& table,
                                            FilterNode const* filter)
{
    DatabaseObject* object = AsDatabase(database);
    RuntimeObject* cursor = nullptr;
    if (object && object->engineTable && object->engineTable->getTableCursor) {
        // The column selection: one node named "*", all columns.
        struct Selection {
            void* next;
            StringRecord* name;
        };
        // Made once and kept for the life of the process.
        static StringRecord* const s_star = TALVstring::FromCString("*").leak();
        // Lives on the stack, so it is valid only during the call below. The same holds in
        // practice for the filter, which callers free or recycle as soon as this function returns.
        Selection selection { nullptr, s_star };
        cursor = object->engineTable->getTableCursor(object->engineDatabase, table.record(),
                                                     &selection, const_cast<FilterNode*>(filter));
    }
    return cursor;
}
