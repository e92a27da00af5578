// program/builtin_tables/global_methods.cpp
//
// The global-method table: the language's global functions (Left, Mid,
// Format, Print, GetFolderItem and the rest), each described by a method
// record like a class method, built once into a vector in table order and
// with every function entered in the symbol table. The plug-in interface
// finds global methods through IntrinsicFunctionCount and IntrinsicFunctionAt.
//
// The records name their functions by strong references to the subsystems
// that define them. Class-typed parameter and result types are filled when
// the table is built, for the classes whose definitions exist.
#include "program/builtin_tables/global_methods.h"

#include "runtime/objects/class_registry.h"
#include "database/classes/database_classes.h"
#include "plugins/fixed_answers/apple_event_classes.h"

#include "files/folder_item/folder_item.h"
#include "files/special_folders/special_folders.h"

#include "runtime/application/application.h"
#include "runtime/exceptions/exception_classes.h"
#include "runtime/objects/runtime_introspection.h"
#include "program/application/console_application.h"
#include "program/application/standard_streams.h"
#include "program/builtin_tables/global_method_records.h"
#include "services/registry/registry_item.h"
#include "services/system/keyboard_module.h"
#include "services/system/system_module.h"

#include "runtime/error_reporter.h"
#include "runtime/memory/simple_vector.h"
#include "runtime/image/symbol_table.h"
#include "text/dates/date_class.h"
#include "text/strings/end_of_line.h"
#include "text/memory_block/memory_block.h"
#include "text/encodings/text_encoding_objects.h"
#include "text/variant/variant_values.h"

namespace {

constexpr int32_t kLineNilRecord = 870;

SimpleVector<MethodDefinition*>& function_table()
{
    static SimpleVector<MethodDefinition*> s_table(0);
    return s_table;
}

bool g_built = false;

// Class-typed fields, filled once with the definitions of their classes.
// A subsystem whose class a global method takes or returns adds it here.
void fill_class_types()
{
    SetGlobalMethodClassType(GlobalClassType::Object, ObjectClassDefinition());
    SetGlobalMethodClassType(GlobalClassType::TextEncoding, TextEncodingDefinition());
    SetGlobalMethodClassType(GlobalClassType::TextConverter, TextConverterDefinition());
    SetGlobalMethodClassType(GlobalClassType::Encodings, EncodingsDefinition());
    SetGlobalMethodClassType(GlobalClassType::EndOfLine, EndOfLineDefinition());
    SetGlobalMethodClassType(GlobalClassType::MemoryBlock, MemoryBlockDefinition());
    SetGlobalMethodClassType(GlobalClassType::ConsoleApplication, ConsoleApplicationDefinition());
    SetGlobalMethodClassType(GlobalClassType::StandardInputStream, StandardInputStreamDefinition());
    SetGlobalMethodClassType(GlobalClassType::StandardOutputStream, StandardOutputStreamDefinition());
    SetGlobalMethodClassType(GlobalClassType::RuntimeException, RuntimeExceptionDefinition());
    SetGlobalMethodClassType(GlobalClassType::Runtime, RuntimeDefinition());
    SetGlobalMethodClassType(GlobalClassType::FolderItem, FolderItemDefinition());
    SetGlobalMethodClassType(GlobalClassType::SpecialFolder, SpecialFolderDefinition());
    SetGlobalMethodClassType(GlobalClassType::Date, DateDefinition());
    SetGlobalMethodClassType(GlobalClassType::Database, DatabaseDefinition());
    SetGlobalMethodClassType(GlobalClassType::RegistryItem, RegistryItemDefinition());
    SetGlobalMethodClassType(GlobalClassType::Keyboard, KeyboardDefinition());
    SetGlobalMethodClassType(GlobalClassType::SystemClass, SystemClassDefinition());
    SetGlobalMethodClassType(GlobalClassType::Variant, VariantDefinition());
    SetGlobalMethodClassType(GlobalClassType::AppleEvent, AppleEventDefinition());
    SetGlobalMethodClassType(GlobalClassType::AppleEventTarget, AppleEventTargetDefinition());
    ResolveGlobalMethodClassTypes();
}

void build_table()
{
    fill_class_types();
    FillGlobalMethodDefaults();
    AddIntrinsicFunctions(GlobalMethodRecords(), GlobalMethodRecordCount());
}

void register_named(MemberDefinition const& member)
{
    if (member.name && member.toc)
        RuntimeAddRelocEntry(member.name, member.toc);
}

} // namespace

extern "C" {

void BuildIntrinsicFunctionTable()
{
    if (g_built)
        return;
    g_built = true;
    build_table();
}

int32_t IntrinsicFunctionCount()
{
    BuildIntrinsicFunctionTable();
    return int32_t(function_table().Count());
}

MethodDefinition* IntrinsicFunctionAt(int32_t index)
{
    BuildIntrinsicFunctionTable();
    SimpleVector<MethodDefinition*> const& table = function_table();
    if (index < 0 || uint32_t(index) >= table.Count())
        return nullptr;
    return table.Data()[index];
}

void AddIntrinsicFunction(MethodDefinition* record)
{
    if (!record) {
        ReportFailedAssertion(kGlobalMethodsModule, kLineNilRecord, "item");
        return;
    }
    function_table().Append(record);
    register_named(record->function);
    register_named(record->setter);
}

void AddIntrinsicFunctions(MethodDefinition* records, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        AddIntrinsicFunction(&records[i]);
}

} // extern "C"
