// services/registry/registry_item.cpp: the RegistryItem class.
#include "services/registry/registry_item.h"

#include "runtime/error_reporter.h"
#include "runtime/exceptions/exception_classes.h"
#include "runtime/exceptions/exception_raise.h"
#include "runtime/objects/class_definitions.h"
#include "runtime/objects/class_registry.h"
#include "runtime/objects/objects.h"
#include "services/registry/registry_variants.h"
#include "text/memory_block/memory_block.h"

#include <cstring>
#include <iterator>
#include <new>

namespace {

// Gives compiled code a RegistryItem object over a RegistryKey that the item owns through
// mRegItem. Reads look up the value's kind, fill a RegistryReadValue and box it as a Variant;
// writes unbox the Variant into a RegistryWriteValue and pick the setter from its type code.
// Navigation opens or creates another key and wraps it in a new item of the same class, so items
// never share a key. The class definition is built on the first request, and its member tables
// point at the extern "C" entry points below.
constexpr char kModule[] = "RegistryAccessors";

RegistryItemObject* as_item(RuntimeObject* object) { return reinterpret_cast<RegistryItemObject*>(object); }

// Answers null both for a nil item and for an item that holds no key, so callers that must tell
// the two apart test the item first.
RegistryKey* key_of(RuntimeObject* item) { return item ? as_item(item)->mRegItem : nullptr; }

TALVstring borrowed(StringRecord* text) { return TALVstring::share(text); }

void raise_access_error() { RuntimeRaiseNewException(RegistryAccessErrorExceptionDefinition()); }

// A new item of the class of `item` holding `key`, or a raise of
// RegistryAccessErrorException when there is no key.
RuntimeObject* item_with(RuntimeObject* item, RegistryKey* key)
{
    // The key belongs to this function from the call on: it ends up in the new item or is deleted
    // when no item could be made. A null key is how the open and create calls report failure, and
    // it becomes the access exception here.
    if (!key) {
        raise_access_error();
        return nullptr;
    }
    RuntimeObject* result = NewRegistryItemLike(item);
    if (!result) {
        RegistryKeyDelete(key);
        return nullptr;
    }
    as_item(result)->mRegItem = key;
    return result;
}

// The index below `count`, compared unsigned; raises OutOfBoundsException.
bool in_bounds(int32_t index, int32_t count)
{
    // The cast folds the negative test into the upper one: with a count of 3, index -1 becomes
    // 4294967295 and fails just as 3 does, while 0 to 2 pass. A count of 0 rejects every index.
    if (uint32_t(index) < uint32_t(count))
        return true;
    RaiseOutOfBoundsException();
    return false;
}

// Takes the value by reference because a binary block is moved out of it rather than copied. A
// kind without a case gives nil, which is how an unreadable value reaches compiled code.
RuntimeObject* boxed(RegistryReadValue& value)
{
    switch (value.kind) {
    case kRegistryKindString:
    case kRegistryKindMultiString:
        return RegistryVariantFromString(value.text.record());
    case kRegistryKindDWord:
        return RegistryVariantFromInteger(value.integer);
    case kRegistryKindQWord:
        return RegistryVariantFromUInt64(value.wide);
    case kRegistryKindBinary:
        return std::exchange(value.block, nullptr);   // an object is its own Variant
    default:
        return nullptr;
    }
}

// Reduces a Variant to the one field its type code uses; RegistryItemWriteValue switches on the
// same codes, so the two lists must stay in step. A code without a case here keeps only varType,
// and the writer then stores nothing.
RegistryWriteValue unboxed(RuntimeObject* variant)
{
    RegistryWriteValue value;
    value.varType = RegistryVariantType(variant);
    switch (value.varType) {
    case 2:
        // The bits are kept and the sign is not: -1 is carried as 4294967295, the form a DWORD
        // takes.
        value.integer = uint32_t(RegistryVariantInteger(variant));
        break;
    case 3:
        value.wide = RegistryVariantUInt64(variant);
        break;
    case 11:
        value.integer = RegistryVariantBoolean(variant) ? 1 : 0;
        break;
    case 16:
        value.integer = RegistryVariantColor(variant);
        break;
    case 5:
    case 7:
    case 8:
        // Codes 5, 7 and 8 are all stored as text, so such a value reads back as a string and not
        // as its former type.
        value.text = TALVstring::adopt(RegistryVariantString(variant));
        break;
    case 9:
        // The object is passed along without a reference being added here, so the Variant must
        // outlive the write.
        value.object = variant;
        break;
    default:
        break;
    }
    return value;
}

RuntimeObject* read_boxed(RuntimeObject* item, TALVstring const& name)
{
    RegistryReadValue value = RegistryItemReadValue(key_of(item), name, false);
    return boxed(value);
}

void write_unboxed(RuntimeObject* item, TALVstring const& name, RuntimeObject* variant, bool defaultForm)
{
    // Only a setter that reports failure raises. A Variant with no registry form counts as success
    // in RegistryItemWriteValue, so assigning one changes nothing and raises nothing.
    if (!RegistryItemWriteValue(key_of(item), name, unboxed(variant), defaultForm))
        raise_access_error();
}

// ---- Class tables ----


PropertyDefinition g_properties[] = {
    CLASS_TABLE_READ_ONLY(0x84, "Parent", nullptr, RegistryParentGetter),
    CLASS_TABLE_READ_ONLY(0x84, "KeyCount", TypeOf(IntrinsicType::Integer), RegistryItemKeyCountGetter),
    CLASS_TABLE_READ_ONLY(0x84, "FolderCount", TypeOf(IntrinsicType::Integer), RegistryItemFolderCountGetter),
    CLASS_TABLE_READ_ONLY(0x84, "Path", TypeOf(IntrinsicType::String), RegistryItemPathGetter),
};

ParameterDefinition g_path_create[] = {
    { "Path", TypeOf(IntrinsicType::String), 0, 0, 0, {} },
    { "Create", TypeOf(IntrinsicType::Boolean), kParameterOptional, 1, 0, {} },
};
ParameterDefinition g_source[] = {
    { "Source", nullptr, 0, 0, 0, {} },   // RegistryItem, set when built
};
// Shared by AddFolder, Delete, Value by name and Child; a change here alters the signature of all
// four.
ParameterDefinition g_name[] = {
    { "Name", TypeOf(IntrinsicType::String), 0, 0, 0, {} },
};
ParameterDefinition g_index[] = {
    { "Index", TypeOf(IntrinsicType::Integer), 0, 0, 0, {} },
};

// The order matters, since kItemResults and kVariantResults address entries by position; a row
// inserted in the middle shifts the return types onto the wrong methods. A null return type on a
// row outside those lists stays null, as for the constructors and Delete.
MethodDefinition g_methods[] = {
    CLASS_TABLE_METHOD("RegistryItem", nullptr, g_path_create, 2, RegistryItemPathCtor),
    CLASS_TABLE_METHOD("RegistryItem", nullptr, g_source, 1, RegistryItemCopyCtor),
    CLASS_TABLE_METHOD("AddFolder", nullptr, g_name, 1, RegistryItemAddFolder),
    CLASS_TABLE_METHOD("Delete", nullptr, g_name, 1, RegistryItemDelete),
    CLASS_TABLE_ACCESS("Value", nullptr, g_name, 1, RegistryItemValueGetter, RegistryItemValueSetter),
    CLASS_TABLE_ACCESS("Value", nullptr, g_index, 1, RegistryItemNumValueGetter, RegistryItemNumValueSetter),
    CLASS_TABLE_ACCESS("DefaultValue", nullptr, nullptr, 0, RegistryItemDefaultValueGetter,
                       RegistryItemDefaultValueSetter),
    CLASS_TABLE_METHOD("Child", nullptr, g_name, 1, RegistryItemChild),
    CLASS_TABLE_METHOD("Item", nullptr, g_index, 1, RegistryItemItem),
    CLASS_TABLE_METHOD("Name", TypeOf(IntrinsicType::String), g_index, 1, RegistryItemNameGetter),
    CLASS_TABLE_METHOD("KeyType", TypeOf(IntrinsicType::Integer), g_index, 1, RegistryItemKeyTypeGetter),
};

// Methods whose result is a RegistryItem, and those whose result is a Variant.
constexpr int kItemResults[] = { 2, 7, 8 };
// Counting from 0, entries 4 and 5 are Value by name and by index and 6 is DefaultValue; in the
// list above, 2 is AddFolder, 7 is Child and 8 is Item.
constexpr int kVariantResults[] = { 4, 5, 6 };

} // namespace

ObjectDefinition* RegistryItemDefinition()
{
    static ObjectDefinition s_definition;
    // The class name doubles as the mark that building has begun, so later calls return the same
    // address without adding the members twice.
    if (s_definition.className.Length())
        return &s_definition;
    DefinitionBegin(&s_definition, "RegistryItem", sizeof(RegistryItemObject), nullptr);
    s_definition.finalizer = CLASS_TABLE_MEMBER(RegistryItemDestructor);
    // Parent and the copy constructor's Source have the class itself as their type, which has no
    // address to name in the static tables. These slots and the return types are filled in before
    // the tables are handed over.
    g_properties[0].type = &s_definition;
    g_source[0].type = &s_definition;
    for (int index : kItemResults)
        g_methods[index].returnType = &s_definition;
    for (int index : kVariantResults)
        g_methods[index].returnType = RegistryVariantDefinition();
    ObjectDefinitionSetMembers(&s_definition, ClassBuildProperties(g_properties, int32_t(std::size(g_properties))));
    ClassAddMethods(&s_definition, g_methods, int32_t(std::size(g_methods)));
    s_definition.built = 1;
    return &s_definition;
}

// The kind is stored last, after the data has been fetched, so an early return leaves it at its
// initial setting and no half-read value is taken for a real one.
RegistryReadValue RegistryItemReadValue(RegistryKey const* key, TALVstring const& name, bool defaultForm)
{
    RegistryReadValue value;
    if (!key)
        return value;
    int32_t kind = RegistryKeyValueKind(key, name);
    // The default form accepts just string, DWORD and QWORD; a multi-string or binary default
    // value is treated as unreadable.
    if (defaultForm && kind != kRegistryKindString && kind != kRegistryKindDWord && kind != kRegistryKindQWord)
        return value;
    switch (kind) {
    case kRegistryKindString:
    case kRegistryKindMultiString:
        value.text = RegistryKeyGetStringValue(key, name, true);
        break;
    case kRegistryKindDWord:
        value.integer = RegistryKeyGetDWordValue(key, name);
        break;
    case kRegistryKindQWord:
        value.wide = uint64_t(RegistryKeyGetQWordValue(key, name));
        break;
    case kRegistryKindBinary: {
        uint32_t size = 0;
        uint8_t* bytes = RegistryKeyGetBinaryValue(key, name, &size);
        value.block = CreateMemoryBlock(int32_t(size));
        // An empty value still yields a block of size 0; the copy is skipped because there may be
        // no source buffer to read from.
        if (value.block && size)
            std::memcpy(reinterpret_cast<MemoryBlockObject*>(value.block)->data, bytes, size);
        // The buffer is this function's to free, and freeing it before the block is tested covers
        // the failed allocation as well.
        delete[] bytes;
        if (!value.block)
            return value;
        break;
    }
    default:
        return value;
    }
    value.kind = kind;
    return value;
}

// False means that a setter failed. True also covers values that are passed over without a write,
// so it does not prove that anything was stored.
bool RegistryItemWriteValue(RegistryKey const* key, TALVstring const& name, RegistryWriteValue const& value,
                            bool defaultForm)
{
    switch (value.varType) {
    case 2:
    case 11:
    case 16:
        // Integers, Booleans and colors share the DWORD form, so a Boolean true is stored as 1 and
        // later reads back as an Integer.
        return defaultForm ? RegistryKeySetDefaultDWord(key, value.integer)
                           : RegistryKeySetDWordValue(key, name, value.integer);
    case 3:
        return defaultForm ? RegistryKeySetDefaultQWord(key, value.wide) : RegistryKeySetQWordValue(key, name, value.wide);
    case 5:
    case 7:
    case 8:
        return defaultForm ? RegistryKeySetDefaultString(key, value.text)
                           : RegistryKeySetStringValue(key, name, value.text, false);
    case 9: {
        // Only a MemoryBlock has bytes to store, and only under a named value. The null test has
        // to come before the class test, which needs an object.
        if (defaultForm || !value.object
            || !RuntimeObjectIsa(value.object, LookupObjectDefinition(MemoryBlockDefinition())))
            return true;
        auto* block = reinterpret_cast<MemoryBlockObject*>(value.object);
        if (!block->sizeKnown)
            return true;   // a window onto memory of unknown size has no bytes to store
        return RegistryKeySetBinaryValue(key, name, block->data, uint32_t(block->size));
    }
    default:
        // Nil, Single, Currency and codes without a registry form.
        return true;
    }
}

extern "C" {

void RegistryItemPathCtor(RuntimeObject* item, StringRecord* path, bool create)
{
    if (!item) {
        RaiseNilObjectException();
        return;
    }
    auto* key = new (std::nothrow) RegistryKey;
    // The new key is opened before the item is touched, so a failed open leaves the item's present
    // key in place. Failed allocation ends in the same access exception, with RegistryKeyDelete
    // called on null.
    if (!key || !RegistryKeyOpen(key, borrowed(path), create)) {
        RegistryKeyDelete(key);
        raise_access_error();
        return;
    }
    // Installs the new key and deletes the one the item held before, which is null on first
    // construction.
    RegistryKeyDelete(std::exchange(as_item(item)->mRegItem, key));
}

void RegistryItemCopyCtor(RuntimeObject* item, RuntimeObject* source)
{
    if (!item || !source) {
        RaiseNilObjectException();
        return;
    }
    auto* key = new (std::nothrow) RegistryKey;
    if (!key) {
        RuntimeRaiseNewException(OutOfMemoryExceptionDefinition());
        return;
    }
    // A source without a key is accepted and gives the item a fresh RegistryKey with nothing
    // copied into it. Copying before the old key is deleted also keeps an item copied from itself
    // valid.
    if (RegistryKey* from = key_of(source))
        RegistryKeyCopy(key, from);
    RegistryKeyDelete(std::exchange(as_item(item)->mRegItem, key));
}

RuntimeObject* RegistryParentGetter(RuntimeObject* item, int32_t)
{
    if (!item) {
        RaiseNilObjectException();
        return nullptr;
    }
    // A key for which no parent can be opened raises the access exception instead of returning
    // nil.
    return item_with(item, RegistryKeyOpenParent(key_of(item)));
}

int32_t RegistryItemKeyCountGetter(RuntimeObject* item, int32_t)
{
    if (!item) {
        RaiseNilObjectException();
        return 0;
    }
    // KeyCount counts the values in the key; the keys below it are what FolderCount reports.
    return RegistryKeyValueCount(key_of(item));
}

int32_t RegistryItemFolderCountGetter(RuntimeObject* item, int32_t)
{
    if (!item) {
        RaiseNilObjectException();
        return 0;
    }
    return RegistryKeySubKeyCount(key_of(item));
}

StringRecord* RegistryItemPathGetter(RuntimeObject* item, int32_t)
{
    if (!item) {
        RaiseNilObjectException();
        return nullptr;
    }
    // The string is released from its holder so that it outlives this function and passes to the
    // caller.
    return RegistryKeyPath(key_of(item)).leak();
}

RuntimeObject* RegistryItemAddFolder(RuntimeObject* item, StringRecord* name)
{
    if (!item) {
        RaiseNilObjectException();
        return nullptr;
    }
    return item_with(item, RegistryKeyCreateSubKey(key_of(item), borrowed(name)));
}

RuntimeObject* RegistryItemChild(RuntimeObject* item, StringRecord* name)
{
    if (!item) {
        RaiseNilObjectException();
        return nullptr;
    }
    return item_with(item, RegistryKeyOpenSubKey(key_of(item), borrowed(name)));
}

RuntimeObject* RegistryItemItem(RuntimeObject* item, int32_t index)
{
    if (!item) {
        RaiseNilObjectException();
        return nullptr;
    }
    // Counting and opening are separate steps, so a subkey removed in between can pass this test;
    // if the open then gives no key, item_with raises the access exception.
    if (!in_bounds(index, RegistryKeySubKeyCount(key_of(item))))
        return nullptr;
    return item_with(item, RegistryKeyOpenSubKeyByIndex(key_of(item), index));
}

void RegistryItemDelete(RuntimeObject* item, StringRecord* name)
{
    if (!item) {
        RaiseNilObjectException();
        return;
    }
    TALVstring text = borrowed(name);
    // A value is tried first and a subkey only when no value was deleted. If both bear the name,
    // the first call removes the value and a second one the subkey. The subkey result is not
    // looked at, so a name that matches neither raises nothing here.
    if (!RegistryKeyDeleteValue(key_of(item), text))
        RegistryKeyDeleteSubKey(key_of(item), text);
}

RuntimeObject* RegistryItemValueGetter(RuntimeObject* item, StringRecord* name)
{
    if (!item || !key_of(item)) {
        // A nil item or a missing key is reported as a failed assertion here, not raised as an
        // exception like in the neighbouring members; the item test picks which of the two
        // conditions is named.
        ReportFailedAssertion(kModule, item ? 172 : 171, item ? "obj->mRegItem" : "obj");
        return nullptr;
    }
    return read_boxed(item, borrowed(name));
}

void RegistryItemValueSetter(RuntimeObject* item, StringRecord* name, RuntimeObject* value)
{
    if (!item) {
        RaiseNilObjectException();
        return;
    }
    write_unboxed(item, borrowed(name), value, false);
}

RuntimeObject* RegistryItemNumValueGetter(RuntimeObject* item, int32_t index)
{
    if (!item) {
        RaiseNilObjectException();
        return nullptr;
    }
    if (!in_bounds(index, RegistryKeyValueCount(key_of(item))))
        return nullptr;
    // The index is turned into a name and the read then goes by that name, so both forms of Value
    // convert alike.
    return read_boxed(item, RegistryKeyValueName(key_of(item), index));
}

void RegistryItemNumValueSetter(RuntimeObject* item, int32_t index, RuntimeObject* value)
{
    if (!item) {
        RaiseNilObjectException();
        return;
    }
    // The index must belong to an existing value, so this form can replace a value but not append
    // one: with 3 values, index 3 raises OutOfBoundsException.
    if (!in_bounds(index, RegistryKeyValueCount(key_of(item))))
        return;
    write_unboxed(item, RegistryKeyValueName(key_of(item), index), value, false);
}

RuntimeObject* RegistryItemDefaultValueGetter(RuntimeObject* item)
{
    if (!item) {
        RaiseNilObjectException();
        return nullptr;
    }
    // The true flag limits the read to string, DWORD and QWORD; for other kinds the result is nil.
    RegistryReadValue value = RegistryItemReadValue(key_of(item), TALVstring::FromCString(""), true);
    return boxed(value);
}

void RegistryItemDefaultValueSetter(RuntimeObject* item, RuntimeObject* value)
{
    if (!item) {
        RaiseNilObjectException();
        return;
    }
    // With the default form set, the writer uses the setters that take no name, and an object,
    // even a MemoryBlock, is ignored without a raise.
    write_unboxed(item, TALVstring::FromCString(""), value, true);
}

StringRecord* RegistryItemNameGetter(RuntimeObject* item, int32_t index)
{
    if (!item) {
        RaiseNilObjectException();
        return nullptr;
    }
    return RegistryKeyValueName(key_of(item), index).leak();
}

int32_t RegistryItemKeyTypeGetter(RuntimeObject* item, int32_t index)
{
    if (!item || !key_of(item)) {
        ReportFailedAssertion(kModule, item ? 562 : 561, item ? "obj->mRegItem" : "obj");
        return kRegistryKindNone;
    }
    // The result is a kind code such as those RegistryItemReadValue switches on, fetched without
    // reading the value's data.
    return RegistryKeyValueKindByIndex(key_of(item), index);
}

void RegistryItemDestructor(RuntimeObject* item)
{
    // Clearing the field while taking the key out means that a repeated call finds nothing left to
    // delete twice.
    if (item)
        RegistryKeyDelete(std::exchange(as_item(item)->mRegItem, nullptr));
}

RuntimeObject* NewRegistryItemLike(RuntimeObject* item)
{
    if (!item) {
        ReportFailedAssertion(kModule, 36, "entry");
        return nullptr;
    }
    // Uses the runtime class of the given item, so navigating from an instance of a subclass
    // yields that subclass. The key is left for the caller to install, as item_with does.
    return RuntimeNewObject(RuntimeClassOf(item));
}

// Always nil, so callers must be ready for no item.
RuntimeObject* RuntimeGetDefaultApplicationRegistryItem() { return nullptr; }

RuntimeObject* GetIDERegistryKey()
{
    RuntimeObject* item = CreateInstance(RegistryItemDefinition());
    // The key is opened only once there is an item to own it. The item is returned even if no key
    // was obtained, and mRegItem is then null.
    if (item)
        as_item(item)->mRegItem = OpenIDERegistryKey();
    return item;
}

} // extern "C"
