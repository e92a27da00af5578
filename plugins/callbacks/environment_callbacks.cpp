// plugins/callbacks/environment_callbacks.cpp
//
// Program queries, label ampersands, events and interfaces, data sources,
// and the graphics, picture and movie callbacks of a console program. The
// string-encoding callbacks are in encoding_callbacks.cpp.
#include "plugins/callbacks/environment_callbacks.h"

#include "plugins/loading/plugin_record.h"
#include "plugins/registration/plugin_registration.h"
#include "runtime/application/application.h"
#include "runtime/application/idle_flags.h"
#include "runtime/objects/builtin_interfaces.h"
#include "runtime/strings/string_boundary.h"
#include "runtime/windows_helpers.h"
#include "services/threads/thread_scheduler.h"
#include "services/timers/background_tasks.h"
#include "text/strings/ampersand_labels.h"
#include "text/encodings/text_encoding.h"

namespace {

// A node of a singly linked list. The type name is held in the system encoding, as default_text
// makes it.
struct DataSource {
    DataSource* next;
    PluginRecord* plugin;
    TALVstring typeName;
    DataSourceOpener opener;
};

DataSource* g_dataSources = nullptr;   // newest first; kept for the process
void* g_delegateResolver = nullptr;

TALVstring default_text(char const* text) { return TALVstring::FromCString(text, GetSystemEncoding()); }

} // namespace

void PluginDataSourcesResetForTesting()
{
    // The head moves on before its node is deleted, so the list stays valid at each step and ends
    // nil, ready for new registrations.
    while (DataSource* s = g_dataSources) {
        g_dataSources = s->next;
        delete s;
    }
}

extern "C" {

bool TALVInDebugMode() { return RuntimeDebugMode(); }
bool TALVinRuntime() { return true; }
void TALVYieldToTL() { RunBackgroundTasks(false); }
uint32_t TALVGetStackLimit() { return RuntimeGetStackLimit(); }
void TALVSetStackLimit(uint32_t limit) { RuntimeSetStackLimit(limit); }
int32_t TALVGetWin32Charset() { return TextEncodingToWin32Charset(RuntimeSystemScriptCode()); }
StringRecord* TALVGetCommandLineForUnix() { return nullptr; }

// Gives back the same string with one more lock, so the caller can release the result apart from
// the argument. The text is not changed.
StringRecord* PluginInterpretConstantValue(StringRecord* text)
{
    RuntimeLockString(text);
    return text;
}

// Makes a new string on each call; leak passes its reference to the caller, who must unlock it.
StringRecord* PluginDefaultControlFont() { return default_text("System").leak(); }
StringRecord* PluginDefaultControlCaption() { return default_text("Untitled").leak(); }
int32_t PluginDefaultControlFontSize() { return 12; }
void PluginSetDelegateResolver(void* resolver) { g_delegateResolver = resolver; }

void* GetEventInstance(RuntimeObject* object, EventDescriptor const* event)
{
    if (!object || !event)
        return nullptr;
    return ObjectGetEventInstance(object, event);
}

// The interface name is first resolved to its definition through the registered plug-in types. An
// unknown name ends in nil here, before the object's methods are searched.
void* GetInterfaceRoutine(RuntimeObject* object, char const* interfaceName, char const* methodName)
{
    if (!object || !interfaceName || !methodName)
        return nullptr;
    ObjectDefinition* face = pluginObjectType(interfaceName);
    return face ? RuntimeLookupInterfaceMethod(object, face, methodName) : nullptr;
}

// Replaces the string held in the caller's variable. A nil variable or a nil string is left as it
// is.
void TALVStripAmpersands(StringRecord** variable)
{
    if (!variable || !*variable)
        return;
    // A copy of its own, so that other holders of the string keep theirs.
    TALVstring copy;
    copy.CopyBytesOf(*variable);
    StringStripAmpersands(&copy);
    // The variable is pointed at the new string before the old one is unlocked, so it does not
    // hold a released string in between. The unlock drops the reference the variable had.
    StringRecord* old = *variable;
    *variable = copy.leak();
    RuntimeUnlockString(old);
}

// Adds at the head and leaves older entries of the same name in place, so they are hidden rather
// than replaced. The plug-in is the one current at the time of this call, and a nil name is stored
// as an empty one.
void RegisterDataSource(char const* typeName, DataSourceOpener opener)
{
    auto* source = new DataSource { g_dataSources, PluginCurrent(),
                                    default_text(typeName ? typeName : ""), opener };
    g_dataSources = source;
}

void RegisterDataSourceInterface(void const*) { }
void DesignAddDataSource(void const*) { }

RuntimeObject* OpenRegisteredDataSource(StringRecord* typeName, void const* data, int32_t length)
{
    // Registered names are in the system encoding while the wanted name may be in another, so both
    // sides are brought to UTF-8 before they are compared.
    TALVstring wanted = TALVstring::share(typeName).ToUTF8();
    for (DataSource* s = g_dataSources; s; s = s->next) {
        if (TALVstring::CompareText(s->typeName.ToUTF8(), wanted) != 0)
            continue;
        // The first match ends the search even when its opener is nil: the answer is then nil, and
        // an older source of that name is not tried.
        return s->opener ? s->opener(data, length) : nullptr;
    }
    return nullptr;
}

// The connection dialog calls do nothing here: creating and showing give nil, and adding a field
// or deleting ignores its argument.
void* TALVDBConnectionDialogCreate() { return nullptr; }
void* TALVDBConnectionDialogShow(void*) { return nullptr; }
void TALVDBConnectionDialogAddField(void*) { }
void TALVDBConnectionDialogDelete(void*) { }

// From here on the entry points ignore their arguments. Those that return a pointer give nil,
// those that return a number give 0, so a plug-in must be ready for a missing picture, movie or
// graphics object.
void* TALVGetPictureMask(void*) { return nullptr; }
void* TALVGetControlGraphics(void*) { return nullptr; }
void* TALVGetControlGraphicsWithDC(void*, void*) { return nullptr; }
void* TALVBuildPictureFromPictureDescription(void const*) { return nullptr; }
void* TALVBuildPictureFromGWorld(void*) { return nullptr; }
void* TALVBuildPictureFromDIB(void*) { return nullptr; }
void* TALVBuildPictureFromBuffer(void const*) { return nullptr; }
void* getMovieMovie(void*) { return nullptr; }
void* buildMovie(void*) { return nullptr; }
void* getMoviePlayerController(void*) { return nullptr; }
void* newPicture(int32_t, int32_t, int32_t) { return nullptr; }
void* pluginPictureGraphicsGetter(void*, int32_t) { return nullptr; }
uint32_t TALVGraphicsDC(void*) { return 0; }
int32_t TALVenterMovies() { return 0; }
int32_t RuntimeGraphicsTextHeight(void*) { return 0; }
int32_t RuntimeGraphicsTextAscent(void*) { return 0; }
int32_t RuntimeGraphicsStringWidth(void*, StringRecord*) { return 0; }
int32_t RuntimeGraphicsStringHeight(void*, StringRecord*, int32_t) { return 0; }
bool TALVLockPictureDescription(void*, void*) { return false; }
void TALVSetGraphicsStyle(void*) { }
void TALVSetMovieMovie(void*, void*) { }
void TALVPictureClearCache(void*) { }
void lockPictureDescription(void*) { }
void unlockPictureDescription(void*) { }
void RuntimeGraphicsDrawLine(void*, int32_t, int32_t, int32_t, int32_t) { }

// No picture class exists in a console program, so no picture has a drawing
// implementation to call, and no movie has a dirty flag to set.
void drawPicturePrimitive(void*, void*, int32_t, bool) { }
void markMovieDirty(void*) { }

} // extern "C"
