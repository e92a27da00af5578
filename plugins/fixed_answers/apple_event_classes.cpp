// plugins/fixed_answers/apple_event_classes.cpp
//
// The six Apple-event classes, registered as built-in classes with their
// full member tables so that compiled code that names them links and runs.
// Every member is one of the fixed-answer entry points of
// apple_event_entry_points.cpp, except AppleEvent.Timeout, a plain Integer
// field in the last four bytes of the instance. FolderItem-typed members
// are typed Object while no FolderItem class is registered: a nil type is
// refused by the class builder, and every value they take or give is nil.
#include "plugins/fixed_answers/apple_event_classes.h"

#include "files/folder_item/folder_item.h"
#include "plugins/fixed_answers/apple_event_entry_points.h"
#include "runtime/objects/class_registry.h"
#include "runtime/objects/intrinsic_types.h"
#include "runtime/objects/objects.h"

#include <iterator>

namespace {

// These sizes are what DefinitionBegin is given as the instance size in bytes. Four of the six
// classes use this one: the event, the record, the descriptor list and the object specifier.
// Changing it also moves Timeout, whose offset is derived from it.
constexpr int32_t kAppleEventSize = 52;
constexpr int32_t kAppleEventTemplateSize = 40;
constexpr int32_t kAppleEventTargetSize = 276;
// 52 - 4 = 48, so Timeout fills bytes 48 to 51. The property table passes this offset as the last
// value of its row, where intGetter and intSetter take the place of an Apple-event entry point.
constexpr int32_t kTimeoutOffset = kAppleEventSize - 4;
// The four characters packed with the first in the highest byte: 0x65 'e', 0x6E 'n', 0x75 'u',
// 0x6D 'm'. ReplyEnumerated and ReplyMacType share one getter and one setter, and this value in
// their rows is what tells them apart.
constexpr int32_t kEnumCode = 0x656E756D;   // 'enum'
constexpr int32_t kTypeCode = 0x74797065;   // 'type'

// The type helpers are functions, not constants, so that the lookup happens when a definition is
// built and not during this file's static initialization.
TypeDescriptor const* integer_type() { return TypeOf(IntrinsicType::Integer); }
TypeDescriptor const* string_type() { return TypeOf(IntrinsicType::String); }
TypeDescriptor const* boolean_type() { return TypeOf(IntrinsicType::Boolean); }
TypeDescriptor const* folder_item_type() { return FolderItemDefinition(); }

// One-element parameter lists, written without types because types are known only at run time.
// Several methods point at the same list (g_keyword serves all the keyword methods), so a change
// to one list reaches them all. The lists named "Value" are separate because each carries a
// different type.
ParameterDefinition g_keyword[] = { { "Keyword", nullptr, 0, 0, 0, {} } };
ParameterDefinition g_template[] = { { "Template", nullptr, 0, 0, 0, {} } };
ParameterDefinition g_index[] = { { "Index", nullptr, 0, 0, 0, {} } };
ParameterDefinition g_integer_value[] = { { "Value", nullptr, 0, 0, 0, {} } };
ParameterDefinition g_string_value[] = { { "Value", nullptr, 0, 0, 0, {} } };
ParameterDefinition g_folder_value[] = { { "Value", nullptr, 0, 0, 0, {} } };
ParameterDefinition g_record_value[] = { { "Value", nullptr, 0, 0, 0, {} } };
ParameterDefinition g_desc_list_value[] = { { "Value", nullptr, 0, 0, 0, {} } };
ParameterDefinition g_spec_value[] = { { "Value", nullptr, 0, 0, 0, {} } };
ParameterDefinition g_boolean_value[] = { { "b", nullptr, 0, 0, 0, {} } };

// Sets the types that come from outside this file; repeated calls store the same values again. The
// template, record, list and specifier parameters are left out on purpose: their creators go
// through definition(), which calls this function before the class has its name, so asking for
// them here would recurse without end.
void fill_parameter_types()
{
    g_keyword[0].type = string_type();
    g_index[0].type = integer_type();
    g_integer_value[0].type = integer_type();
    g_string_value[0].type = string_type();
    g_boolean_value[0].type = boolean_type();
    g_folder_value[0].type = folder_item_type();
}

// Builds a method row where the getter side may be empty, which the template class needs for
// members that can only be assigned. The return type stays nil until the caller fills it in.
MethodDefinition method(char const* name, ParameterDefinition* parameters, MemberDefinition function,
                        MemberDefinition setter = {})
{
    // The count is derived from the pointer, so a list passed here must have exactly one element:
    // g_keyword gives 1, nil gives 0.
    return { name, nullptr, parameters, parameters ? 1 : 0, function, setter, 0, 0x4, 0 };
}

// The parameter methods AppleEvent and AppleEventRecord share; Send comes
// last so that the record's table is this one without it.
MethodDefinition* parameter_methods(int32_t& count, bool with_send)
{
    // One static array serves both classes, so an edit to a row changes AppleEvent and
    // AppleEventRecord together. DescListParam, ObjectSpecifierParam and RecordParam differ in
    // their getters but share the setter appleEventSetDescParam.
    static MethodDefinition s_methods[] = {
        CLASS_TABLE_ACCESS("IntegerParam", nullptr, g_keyword, 1, appleEventGetIntParam, appleEventSetIntParam),
        CLASS_TABLE_ACCESS("SingleParam", nullptr, g_keyword, 1, appleEventGetSingleParam, appleEventSetSingleParam),
        CLASS_TABLE_ACCESS("DoubleParam", nullptr, g_keyword, 1, appleEventGetDoubleParam, appleEventSetDoubleParam),
        CLASS_TABLE_ACCESS("BooleanParam", nullptr, g_keyword, 1, appleEventGetBooleanParam, appleEventSetBooleanParam),
        CLASS_TABLE_ACCESS("StringParam", nullptr, g_keyword, 1, appleEventGetStringParam, appleEventSetStringParam),
        CLASS_TABLE_ACCESS("MacTypeParam", nullptr, g_keyword, 1, appleEventGetMacTypeParam, appleEventSetMacTypeParam),
        CLASS_TABLE_ACCESS("EnumeratedParam", nullptr, g_keyword, 1, appleEventGetEnumeratedParam,
                           appleEventSetEnumeratedParam),
        CLASS_TABLE_ACCESS("FolderItemParam", nullptr, g_keyword, 1, appleEventGetFolderItemParam,
                           appleEventSetFolderItemParam),
        CLASS_TABLE_ACCESS("DescListParam", nullptr, g_keyword, 1, appleEventGetDescListParam, appleEventSetDescParam),
        CLASS_TABLE_ACCESS("ObjectSpecifierParam", nullptr, g_keyword, 1, appleEventGetDescParam,
                           appleEventSetDescParam),
        CLASS_TABLE_ACCESS("RecordParam", nullptr, g_keyword, 1, appleEventGetRecordParam, appleEventSetDescParam),
        CLASS_TABLE_METHOD("SetNullParam", nullptr, g_keyword, 1, appleEventSetNullParam),
        CLASS_TABLE_METHOD("LoadFromTemplate", nullptr, g_template, 1, appleEventLoadFromTemplate),
        CLASS_TABLE_METHOD("Send", nullptr, nullptr, 0, appleEventSend),
    };
    // The types are filled once, and it is the record's call that does it: AppleEventDefinition
    // builds its property types before it asks for this table, and those already build the record
    // class.
    static bool s_typed = false;
    if (!s_typed) {
        s_typed = true;
        // Matched to s_methods by position, 14 entries each; index 10, for example, is RecordParam
        // and the record type. The two nil entries are SetNullParam and LoadFromTemplate, which
        // give no result. The creators called here may return classes that are still being built,
        // of which just the address is used.
        TypeDescriptor const* results[] = { integer_type(), TypeOf(IntrinsicType::Single),
                                            TypeOf(IntrinsicType::Double), boolean_type(), string_type(),
                                            string_type(), string_type(), folder_item_type(),
                                            AppleEventDescListDefinition(), AppleEventObjectSpecifierDefinition(),
                                            AppleEventRecordDefinition(), nullptr, nullptr, boolean_type() };
        // The bound is the length of s_methods, so a method added there needs its entry in results
        // at the same position, or this loop reads past the end of results.
        for (size_t i = 0; i < std::size(s_methods); ++i)
            s_methods[i].returnType = results[i];
        // Set here and not in fill_parameter_types because the template class is built by this
        // file, and its creator must not run from there.
        g_template[0].type = AppleEventTemplateDefinition();
    }
    // 14 with Send, 13 without. Leaving a row out works by shortening the count, so it can drop
    // nothing but the last row.
    count = int32_t(std::size(s_methods)) - (with_send ? 0 : 1);
    return s_methods;
}

// Builds a class on the first request and hands out the same static object afterwards. Control
// goes from a creator through here into its build function, which may call other creators, and
// those may ask for this class again. The record and the descriptor list do so: each names the
// other as a member type.
template <typename Build>
ObjectDefinition* definition(ObjectDefinition& d, char const* name, int32_t size, Build build)
{
    // A name means that building has begun, not that it is finished. This ends the cycle: the list
    // asks for the record, the record asks for the list, and that inner call gets the list's
    // address while its built flag is still unset.
    if (d.className.Length())
        return &d;
    // Must precede build, which passes tables that point at these parameters to the class builder.
    fill_parameter_types();
    // Must precede build as well: it gives the definition the name that the test above looks for,
    // and without it mutually dependent classes would recurse.
    DefinitionBegin(&d, name, size, nullptr);
    build(d);
    // Set after the build function returns, so a definition reached through a cycle can be told
    // from a finished one.
    d.built = 1;
    return &d;
}

} // namespace

extern "C" {

// Pairs of rows share an entry point and differ in their last value: Ptr and ReplyPtr pass 0 and 1
// to one getter. The specifier, list and record replies each have their own getter but share
// appleEventReplyObjSpecSetter. The class sets a finalizer and no initializer.
ObjectDefinition* AppleEventDefinition()
{
    static ObjectDefinition s_definition;
    return definition(s_definition, "AppleEvent", kAppleEventSize, [](ObjectDefinition& d) {
        static PropertyDefinition properties[] = {
            CLASS_TABLE_PROPERTY(0x4, "ReplyString", nullptr, appleEventReplyStringGetter, appleEventReplyStringSetter,
                                 0),
            CLASS_TABLE_PROPERTY(0x4, "ReplyBoolean", nullptr, appleEventReplyBooleanGetter,
                                 appleEventReplyBooleanSetter, 0),
            CLASS_TABLE_PROPERTY(0x4, "ReplyInteger", nullptr, appleEventReplyIntegerGetter,
                                 appleEventReplyIntegerSetter, 0),
            CLASS_TABLE_PROPERTY(0x4, "ReplyEnumerated", nullptr, appleEventReply4CharCodeGetter,
                                 appleEventReply4CharCodeSetter, kEnumCode),
            CLASS_TABLE_PROPERTY(0x4, "ReplyMacType", nullptr, appleEventReply4CharCodeGetter,
                                 appleEventReply4CharCodeSetter, kTypeCode),
            CLASS_TABLE_PROPERTY(0x4, "ReplySingle", nullptr, appleEventReplySingleGetter, appleEventReplySingleSetter,
                                 0),
            CLASS_TABLE_PROPERTY(0x4, "ReplyDouble", nullptr, appleEventReplyDoubleGetter, appleEventReplyDoubleSetter,
                                 0),
            CLASS_TABLE_PROPERTY(0x4, "ReplyFolderItem", nullptr, appleEventReplyFolderItemGetter,
                                 appleEventReplyFolderItemSetter, 0),
            CLASS_TABLE_PROPERTY(0x4, "ReplyObjectSpecifier", nullptr, appleEventReplyObjSpecGetter,
                                 appleEventReplyObjSpecSetter, 0),
            CLASS_TABLE_PROPERTY(0x4, "ReplyDescList", nullptr, appleEventReplyDescListGetter,
                                 appleEventReplyObjSpecSetter, 0),
            CLASS_TABLE_PROPERTY(0x4, "ReplyRecord", nullptr, appleEventReplyRecordGetter, appleEventReplyObjSpecSetter,
                                 0),
            CLASS_TABLE_PROPERTY(0x4, "Timeout", nullptr, intGetter, intSetter, kTimeoutOffset),
            CLASS_TABLE_READ_ONLY_AT(0x4, "Ptr", nullptr, appleEventPtrGetter, 0),
            CLASS_TABLE_READ_ONLY_AT(0x4, "ReplyPtr", nullptr, appleEventPtrGetter, 1),
        };
        // Matched to the property rows by position, 14 entries each. The specifier comes before
        // the list here, while the method table has the list first, so the two type lists cannot
        // be copied from one another.
        TypeDescriptor const* types[] = { string_type(), boolean_type(), integer_type(), string_type(),
                                          string_type(), TypeOf(IntrinsicType::Single),
                                          TypeOf(IntrinsicType::Double), folder_item_type(),
                                          AppleEventObjectSpecifierDefinition(), AppleEventDescListDefinition(),
                                          AppleEventRecordDefinition(), integer_type(), integer_type(),
                                          integer_type() };
        // Has to run before ClassBuildProperties below, which would otherwise receive rows with
        // nil types.
        for (size_t i = 0; i < std::size(properties); ++i)
            properties[i].type = types[i];
        d.finalizer = CLASS_TABLE_MEMBER(appleEventDestructor);
        ObjectDefinitionSetMembers(&d, ClassBuildProperties(properties, int32_t(std::size(properties))));
        int32_t count = 0;
        // True keeps Send, giving 14 methods. By now the types above have built the record class,
        // so the shared table is already filled in.
        MethodDefinition* methods = parameter_methods(count, true);
        ClassAddMethods(&d, methods, count);
    });
}

// An event without Send and without properties: it takes the first 13 rows of the shared method
// table, the event's size and the event's finalizer, and adds an initializer of its own.
ObjectDefinition* AppleEventRecordDefinition()
{
    static ObjectDefinition s_definition;
    return definition(s_definition, "AppleEventRecord", kAppleEventSize, [](ObjectDefinition& d) {
        d.initializer = CLASS_TABLE_MEMBER(appleEventRecordConstructor);
        d.finalizer = CLASS_TABLE_MEMBER(appleEventDestructor);
        int32_t count = 0;
        MethodDefinition* methods = parameter_methods(count, false);
        ClassAddMethods(&d, methods, count);
    });
}

// This class refers to itself and to the record, which refers back to it. Appending a record, a
// list or a specifier goes to one function, appleEventDescListAppendRecord; the three rows exist
// for their different parameter types.
ObjectDefinition* AppleEventDescListDefinition()
{
    static ObjectDefinition s_definition;
    return definition(s_definition, "AppleEventDescList", kAppleEventSize, [](ObjectDefinition& d) {
        static PropertyDefinition properties[] = {
            CLASS_TABLE_READ_ONLY_AT(0x4, "Count", nullptr, appleEventDescListCount, 0),
        };
        // Replaces the flags that the table macro gave this row; the property tables of the event
        // and the target keep theirs.
        properties[0].flags = 0;
        properties[0].type = integer_type();
        static MethodDefinition methods[] = {
            CLASS_TABLE_METHOD("IntegerItem", nullptr, g_index, 1, appleEventDescListGetIntItem),
            CLASS_TABLE_METHOD("StringItem", nullptr, g_index, 1, appleEventDescListGetStrItem),
            CLASS_TABLE_METHOD("FolderItemItem", nullptr, g_index, 1, appleEventDescListGetFolderItemItem),
            CLASS_TABLE_METHOD("RecordItem", nullptr, g_index, 1, appleEventDescListGetRecordItem),
            CLASS_TABLE_METHOD("BooleanItem", nullptr, g_index, 1, appleEventDescListGetBooleanItem),
            CLASS_TABLE_METHOD("DescListItem", nullptr, g_index, 1, appleEventDescListGetDescListItem),
            CLASS_TABLE_METHOD("ObjectSpecifierItem", nullptr, g_index, 1, appleEventDescListGetObjSpecItem),
            CLASS_TABLE_METHOD("AppendInteger", nullptr, g_integer_value, 1, appleEventDescListAppendInteger),
            CLASS_TABLE_METHOD("AppendString", nullptr, g_string_value, 1, appleEventDescListAppendString),
            CLASS_TABLE_METHOD("AppendFolderItem", nullptr, g_folder_value, 1, appleEventDescListAppendFolderItem),
            CLASS_TABLE_METHOD("AppendRecord", nullptr, g_record_value, 1, appleEventDescListAppendRecord),
            CLASS_TABLE_METHOD("AppendBoolean", nullptr, g_boolean_value, 1, appleEventDescListAppendBoolean),
            CLASS_TABLE_METHOD("AppendDescList", nullptr, g_desc_list_value, 1, appleEventDescListAppendRecord),
            CLASS_TABLE_METHOD("AppendObjectSpecifier", nullptr, g_spec_value, 1, appleEventDescListAppendRecord),
        };
        // Rows 0 to 6 are the item getters and get a type by index; rows 7 to 13 are the appends
        // and keep nil. A row inserted among the getters shifts these numbers.
        methods[0].returnType = integer_type();
        methods[1].returnType = string_type();
        methods[2].returnType = folder_item_type();
        methods[3].returnType = AppleEventRecordDefinition();
        methods[4].returnType = boolean_type();
        // The list's own address, which its creator would also return at this point, since the
        // name is already set.
        methods[5].returnType = &d;
        methods[6].returnType = AppleEventObjectSpecifierDefinition();
        // These three parameter types complete what fill_parameter_types leaves open and must be
        // in place before ClassAddMethods receives the table.
        g_record_value[0].type = AppleEventRecordDefinition();
        g_desc_list_value[0].type = &d;
        g_spec_value[0].type = AppleEventObjectSpecifierDefinition();
        d.initializer = CLASS_TABLE_MEMBER(appleEventDescListConstructor);
        d.finalizer = CLASS_TABLE_MEMBER(appleEventItemDestructor);
        ObjectDefinitionSetMembers(&d, ClassBuildProperties(properties, int32_t(std::size(properties))));
        ClassAddMethods(&d, methods, int32_t(std::size(methods)));
    });
}

// Has no members and asks for no other class, so building it ends every chain of creators that
// reaches it.
ObjectDefinition* AppleEventObjectSpecifierDefinition()
{
    static ObjectDefinition s_definition;
    return definition(s_definition, "AppleEventObjectSpecifier", kAppleEventSize,
                      [](ObjectDefinition& d) { d.finalizer = CLASS_TABLE_MEMBER(appleEventItemDestructor); });
}

// All three members have an empty getter and a setter, so they exist in their assignment form
// alone. The return type is still filled in and gives the member's type.
ObjectDefinition* AppleEventTemplateDefinition()
{
    static ObjectDefinition s_definition;
    return definition(s_definition, "AppleEventTemplate", kAppleEventTemplateSize, [](ObjectDefinition& d) {
        static MethodDefinition methods[] = {
            method("IntegerParam", g_keyword, {}, CLASS_TABLE_MEMBER(aeTemplateSetIntParam)),
            method("StringParam", g_keyword, {}, CLASS_TABLE_MEMBER(aeTemplateSetStringParam)),
            method("FolderItemParam", g_keyword, {}, CLASS_TABLE_MEMBER(aeTemplateSetFolderItemParam)),
        };
        methods[0].returnType = integer_type();
        methods[1].returnType = string_type();
        methods[2].returnType = folder_item_type();
        d.finalizer = CLASS_TABLE_MEMBER(appleEventTemplateDestructor);
        ClassAddMethods(&d, methods, int32_t(std::size(methods)));
    });
}

ObjectDefinition* AppleEventTargetDefinition()
{
    static ObjectDefinition s_definition;
    return definition(s_definition, "AppleEventTarget", kAppleEventTargetSize, [](ObjectDefinition& d) {
        static PropertyDefinition properties[] = {
            CLASS_TABLE_READ_ONLY_AT(0x4, "Remote", nullptr, aeTargetRemoteGetter, 0),
            CLASS_TABLE_READ_ONLY_AT(0x4, "Name", nullptr, aeTargetNameGetter, 0),
            CLASS_TABLE_READ_ONLY_AT(0x4, "Zone", nullptr, aeTargetZoneGetter, 0),
            CLASS_TABLE_READ_ONLY_AT(0x4, "Computer", nullptr, aeTargetComputerGetter, 0),
            CLASS_TABLE_READ_ONLY_AT(0x4, "PortType", nullptr, aeTargetPortTypeGetter, 0),
        };
        properties[0].type = boolean_type();
        // Starts at 1 because Remote, row 0, is the Boolean one; the remaining four rows are
        // strings.
        for (size_t i = 1; i < std::size(properties); ++i)
            properties[i].type = string_type();
        ObjectDefinitionSetMembers(&d, ClassBuildProperties(properties, int32_t(std::size(properties))));
    });
}

// Registration order is not build order. The first call already builds the specifier, list, record
// and template classes through the member types, and the following lines register what exists; the
// target is built by the last line.
void RegisterAppleEventClasses()
{
    RegisterIntrinsicClass(AppleEventDefinition());
    RegisterIntrinsicClass(AppleEventRecordDefinition());
    RegisterIntrinsicClass(AppleEventDescListDefinition());
    RegisterIntrinsicClass(AppleEventObjectSpecifierDefinition());
    RegisterIntrinsicClass(AppleEventTemplateDefinition());
    RegisterIntrinsicClass(AppleEventTargetDefinition());
}

} // extern "C"
