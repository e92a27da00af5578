// tests/plugins/fixed_answers_test.cpp
//
// The callbacks and entry points that answer with fixed values or plain
// field accesses in a console program, the program and encoding queries,
// data sources, tray items and the database accessors.
#include "plugins/callbacks/database_callbacks.h"
#include "plugins/callbacks/environment_callbacks.h"
#include "plugins/callbacks/property_values.h"
#include "plugins/fixed_answers/apple_event_entry_points.h"
#include "plugins/fixed_answers/ui_entry_points.h"
#include "plugins/panes/control_fields.h"
#include "runtime/application/application.h"
#include "runtime/image/symbol_table.h"
#include "runtime/objects/class_registry.h"
#include "runtime/objects/objects.h"
#include "tests/support/report_capture.h"
#include "tests/support/start_up_classes.h"
#include "tests/support/string_bytes.h"
#include "text/encodings/text_encoding.h"

#include <gtest/gtest.h>

#include <cstring>

extern "C" {
// Calls the small entry points that plug-ins use, some by name through the symbol table and the
// others directly, and checks their answers, the fields they write and the references they take.
// Many of the objects passed in are zeroed structs on the stack, cast to RuntimeObject*, so their
// reference counts start at 1 where a release is expected and must not reach zero. Script code,
// stack limit, data sources and database layout belong to the whole process, which is why tests
// that change them also put them back.
int32_t paneIntGetter(RuntimeObject* control, uint32_t offsets);
void paneIntSetter(RuntimeObject* control, uint32_t offsets, int32_t value);
bool TALVGetControlFocus(RuntimeObject* control);
int32_t GetControlVisible(RuntimeObject* control);
bool TALVGetControlEnabled(RuntimeObject* control);
void PluginGetControlBounds(RuntimeObject* control, Rect* out);
StringRecord* TALVGetControlName(RuntimeObject* control);
RuntimeObject* getControlWindow(RuntimeObject* control);
void* TALVGetControlHandle(RuntimeObject* control);
void enableMenuItems();
void RuntimeControlDrawInto(RuntimeObject* control, RuntimeObject* graphics, int32_t x, int32_t y);
}

namespace {


// The functions have different signatures, so each is called through one common pointer type with
// two null arguments and its result is read as a plain number.
TEST(PluginFixedAnswers, AnswerAtOnceThroughTheSymbolTable)
{
    // Each is reached by name, as a plug-in or an image reaches it.
    struct Case {
        char const* name;
        uintptr_t result;
    };
    Case const cases[] = {
        { "TALVGetPictureMask", 0 },       { "TALVBuildPictureFromDIB", 0 },
        { "TALVGraphicsDC", 0 },           { "TALVenterMovies", 0 },
        { "TALVLockPictureDescription", 0 }, { "TALVDBConnectionDialogCreate", 0 },
        { "TALVGetCommandLineForUnix", 0 }, { "TALVinRuntime", 1 },
        { "PluginDefaultControlFontSize", 12 }, { "RuntimeMenuReference", 0 },
        { "RuntimeControlDefaultHeight", 0 }, { "ctlPosGetter", 0 },
        { "NilCreatePane", 0 },            { "appleEventReplyIntegerGetter", 0 },
        { "appleEventSend", 0 },           { "aeTargetNewAppleEvent", 0 },
        { "appleEventDescListCount", 0 },  { "aeTargetNameGetter", 0 },
        { "TALVGetControlParent", 0 },     { "TALVIsHIViewWindow", 0 },
        { "TALVGetWindowHandle", 0 },      { "TALVInDebugMode", 0 },
    };
    for (Case const& c : cases) {
        RelocEntry const* entry = FindRelocEntry(str(c.name));
        ASSERT_TRUE(RelocEntryIsBound(entry)) << c.name;
        auto function = reinterpret_cast<uintptr_t (*)(void*, void*)>(entry->code);
        // A function that returns a bool or a byte sets only the low byte of the result and may
        // leave anything above it. For small expected values such as 1 or 12 the mask is 0xFF, so
        // just that byte is compared.
        EXPECT_EQ(function(nullptr, nullptr) & (c.result > 0xFF ? ~uintptr_t(0) : 0xFF), c.result)
            << c.name;
    }
    // Floating-point results do not come back where integers do, so these two are called with
    // their real types and not through the table.
    EXPECT_EQ(appleEventReplySingleGetter(), 0.0f);
    EXPECT_EQ(appleEventGetDoubleParam(), 0.0);
}

TEST(PluginFixedAnswers, ExportedOnlyEntryPointsAnswerAtOnceAndHaveNoSymbolRecord)
{
    // Exported functions that are no records of the symbol table: the
    // resolver must not find them, and called directly they answer nil or
    // do nothing.
    using Answer = void* (*)();
    // Holds the function itself next to its name, since the name cannot be used to reach it.
    struct Case {
        char const* name;
        Answer function;
    };
    Case const answers[] = {
        { "getNamedObjectDescriptor", getNamedObjectDescriptor },
        { "getUniqueIDObjectDescriptor", getUniqueIDObjectDescriptor },
        { "getOrdinalObjectDescriptor", getOrdinalObjectDescriptor },
        { "getIndexedObjectDescriptor", getIndexedObjectDescriptor },
        { "getPropertyObjectDescriptor", getPropertyObjectDescriptor },
        { "getStringComparisonObjectDescriptor", getStringComparisonObjectDescriptor },
        { "getRangeObjectDescriptor", getRangeObjectDescriptor },
        { "getTestObjectDescriptor", getTestObjectDescriptor },
    };
    for (Case const& c : answers) {
        EXPECT_FALSE(RelocEntryIsBound(FindRelocEntry(str(c.name)))) << c.name;
        EXPECT_EQ(c.function(), nullptr) << c.name;
    }
    for (char const* name : { "buildMovie", "markMovieDirty", "PluginSetDelegateResolver",
                              "RuntimeShowAsWindow", "RuntimeControlDrawInto" })
        EXPECT_FALSE(RelocEntryIsBound(FindRelocEntry(str(name)))) << name;
    // Its address serves as an opaque argument. The value still being 0 afterwards shows that
    // nothing was written through it.
    int movie = 0;
    EXPECT_EQ(buildMovie(&movie), nullptr);
    markMovieDirty(&movie);
    markMovieDirty(nullptr);
    EXPECT_EQ(movie, 0);
    PluginSetDelegateResolver(&movie);
    PluginSetDelegateResolver(nullptr);
    RuntimeShowAsWindow(nullptr);
    RuntimeControlDrawInto(nullptr, nullptr, 1, 2);
}

TEST(PluginFixedAnswers, ProgramAndEncodingQueries)
{
    // A null string has no encoding of its own and answers with the system's. Setting an encoding
    // on null, further down, has to be harmless.
    EXPECT_EQ(TALVGetStringEncoding(nullptr), GetSystemEncoding()) << "not 0";
    TALVstring s = str("a&b&&c");
    TALVSetStringEncoding(s.record(), kEncodingUTF8);
    EXPECT_EQ(TALVGetStringEncoding(s.record()), kEncodingUTF8);
    TALVSetStringEncoding(nullptr, kEncodingUTF8);

    // Copying the string adds a holder of the same record, so stripping must not edit the record
    // in place.
    TALVstring shared = s;   // another holder keeps the text as it was
    // The function replaces the record behind the pointer, so the variable needs a reference of
    // its own. adopt() then takes over the result without adding another.
    StringRecord* variable = s.Retain();
    TALVStripAmpersands(&variable);
    TALVstring stripped = TALVstring::adopt(variable);
    // A single ampersand disappears and a doubled one becomes one: a&b&&c turns into ab&c.
    EXPECT_STREQ(stripped.CString(), "ab&c");
    EXPECT_STREQ(shared.CString(), "a&b&&c");
    TALVStripAmpersands(nullptr);

    // The very same record comes back with one more reference, which the caller has to release.
    int32_t before = s.record()->refCount;
    StringRecord* same = PluginInterpretConstantValue(s.record());
    EXPECT_EQ(same, s.record());
    EXPECT_EQ(s.record()->refCount, before + 1);
    StringRecordRelease(same);

    // Both functions return a reference that the caller owns, so adopt() is used and releases it
    // at the end.
    TALVstring font = TALVstring::adopt(PluginDefaultControlFont());
    TALVstring caption = TALVstring::adopt(PluginDefaultControlCaption());
    EXPECT_STREQ(font.CString(), "System");
    EXPECT_STREQ(caption.CString(), "Untitled");

    // Saved because the code is shared by the whole process. The checks in between are EXPECTs,
    // which carry on after a failure, so the value is put back in either case.
    int32_t script = RuntimeSystemScriptCode();
    RuntimeSetSystemScriptCode(0);
    EXPECT_EQ(TALVGetWin32Charset(), 1);
    RuntimeSetSystemScriptCode(13);
    EXPECT_EQ(TALVGetWin32Charset(), 128);
    RuntimeSetSystemScriptCode(script);

    uint32_t limit = TALVGetStackLimit();
    // The amount added only has to make the new limit differ from the old one, which is restored
    // afterwards.
    TALVSetStackLimit(limit + 4096);
    EXPECT_EQ(TALVGetStackLimit(), limit + 4096);
    TALVSetStackLimit(limit);
    EXPECT_EQ(GetEventInstance(nullptr, nullptr), nullptr);
    EXPECT_EQ(GetInterfaceRoutine(nullptr, "Readable", "Read"), nullptr);
}

// A made-up address that is only compared and never followed.
RuntimeObject* g_opened = reinterpret_cast<RuntimeObject*>(uintptr_t(0x1234));
int32_t g_openedLength = 0;
// Records the length just as the second opener does, so it is the returned object that tells which
// of the two was called.
RuntimeObject* open_first(void const*, int32_t length)
{
    g_openedLength = length;
    return nullptr;
}
RuntimeObject* open_second(void const*, int32_t length)
{
    g_openedLength = length;
    return g_opened;
}

// The engine is registered twice under names that differ only in case and looked up in a third
// spelling, so both the matching and the order are tested at once.
TEST(PluginDataSources, TheNewestOfANameWinsIgnoringCase)
{
    // The list of sources is shared by the process. It is emptied before the test so that earlier
    // entries cannot answer, and after it so that these openers do not stay behind.
    PluginDataSourcesResetForTesting();
    RegisterDataSource("MyEngine", open_first);
    RegisterDataSource("myengine", open_second);
    TALVstring name = str("MYENGINE");
    // The length is handed on as given: "x" is passed with 7, and 7 is what the opener receives.
    EXPECT_EQ(OpenRegisteredDataSource(name.record(), "x", 7), g_opened);
    EXPECT_EQ(g_openedLength, 7);
    TALVstring other = str("talvdb");
    EXPECT_EQ(OpenRegisteredDataSource(other.record(), nullptr, 0), nullptr);
    PluginDataSourcesResetForTesting();
}

// The zeroed struct has a null pane and a null window, so each answer has to come from the
// control's own fields or be a default.
TEST(PluginControls, WithoutAPaneTheControlsOwnFieldsAnswer)
{
    ControlFields control {};
    auto* object = reinterpret_cast<RuntimeObject*>(&control);
    control.visible = 1;
    control.enabled = 0;
    // The order is top, left, bottom, right, so bottom reads 30 and right reads 40.
    control.bounds = { 1, 2, 30, 40 };
    EXPECT_EQ(GetControlVisible(object), 1);
    EXPECT_EQ(GetControlVisible(nullptr), 0);
    EXPECT_FALSE(TALVGetControlEnabled(object));
    EXPECT_FALSE(TALVGetControlFocus(object));
    EXPECT_EQ(TALVGetControlHandle(object), nullptr);
    Rect r {};
    PluginGetControlBounds(object, &r);
    EXPECT_EQ(r.bottom, 30);
    EXPECT_EQ(r.right, 40);
    PluginGetControlBounds(object, nullptr);
    EXPECT_EQ(TALVGetControlName(nullptr), nullptr);

    // Two offsets are packed into one number: the control's field in the low ten bits and a second
    // offset, 12, above them. Without a pane only the first is used, and it has to stay below 1024
    // to fit.
    uint32_t const offsets = uint32_t(offsetof(ControlFields, name)) | (12u << 10);
    paneIntSetter(object, offsets, 77);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(control.name), 77u) << "stored into the control only";
    EXPECT_EQ(paneIntGetter(object, offsets), 77);
    // The name field now holds the number 77, which is no string, so it is cleared before anything
    // can treat it as one.
    control.name = nullptr;

    WindowFields outer {};
    WindowFields inner {};
    // The control's window lies inside another one. The search follows parentWindow outwards and
    // returns the outermost, with a reference added for the caller, so its count goes from 1 to 2.
    inner.parentWindow = reinterpret_cast<RuntimeObject*>(&outer);
    outer.header.refCount = 1;
    control.window = reinterpret_cast<RuntimeObject*>(&inner);
    RuntimeObject* window = getControlWindow(object);
    EXPECT_EQ(window, reinterpret_cast<RuntimeObject*>(&outer));
    EXPECT_EQ(outer.header.refCount, 2);
    EXPECT_EQ(getControlWindow(nullptr), nullptr);
}

TEST(PluginFixedAnswers, MenuReportsTrayItemsAndFields)
{
    {
        // Lives in a block of its own so that it only collects the reports of these two calls.
        ReportRecorder recorder;
        EXPECT_EQ(RuntimeMenuArrayReference(), nullptr);
        EXPECT_EQ(RuntimeCloneMenu(nullptr), nullptr);
        auto reports = recorder.take();
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_EQ(reports[0].module, "RuntimeMain");
        EXPECT_EQ(reports[0].condition, "0");
    }
    enableMenuItems();

    TrayItemFields item {};
    TrayItemInitializer(&item);
    // An item that already has an ID is refused with a report, and the count of 0 further down
    // shows that it was not added.
    item.mID = 5;
    {
        ReportRecorder recorder;
        AddTrayItem(0, &item);
        auto reports = recorder.take();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].module, "TrayItem");
        EXPECT_EQ(reports[0].condition, "item->mID == 0");
    }
    EXPECT_EQ(TrayItemCount(), 0u);
    EXPECT_EQ(FindTrayItemByID(5), nullptr);
    AddTrayItem(0, nullptr);
    TALVstring tag = str("tip");
    // Takes a reference on the new tag and drops the one on the old. After setting, clearing,
    // setting again and finalizing, the tag is back at the single reference held by the test.
    TrayItemSetHelpTag(&item, 0, tag.record());
    EXPECT_EQ(item.helpTag, tag.record());
    TrayItemSetHelpTag(&item, 0, nullptr);
    EXPECT_EQ(item.helpTag, nullptr);
    TrayItemSetHelpTag(&item, 0, tag.record());
    TrayItemFinalizer(&item);
    EXPECT_EQ(item.helpTag, nullptr);
    EXPECT_EQ(tag.record()->refCount, 1);
    EXPECT_EQ(FireTrayItemActionEvent(&item, 1), 0);

    WindowFields first {};
    WindowFields second {};
    // Starting at 1 stands for the test's own reference and keeps a release from reaching zero and
    // trying to free a struct on the stack.
    first.header.refCount = 1;
    second.header.refCount = 1;
    TrayItemSetPicture(&item, 0, &first.header);
    EXPECT_EQ(item.icon, &first.header);
    EXPECT_EQ(first.header.refCount, 2);
    TrayItemSetPicture(&item, 0, &second.header);
    EXPECT_EQ(first.header.refCount, 1) << "the old icon is released";
    EXPECT_EQ(second.header.refCount, 2);
    // The second time this item is finalized. Its help tag is already null by now, and only the
    // icon is left to release.
    TrayItemFinalizer(&item);
    EXPECT_EQ(second.header.refCount, 1);
    KillAllTrayItems();   // the tray list is empty: no icon was ever shown
    EXPECT_EQ(TrayItemCount(), 0u);

    // Five integers directly behind the object header, which is where the accessors expect their
    // fields. The values set below are all different, so reading a neighbouring field would show.
    struct {
        RuntimeObject header;
        int32_t fields[5];
    } graphics {};
    graphics.fields[2] = 3;
    graphics.fields[3] = 1;
    graphics.fields[4] = 9;
    auto* g = reinterpret_cast<RuntimeObject*>(&graphics);
    EXPECT_EQ(graphicsCopiesGetter(g, 0), 3);
    EXPECT_EQ(graphicsFirstPageGetter(g, 0), 1);
    EXPECT_EQ(graphicsLastPageGetter(g, 0), 9);
    // The same struct serves as a picture here, with the transparent value kept in the second
    // integer.
    pictureTransparentSetter(g, 0, 1);
    EXPECT_EQ(pictureTransparentGetter(g, 0), 1);
    EXPECT_EQ(graphics.fields[1], 1);
}

// The accessors know the database object only through offsets registered at run time, so the test
// can invent a struct of its own and describe it to them.
TEST(PluginDatabase, AccessorsGoThroughTheLayoutTheDatabaseClassesGive)
{
    struct FakeDatabase {
        RuntimeObject header;
        void* handle;
        void* engine;
        StringRecord* name;
        StringRecord* host;
        StringRecord* password;
        StringRecord* user;
        uint8_t connected;
    } db {};
    auto* object = reinterpret_cast<RuntimeObject*>(&db);
    TALVstring host = str("db.example");
    db.host = host.record();
    PluginSetDatabaseLayout(nullptr);   // the database classes may have set theirs
    EXPECT_EQ(TALVGetDBHost(object), nullptr) << "no layout";

    // Static, because the function below must turn into a plain function pointer. That rules out
    // capturing a local variable, while a static one can be used without a capture.
    static RuntimeObject* s_registered = nullptr;
    // The handle's offset appears twice, at the start and again as the last offset, so the
    // database and cursor getters below both return the handle.
    PluginDatabaseLayout layout {
        int32_t(offsetof(FakeDatabase, handle)), int32_t(offsetof(FakeDatabase, engine)),
        int32_t(offsetof(FakeDatabase, name)),   int32_t(offsetof(FakeDatabase, host)),
        int32_t(offsetof(FakeDatabase, password)), int32_t(offsetof(FakeDatabase, user)),
        int32_t(offsetof(FakeDatabase, connected)), int32_t(offsetof(FakeDatabase, handle)),
        [](RuntimeObject* d) { s_registered = d; },
    };
    PluginSetDatabaseLayout(&layout);
    // The host comes back with a reference added for the caller, hence the release. The user name
    // was never set in the zeroed struct and gives null.
    StringRecord* got = TALVGetDBHost(object);
    EXPECT_EQ(got, host.record());
    StringRecordRelease(got);
    EXPECT_EQ(TALVGetDBUserName(object), nullptr);
    EXPECT_EQ(TALVGetDBHost(nullptr), nullptr);
    int engine = 0;
    // Stores handle and engine, marks the database connected and calls the layout's function with
    // the object. The two addresses only have to be recognisable.
    TALVConstructDBDatabase(object, &db, &engine);
    EXPECT_EQ(db.handle, &db);
    EXPECT_EQ(db.engine, &engine);
    EXPECT_EQ(db.connected, 1);
    EXPECT_EQ(s_registered, object);
    EXPECT_EQ(TALVGetDBFromTALVdbDatabase(object), &db);
    EXPECT_EQ(TALVGetCursorFromTALVdbCursor(object), &db);
    TALVSetDBIsConnected(object, false);
    EXPECT_EQ(db.connected, 0);
    // The layout is a local variable and the setting outlives the test, so it is taken back before
    // the variable goes away.
    PluginSetDatabaseLayout(nullptr);
}

} // namespace

namespace {

TEST(AppleEventClasses, FoundByNameAfterStartUpWithTheirSizes)
{
    // Both tests of this group call it, so either can run first or alone and still find the
    // classes.
    StartUpClassesOnce();
    struct Expected {
        char const* name;
        uint32_t size;
    };
    // Sizes in bytes, fixed here so that a change to a class's fields does not go unnoticed.
    Expected const classes[] = {
        { "AppleEvent", 52 }, { "AppleEventRecord", 52 }, { "AppleEventDescList", 52 },
        { "AppleEventObjectSpecifier", 52 }, { "AppleEventTemplate", 40 }, { "AppleEventTarget", 276 },
    };
    for (Expected const& expected : classes) {
        SCOPED_TRACE(expected.name);
        ObjectDefinition* definition = FindIntrinsicClass(str(expected.name));
        ASSERT_NE(definition, nullptr);
        EXPECT_EQ(LookupObjectDefinition(definition)->objectSize, expected.size);
    }
}

// Setting a value succeeds for both properties, but only Timeout keeps it. The reply accepts 30
// and still reads as 0.
TEST(AppleEventClasses, TimeoutKeepsItsValueWhileRepliesStayEmpty)
{
    StartUpClassesOnce();
    RuntimeObject* event = CreateInstance(FindIntrinsicClass(str("AppleEvent")));
    ASSERT_NE(event, nullptr);
    EXPECT_TRUE(TALVSetPropValueInt(event, "Timeout", 30));
    EXPECT_TRUE(TALVSetPropValueInt(event, "ReplyInteger", 30));
    // Starts at a value that no correct answer gives, so a getter that leaves it untouched fails
    // the check. Before the next call it holds 30, so the 0 found there must have been written.
    int32_t value = -1;
    EXPECT_TRUE(TALVGetPropValueInt(event, "Timeout", &value));
    EXPECT_EQ(value, 30);
    EXPECT_TRUE(TALVGetPropValueInt(event, "ReplyInteger", &value));
    EXPECT_EQ(value, 0);
    double reply = -1;
    EXPECT_TRUE(TALVGetPropValueDouble(event, "ReplyDouble", &reply));
    EXPECT_EQ(reply, 0.0);
    // CreateInstance returned a reference owned by the test, which is given back here.
    RuntimeUnlockObject(event);
}

} // namespace
