// tests/runtime/global_methods_test.cpp
//
// The global-method table: its records by index, the functions it enters in
// the symbol table, the fields filled at build time, and building once.
#include "database/classes/database_classes.h"
#include "files/folder_item/folder_item.h"
#include "runtime/objects/class_registry.h"

#include "program/application/console_application.h"
#include "program/application/standard_streams.h"
#include "program/builtin_tables/global_methods.h"
#include "runtime/image/symbol_table.h"
#include "tests/support/report_capture.h"
#include "tests/support/start_up_classes.h"

#include <gtest/gtest.h>

#include <string>

// Compares the global-method table and the built-in classes with the symbol table that their
// functions are entered in. Records are fetched by fixed index or through index_of; their fields
// are then compared directly, or a record is added to a temporary definition so that its
// declaration text can be read. The tests of registered classes call StartUpClassesOnce before
// they look anything up by name. This declaration is here for its address, which the record of
// Print must hold.
extern "C" void RuntimeConsolePrint(StringRecord* text);

namespace {

// Building a std::string from a null pointer is undefined, so nil becomes a visible word that a
// failed comparison can print.
std::string text(char const* bytes) { return bytes ? bytes : "<nil>"; }

// Returns the first record that matches both name and form. MsgBox stands at 6 and 7 with form 0,
// so 6 is found; Split has a record in each form, and the second argument chooses between them.
// The tests use the result directly, so the name has to exist: -1 would lead to a null record.
int32_t index_of(char const* name, int32_t extensionForm = 0)
{
    for (int32_t i = 0; i < IntrinsicFunctionCount(); ++i) {
        MethodDefinition const* r = IntrinsicFunctionAt(i);
        if (text(r->name) == name && r->extensionForm == extensionForm)
            return i;
    }
    return -1;
}

TEST(GlobalMethods, RecordsByIndex)
{
    // Stops the test on a wrong count, since the index checks below would then only repeat that
    // one error.
    ASSERT_EQ(IntrinsicFunctionCount(), kIntrinsicFunctionCount);
    struct Case { int32_t index; char const* name; char const* function; uint32_t flags; int32_t form; };
    // The index is checked along with the name because names and functions are not unique: 6 and 7
    // are both MsgBox with different functions, while 39 and 40 are different names for
    // IsCMMClick.
    static constexpr Case cases[] = {
        { 0, "App", "getAppObject", 0x804, 0 },
        { 6, "MsgBox", "RuntimeMsgBox", 0, 0 },
        { 7, "MsgBox", "VB_RuntimeMsgBox", 0, 0 },
        { 13, "AppleMenuFolder", "getAppleMenuFolder", 0x8004, 0 },
        { 24, "TemporaryFolder", "getTemporaryItemsFolder", 0x4, 0 },
        { 39, "IsCMMClick", "IsCMMClick", 0x8000, 0 },
        { 40, "IsContextualClick", "IsCMMClick", 0, 0 },
        { 76, "Left", "StringDBCSLeft", 0x4, 0 },
        { 83, "LeftB", "StringLeft", 0x4, 0 },
        { 107, "Hex", "RuntimeHex", 0x4, 0 },
        { 189, "Print", "RuntimeConsolePrint", 0x804, 0 },
        { 198, "_RuntimeRegisterConsoleAppObject", "RuntimeRegisterConsoleAppObject", 0x4, 0 },
        { 199, "_InitPluginEntrypoints", "_InitPluginEntrypoints", 0x4, 0 },
        { 200, "Mid", "StringDBCSMid2", 0x4, 1 },
        { 234, "InStr", "StringExtendsInStr", 0x4, 1 },
        { 235, "InStrB", "StringExtendsInStrB", 0x4, 1 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.index);
        MethodDefinition const* r = IntrinsicFunctionAt(c.index);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(text(r->name), c.name);
        EXPECT_EQ(text(r->function.name), c.function);
        EXPECT_EQ(r->flags, c.flags);
        EXPECT_EQ(r->extensionForm, c.form);
    }
    // The valid range is 0 to count - 1, and both neighbours of it must give null.
    EXPECT_EQ(IntrinsicFunctionAt(kIntrinsicFunctionCount), nullptr);
    EXPECT_EQ(IntrinsicFunctionAt(-1), nullptr);
    // Records with no function name none.
    EXPECT_EQ(IntrinsicFunctionAt(198)->function.toc, nullptr);
}

TEST(GlobalMethods, FunctionsThatExistAreInTheSymbolTableAndMissingOnesAreNil)
{
    MethodDefinition const* print = IntrinsicFunctionAt(189);
    EXPECT_EQ(print->function.toc, reinterpret_cast<void*>(RuntimeConsolePrint));
    // Symbols go by the function's name, not by the name a program uses: this record is called
    // Print, but its entry is RuntimeConsolePrint. Record and entry must agree on the address.
    RelocEntry const* entry = FindRelocEntry(TALVstring::FromCString("RuntimeConsolePrint"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->code, print->function.toc);
    // The global-method name itself is not a symbol.
    EXPECT_EQ(FindRelocEntry(TALVstring::FromCString("_RuntimeRegisterConsoleAppObject")), nullptr);
    // A function that has not landed leaves its record in place, unregistered.
    MethodDefinition const* nothing = IntrinsicFunctionAt(199);
    EXPECT_EQ(nothing->function.toc, nullptr);
    EXPECT_EQ(FindRelocEntry(TALVstring::FromCString("_InitPluginEntrypoints")), nullptr);
}

TEST(GlobalMethods, ClassTypesAndDelimiterDefaultsAreFilledWhenBuilt)
{
    MethodDefinition const* setProperties = IntrinsicFunctionAt(index_of("_SetProperties"));
    // These types are compared as pointers, so the record must refer to the very definition that
    // the class function returns, not to an equal copy.
    EXPECT_EQ(setProperties->parameters[0].type, ObjectClassDefinition());
    EXPECT_EQ(IntrinsicFunctionAt(index_of("App"))->returnType, ConsoleApplicationDefinition());
    EXPECT_EQ(IntrinsicFunctionAt(index_of("stdout"))->returnType, StandardOutputStreamDefinition());
    EXPECT_EQ(IntrinsicFunctionAt(index_of("stdin"))->returnType, StandardInputStreamDefinition());
    EXPECT_EQ(IntrinsicFunctionAt(index_of("AppleMenuFolder"))->returnType, FolderItemDefinition());
    EXPECT_EQ(IntrinsicFunctionAt(index_of("NewTALVDatabaseOldFormat"))->returnType, DatabaseDefinition());
    // The plain and the extension form are separate records, so the default delimiter has to be
    // filled in for each of them.
    for (int32_t form : { 0, 1 }) {
        for (char const* name : { "Split", "SplitB" }) {
            SCOPED_TRACE(name);
            MethodDefinition const* split = IntrinsicFunctionAt(index_of(name, form));
            ASSERT_EQ(split->parameterCount, 2);
            // The default value is kept as an integer; for a String parameter it holds the address
            // of a string record, and 0 would mean that it was not filled in.
            auto* space = reinterpret_cast<StringRecord*>(split->parameters[1].defaultValue);
            ASSERT_NE(space, nullptr);
            EXPECT_EQ(std::string(StringRecordCString(space)), " ");
        }
    }
    MethodDefinition const* join = IntrinsicFunctionAt(index_of("Join"));
    ASSERT_NE(join->parameters[1].defaultValue, 0u);

    // The declaration text the plug-in interface shows for Split.
    ObjectDefinition owner;
    DefinitionBegin(&owner, "Globals", 0, nullptr);
    // Adding a single record to a temporary definition is enough to have its declaration written
    // out. The default appears there as a quoted space, so this also shows that the filled value
    // reaches the text.
    ClassAddMethods(&owner, IntrinsicFunctionAt(index_of("Split")), 1);
    EXPECT_EQ(std::string(owner.methods->declaration.CString()),
              "source As String, delimiter As String=\" \"");
    EXPECT_EQ(std::string(owner.methods->returnTypeText.CString()), "String()");
}

TEST(GlobalMethods, BuildingAgainAddsNothing)
{
    StartUpClassesOnce();   // the first build adds the names some classes bind
    // Both counts are taken after the first start-up, as names added by that would otherwise look
    // like duplicates from the second build.
    int32_t before = IntrinsicFunctionCount();
    uint32_t symbols = RuntimeRelocEntryCount();
    BuildIntrinsicFunctionTable();
    StartUpClassesOnce();
    EXPECT_EQ(IntrinsicFunctionCount(), before);
    EXPECT_EQ(RuntimeRelocEntryCount(), symbols);
    ReportRecorder reports;
    // A null record is reported and leaves the count unchanged.
    AddIntrinsicFunction(nullptr);
    EXPECT_TRUE(reports.takeAssertion(kGlobalMethodsModule, 870));
    EXPECT_EQ(IntrinsicFunctionCount(), before);
}

TEST(BuiltInClasses, StartUpRegistersObject)
{
    StartUpClassesOnce();
    // The odd capitals show that a class is found by name regardless of case.
    RuntimeClass* object = RuntimeLookupClass(TALVstring::FromCString("oBJECT").record());
    ASSERT_NE(object, nullptr);
    // The way by name and the way by definition must end at the same class object, or type checks
    // by pointer would disagree.
    EXPECT_EQ(object, LookupObjectDefinition(ObjectClassDefinition()));
    EXPECT_EQ(object->objectSize, 24u);
    // Object is the root, so it has no parent.
    EXPECT_EQ(object->parent, nullptr);
    EXPECT_EQ(RuntimeLookupClass(TALVstring::FromCString("NoSuchClass").record()), nullptr);
}

TEST(GlobalMethods, MaxTakesAParameterArrayAndBitwiseAndSixtyFourBits)
{
    ObjectDefinition maxOwner;
    DefinitionBegin(&maxOwner, "Globals", 0, nullptr);
    // ClassAddMethods writes the declaration from the parameter list. Max ends in a ParamArray,
    // which must appear as a keyword before the last parameter, and BitwiseAnd must show UInt64
    // for both parameters and the result.
    ClassAddMethods(&maxOwner, IntrinsicFunctionAt(index_of("Max")), 1);
    ObjectDefinition bitwiseOwner;
    DefinitionBegin(&bitwiseOwner, "Globals", 0, nullptr);
    ClassAddMethods(&bitwiseOwner, IntrinsicFunctionAt(index_of("BitwiseAnd")), 1);
    MethodDescriptor const* max = maxOwner.methods;
    MethodDescriptor const* bitwise = bitwiseOwner.methods;
    EXPECT_EQ(std::string(max->declaration.CString()),
              "value1 As Double, value2 As Double, ParamArray moreValues As Double");
    EXPECT_EQ(std::string(bitwise->declaration.CString()), "value As UInt64, value2 As UInt64");
    EXPECT_EQ(std::string(bitwise->returnTypeText.CString()), "UInt64");
}

TEST(BuiltInClasses, StartUpRegistersRandomAndTheBitwiseModule)
{
    StartUpClassesOnce();
    RuntimeClass* random = RuntimeLookupClass(TALVstring::FromCString("random").record());
    ASSERT_NE(random, nullptr);
    // 24 bytes of header and 55 * 4 = 220 bytes of words make 244; the index and the seed take the
    // other 12.
    EXPECT_EQ(random->objectSize, 256u) << "header, 55 words, index and seed";
    ObjectDefinition* bitwise = LookupIntrinsicModule(TALVstring::FromCString("Bitwise").record());
    ASSERT_NE(bitwise, nullptr);
    // A module has no instances, so its size stays 0.
    EXPECT_EQ(bitwise->objectSize, 0u);
    // Their members reach the symbol table under their function names.
    for (char const* name : { "RandomConstructor", "RandomSeedSetter", "RandomGaussian",
                              "RuntimeBitwiseShiftLeft", "RuntimeOnesCompliment", "rnd", "RuntimeMax",
                              "BitwiseXor" }) {
        SCOPED_TRACE(name);
        // An entry that merely exists is not enough; it has to be bound as well.
        EXPECT_TRUE(RelocEntryIsBound(FindRelocEntry(TALVstring::FromCString(name))));
    }
}

TEST(BuiltInClasses, StartUpRegistersTheValueClassesVariantAndDictionary)
{
    StartUpClassesOnce();
    // The leading underscore belongs to the registered name, and each of these boxes is a class of
    // its own beside Variant.
    for (char const* name : { "_VariantString", "_VariantInt32", "_VariantUInt32", "_VariantInt64",
                              "_VariantUInt64", "_VariantSingle", "_VariantDouble", "_VariantColor",
                              "_VariantBoolean", "Variant", "Dictionary", "Collection" }) {
        SCOPED_TRACE(name);
        EXPECT_NE(RuntimeLookupClass(TALVstring::FromCString(name).record()), nullptr);
    }
    // Currency boxes are made by CurrencyToVariant only: not found by name.
    EXPECT_EQ(RuntimeLookupClass(TALVstring::FromCString("_VariantCurrency").record()), nullptr);
    // These are function names, looked up in the symbol table and not among the classes.
    for (char const* name : { "StringObjectDestructor", "BooleanObjectToColor", "VariantAddRight", "VarType",
                              "dictionaryValueByIndex", "dictionaryValueSetter", "DictionaryLookup" }) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(RelocEntryIsBound(FindRelocEntry(TALVstring::FromCString(name))));
    }
}

} // namespace
