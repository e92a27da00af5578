// database/classes/database_query_class.cpp
//
// DatabaseQuery: a Database and an SQL text, run on request; every row of
// the result is kept in a ScrollableCursor, and the list receivers hear
// that the data changed. The parameter takes the place of each "%1" as an
// SQL literal (quotes doubled, and wrapped in single quotes outside a
// quoted string), so it can never change what the statement does.
#include "database/classes/database_classes.h"
#include "database/classes/record_set_updates.h"

#include "runtime/application/application.h"
#include "runtime/objects/builtin_interfaces.h"
#include "runtime/objects/class_registry.h"
#include "runtime/objects/intrinsic_types.h"
#include "runtime/objects/objects.h"
#include "runtime/strings/string_concatenation.h"

#include <iterator>
#include <string>

namespace {

DatabaseQueryObject* query_of(RuntimeObject* object) { return reinterpret_cast<DatabaseQueryObject*>(object); }

// Bytes of the given encoding as a string.
TALVstring text_of_bytes(std::string const& bytes, uint32_t encoding)
{
    return TALVstring::FromBytes(bytes.data(), uint32_t(bytes.size()), encoding);
}

// The result rows of a RecordSet.
RuntimeObject* scrollable_rows(RuntimeObject* recordSet)
{
    RuntimeObject* rows = CreateInstance(ScrollableCursorDefinition());
    if (rows)
        scrollableCursorConstructor(rows, recordSet);
    return rows;
}

// The parameter as it goes in at a "%1": each form is made at its first use
// and shared by every "%1" of the same kind.
class ParameterLiterals {
public:
    explicit ParameterLiterals(StringRecord* parameter) : m_parameter(parameter) { }

    // Inside a quoted string: the bytes with that quote doubled. Outside
    // one: an SQL literal; in a bracketed name, one without any "]", since
    // the name ends at the first.
    TALVstring const& In(char quote, bool bracketed)
    {
        Kind const kind = quote == '\'' ? kInSingleQuotes
            : quote                  ? kInDoubleQuotes
            : bracketed              ? kInBrackets
                                     : kBare;
        if (!m_made[kind]) {
            m_made[kind] = true;
            m_forms[kind] = make(kind, quote);
        }
        return m_forms[kind];
    }

private:
    enum Kind { kBare, kInSingleQuotes, kInDoubleQuotes, kInBrackets, kKinds };

    TALVstring make(Kind kind, char quote) const
    {
        if (quote)
            return DoubledQuotes(m_parameter, quote);
        TALVstring literal = QuotedSQLLiteral(m_parameter);
        if (kind != kInBrackets)
            return literal;
        std::string kept;
        for (uint32_t k = 0; k < literal.Length(); ++k) {
            if (literal.Bytes()[k] != ']')
                kept += char(literal.Bytes()[k]);
        }
        return text_of_bytes(kept, literal.Encoding());
    }

    StringRecord* m_parameter;
    TALVstring m_forms[kKinds];
    bool m_made[kKinds] {};
};

ParameterDefinition g_row[] = { { "v", nullptr, 0, 0, 0, {} } };
ParameterDefinition g_receiver[] = { { "receiver", nullptr, 0, 0, 0, {} } };
ParameterDefinition g_text[] = { { "Str", nullptr, 0, 0, 0, {} } };

enum : int32_t { kDatabaseProperty = 0 };
enum : int32_t { kGetRowMethod = 1 };


PropertyDefinition g_properties[] = {
    CLASS_TABLE_PROPERTY(0x4, "Database", nullptr, objGetter, objSetter,
                         int32_t(offsetof(DatabaseQueryObject, database))),
    CLASS_TABLE_STRING_FIELD("SQLQuery", DatabaseQueryObject, sqlQuery),
};

MethodDefinition g_methods[] = {
    CLASS_TABLE_METHOD("GetCount", TypeOf(IntrinsicType::Integer), nullptr, 0, databaseQueryGetCount),
    CLASS_TABLE_METHOD("GetRow", nullptr, g_row, 1, databaseQueryGetRow),
    CLASS_TABLE_METHOD("RunQuery", nullptr, nullptr, 0, databaseQueryRunQuery),
    CLASS_TABLE_METHOD("addListDataNotificationReceiver", nullptr, g_receiver, 1, databaseQueryAddLDNR),
    CLASS_TABLE_METHOD("removeListDataNotificationReceiver", nullptr, g_receiver, 1, databaseQueryRemoveLDNR),
    CLASS_TABLE_METHOD("PerformAction", nullptr, nullptr, 0, databaseQueryRunQuery),
    CLASS_TABLE_METHOD("setString", nullptr, g_text, 1, databaseQuerySetParameter),
};

EventDefinition g_events[] = {
    { 0x4, "QueryComplete", nullptr, nullptr, nullptr, 0 },
};

} // namespace

ObjectDefinition* DatabaseQueryDefinition()
{
    static ObjectDefinition s_definition;
    if (s_definition.className.Length())
        return &s_definition;
    DefinitionBegin(&s_definition, "DatabaseQuery", sizeof(DatabaseQueryObject), nullptr);
    g_properties[kDatabaseProperty].type = DatabaseDefinition();
    g_methods[kGetRowMethod].returnType = tupleInterfaceDefinition();
    g_row[0].type = TypeOf(IntrinsicType::Integer);
    g_receiver[0].type = listDataNotificationReceiverDefinition();
    g_text[0].type = TypeOf(IntrinsicType::String);
    s_definition.finalizer = CLASS_TABLE_MEMBER(databaseQueryDestructor);
    ObjectDefinitionSetMembers(&s_definition, ClassBuildProperties(g_properties, int32_t(std::size(g_properties))));
    ClassAddMethods(&s_definition, g_methods, int32_t(std::size(g_methods)));
    ClassAddEvents(&s_definition, g_events, int32_t(std::size(g_events)));
    ObjectDefinitionAddInterface(&s_definition, listDataProviderDefinition());
    ObjectDefinitionAddInterface(&s_definition, listDataNotifierDefinition());
    ObjectDefinitionAddInterface(&s_definition, actionNotificationReceiverDefinition());
    ObjectDefinitionAddInterface(&s_definition, StringInterfaceDefinition());
    s_definition.built = 1;
    return &s_definition;
}

TALVstring SubstituteQueryParameter(StringRecord* sql, StringRecord* parameter)
{
    TALVstring text = TALVstring::share(sql);
    if (text.Encoding() == kEncodingUTF16)
        text = text.ToUTF8();
    uint32_t const encoding = text.Encoding();
    uint8_t const* const bytes = text.Bytes();
    uint32_t const length = text.Length();
    // The result is joined once: the SQL between two "%1" and each literal
    // are kept as pieces, and their bytes copied into one record at the end.
    // The string lock is held once around the many pieces built.
    StringLockHold hold;
    StringConcatenation result;
    uint32_t kept = 0;   // the SQL bytes before it are in the result
    auto add_sql_up_to = [&](uint32_t end) {
        if (kept == 0 && end == length)
            result.Add(text);   // no "%1": the text itself
        else
            result.Add(TALVstring::FromBytesHeld(bytes + kept, end - kept, encoding));
    };
    ParameterLiterals literals(parameter);
    char quote = 0;        // the quote of the literal we are in, else 0
    bool bracketed = false;
    for (uint32_t i = 0; i < length; ++i) {
        char const c = char(bytes[i]);
        if (c == '%' && i + 1 < length && bytes[i + 1] == '1') {
            add_sql_up_to(i);
            result.Add(literals.In(quote, bracketed));
            ++i;
            kept = i + 1;
            continue;
        }
        if (quote) {
            if (c == quote) {
                if (i + 1 < length && bytes[i + 1] == uint8_t(quote))
                    ++i;   // a doubled quote stays inside
                else
                    quote = 0;
            }
        } else if (bracketed) {
            bracketed = c != ']';
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '[') {
            bracketed = true;
        }
    }
    add_sql_up_to(length);
    return result.Take();
}

extern "C" {

void databaseQueryDestructor(RuntimeObject* object)
{
    DatabaseQueryObject* q = query_of(object);
    RuntimeObject* database = q->database;
    RuntimeObject* result = q->result;
    q->database = nullptr;
    q->result = nullptr;
    StringRecordRelease(q->sqlQuery);
    StringRecordRelease(q->parameter);
    q->sqlQuery = nullptr;
    q->parameter = nullptr;
    NotificationReceiverRemoveAll(&q->receivers);
    RuntimeUnlockObject(result);
    RuntimeUnlockObject(database);
}

void databaseQueryRunQuery(RuntimeObject* object)
{
    if (!object)
        return;
    RuntimeLockObject(object);   // a receiver or handler may drop the last reference
    DatabaseQueryObject* q = query_of(object);
    q->hasRun = 1;
    RuntimeObject* previous = q->result;
    q->result = nullptr;
    RuntimeUnlockObject(previous);
    if (q->database && q->sqlQuery) {
        TALVstring const sql = SubstituteQueryParameter(q->sqlQuery, q->parameter);
        if (RuntimeObject* recordSet = databaseSQLSelect(q->database, sql.record())) {
            q->result = scrollable_rows(recordSet);
            RuntimeUnlockObject(recordSet);
        }
    }
    if (q->suppressionDepth == 0)
        NotificationReceiversListDataReload(&q->receivers);
    if (auto const handler = reinterpret_cast<void (*)(RuntimeObject*)>(
            AppEventHandler(object, DatabaseQueryDefinition(), "QueryComplete")))
        handler(object);
    RuntimeUnlockObject(object);
}

int32_t databaseQueryGetCount(RuntimeObject* object)
{
    if (!object)
        return 0;
    DatabaseQueryObject* q = query_of(object);
    if (!q->hasRun) {
        ++q->suppressionDepth;
        databaseQueryRunQuery(object);
        --q->suppressionDepth;
    }
    return q->result ? scrollableCursorGetCount(q->result) : 0;
}

RuntimeObject* databaseQueryGetRow(RuntimeObject* object, int32_t v)
{
    if (!object)
        return nullptr;
    DatabaseQueryObject* q = query_of(object);
    return q->result ? scrollableCursorGetRow(q->result, v) : nullptr;
}

void databaseQuerySetParameter(RuntimeObject* object, StringRecord* text)
{
    if (!object)
        return;
    DatabaseQueryObject* q = query_of(object);
    RuntimeLockString(text);
    StringRecordRelease(q->parameter);
    q->parameter = text;
    databaseQueryRunQuery(object);
}

void databaseQueryAddLDNR(RuntimeObject* object, RuntimeObject* receiver)
{
    if (object)
        NotificationReceiverAdd(&query_of(object)->receivers, receiver);
}

void databaseQueryRemoveLDNR(RuntimeObject* object, RuntimeObject* receiver)
{
    if (object)
        NotificationReceiverRemove(&query_of(object)->receivers, receiver);
}

} // extern "C"
