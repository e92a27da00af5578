// database/engine/talvdb_database_class.cpp
//
// The application's ways to the built-in engine: the global functions that
// create or open a database file named by a FolderItem, the opener of
// "talvdb" database references, and the class TALVDatabaseOldFormat, a
// Database whose file is set in its DatabaseFile property.
#include "database/engine/talvdb_database_class.h"

#include "database/classes/database_classes.h"
#include "database/classes/database_shutdown_context.h"
#include "database/engine/engine_database.h"
#include "files/folder_item/folder_item.h"
#include "platform/process/modules.h"
#include "runtime/objects/objects.h"
#include "text/strings/string_fields.h"
#include "text/strings/string_replace.h"

#include <cstring>
#include <iterator>
#include <string>

namespace {

// Size in bytes of the stack buffer that `folder_item_path` fills with a file's path.
constexpr uint32_t kPathBufferSize = 1024;
constexpr size_t kModulePathUnits = 32768;   // the longest Windows path

// The cast checks nothing, so the caller must pass an instance of TALVDatabaseOldFormat; any other
// object would be read with the wrong layout.
TALVDatabaseObject* as_talvdb(RuntimeObject* object)
{
    return reinterpret_cast<TALVDatabaseObject*>(object);
}

// Returns false for a null file or when the bounded path call fails, and `path` then keeps its old
// value. On success the buffer's bytes are taken as UTF-8.
bool folder_item_path(RuntimeObject* file, TALVstring& path)
{
    char buffer[kPathBufferSize];
    if (!file || !FolderItemPathToCStringBounded(buffer, sizeof buffer, file))
        return false;
    path = TALVstring::FromCString(buffer, kEncodingUTF8);
    return true;
}

// A null record passes through as a null object, so a failed open or create reaches the caller as
// nil.
RuntimeObject* wrap(EngineDatabase* database)
{
    return database ? TALVdbDatabaseFromDBDatabase(database, &TalvdbEngineDefinition) : nullptr;
}

// Does nothing without a handle, and clears the handle at the end, so a second call is harmless.
// Callers close the database's cursors first. `engineTable` stays set.
void close_connection(DatabaseObject* db)
{
    if (!db->engineDatabase)
        return;
    if (db->connected && db->engineTable && db->engineTable->closeDatabase)
        db->engineTable->closeDatabase(db->engineDatabase);
    // The record is released only after closeDatabase has run. The comparison also guards the
    // cast: only a handle of this engine points to an EngineDatabase.
    if (db->engineTable == &TalvdbEngineDefinition)
        ReleaseClosedEngineDatabase(static_cast<EngineDatabase*>(db->engineDatabase));
    db->engineDatabase = nullptr;
    db->connected = 0;
}

// Why the file was refused, when it told.
void report_refusal(DatabaseObject* db)
{
    std::string text;
    int32_t code = kEngineErrorJournal;
    // With no refusal noted, the function returns without storing an error. All the journal cases
    // share the default code; only FileDamaged replaces it.
    switch (LastEngineOpenRefusal()) {
    case EngineOpenRefusal::None: return;
    case EngineOpenRefusal::JournalMissing: text = "The database's rollback journal is missing"; break;
    case EngineOpenRefusal::JournalDamaged: text = "The database's rollback journal is damaged"; break;
    case EngineOpenRefusal::JournalForeign:
        text = "The database's rollback journal belongs to another database file or to another state of this one; "
               "moving the journal aside opens the file as it stands";
        break;
    case EngineOpenRefusal::JournalForeignOwnNeeded:
        text = "The database's rollback journal belongs to another database file or to another state of this one, "
               "and the file was left inside a transaction of its own: it needs its own journal and cannot be "
               "opened without it";
        break;
    case EngineOpenRefusal::JournalOldKind:
        text = "The database's rollback journal was written by an older version and cannot be proven whole";
        break;
    case EngineOpenRefusal::JournalUnreadable: text = "The database's rollback journal cannot be read"; break;
    case EngineOpenRefusal::FileDamaged:
        code = kEngineErrorDamaged;
        text = "The database file is damaged";
        // The page is named only when one is known: for page 7 the text ends in "damaged: page 7".
        if (LastEngineOpenRefusalPage() != kNoPage)
            text += ": page " + std::to_string(LastEngineOpenRefusalPage());
        break;
    }
    DatabaseStoreError(db, code, TALVstring::FromCString(text.c_str()));
}

// Connect and CreateDatabaseFile: the connection of a temporary Database
// made by `open` is taken over, with its registration.
bool take_connection(RuntimeObject* self, RuntimeObject* (*open)(RuntimeObject*))
{
    TALVDatabaseObject* object = as_talvdb(self);
    if (!object->databaseFile) {
        DatabaseStoreError(&object->database, 1, TALVstring::FromCString("A Database file was not specified"));
        return false;
    }
    // Clears what an earlier open noted; otherwise a failure that notes nothing, such as a file
    // without a usable path, would be reported with the old reason.
    NoteEngineOpenRefusal(EngineOpenRefusal::None);
    // The new connection is opened before the old one is closed, so a failure here leaves the
    // object with the connection it had.
    RuntimeObject* other = open(object->databaseFile);
    if (!other) {
        report_refusal(&object->database);
        return false;
    }
    DatabaseObject* source = AsDatabase(other);
    if (!source->engineDatabase) {
        RuntimeUnlockObject(other);
        return false;
    }
    DatabaseObject* db = &object->database;
    if (db->engineDatabase) {
        // Cursors go first, while the database they belong to is still open.
        CloseCursorsOfDatabase(self);
        close_connection(db);
    }
    db->engineDatabase = source->engineDatabase;
    db->engineTable = source->engineTable;
    db->connected = source->connected;
    // The temporary object leaves the register, and `self` is taken out before it is entered
    // again, so that a reconnect does not enter it twice.
    UnregisterOpenDatabase(other);
    UnregisterOpenDatabase(self);
    RegisterOpenDatabase(GetDatabaseShutdownContext(), self);
    // The handle now belongs to `self`. The temporary object must be emptied before it is
    // unlocked, or its cleanup could close the connection just taken over.
    source->engineDatabase = nullptr;
    source->engineTable = nullptr;
    source->connected = 0;
    RuntimeUnlockObject(other);
    if (db->errorCode)   // an earlier refusal no longer holds
        DatabaseStoreError(db, 0, TALVstring());
    return true;
}

// The property's type is null here and is filled in by TALVDatabaseOldFormatDefinition before the
// table is used.
PropertyDefinition g_properties[] = {
    CLASS_TABLE_PROPERTY(0x4, "DatabaseFile", nullptr, TALVDatabaseFolderItemGetter, TALVDatabaseFolderItemSetter, 0),
};

MethodDefinition g_methods[] = {
    CLASS_TABLE_METHOD("Connect", nullptr, nullptr, 0, TALVDatabaseConnect),
    CLASS_TABLE_METHOD("CreateDatabaseFile", nullptr, nullptr, 0, TALVDatabaseCreateDatabaseFile),
};

}   // namespace

RuntimeObject* OpenTALVDatabaseAtPath(TALVstring const& path)
{
    return wrap(OpenEngineDatabase(path));
}

// The reference is the byte 'Z' followed by fields separated by byte 1. A non-empty second field
// is used as a path relative to the executable's folder, with ':' turned into '\': "data:app.db"
// becomes "data\app.db". Otherwise only the file name at the end of the first field is used. Null
// data, no bytes or another first byte gives null.
RuntimeObject* OpenTALVDatabaseReference(void const* data, uint32_t length)
{
    auto const* bytes = static_cast<uint8_t const*>(data);
    if (!bytes || length < 1 || bytes[0] != 'Z')
        return nullptr;
    TALVstring text = TALVstring::FromBytes(bytes + 1, length - 1, kEncodingUTF8);
    TALVstring separator = TALVstring::FromBytes("\x01", 1, kEncodingUTF8);
    TALVstring first = nthField(text, separator, 1);
    TALVstring second = nthField(text, separator, 2);
    TALVstring relative;
    if (second.Length()) {
        relative = replaceAll(second, TALVstring::FromCString(":"), TALVstring::FromCString("\\"));
    } else {
        // What follows the last ':' or '\'; one in the first place does not count.
        uint8_t const* name = first.Bytes();
        // `cut` counts the bytes up to and including the last separator; 0 means none was found.
        // For "C:\data\app.db" it is 8, which leaves "app.db".
        uint32_t cut = 0;
        for (uint32_t i = first.Length(); i > 1; --i)
            if (name[i - 1] == ':' || name[i - 1] == '\\') {
                cut = i;
                break;
            }
        relative = cut ? TALVstring::MidToEnd(first, int32_t(cut)) : first;
    }
    // The executable's folder in its wide form, which holds every character
    // of its name (the ANSI form holds only what the code page can).
    std::u16string module(kModulePathUnits, u'\0');
    DWORD size = GetModuleFileNameW(nullptr, module.data(), DWORD(module.size()));
    // GetModuleFileNameW returns 0 on failure and the full buffer size when the path was cut
    // short, so both are refused.
    if (size == 0 || size >= module.size())
        return nullptr;   // no folder to open the file in
    module.resize(size);
    size_t const slash = module.rfind(u'\\');
    // Keeps the trailing backslash so that the relative part can be appended directly:
    // "C:\App\tool.exe" becomes "C:\App\". Without a backslash the folder is empty.
    module.resize(slash == std::u16string::npos ? 0 : slash + 1);
    TALVstring wide;
    wide.SetUTF16(module.data(), uint32_t(module.size()));
    TALVstring folder = wide.ToUTF8();
    folder.Append(relative);
    return OpenTALVDatabaseAtPath(folder);
}

// Builds the definition on the first call and returns the same static one afterwards; a className
// that is set marks it as begun.
ObjectDefinition* TALVDatabaseOldFormatDefinition()
{
    static ObjectDefinition s_definition;
    if (s_definition.className.Length())
        return &s_definition;
    ObjectDefinition* super = DatabaseDefinition();
    DefinitionBegin(&s_definition, "TALVDatabaseOldFormat", sizeof(TALVDatabaseObject), super);
    // The types missing from the static tables must be in place before the properties and methods
    // are handed over below.
    g_properties[0].type = FolderItemDefinition();
    for (MethodDefinition& method : g_methods)
        method.returnType = TypeOf(IntrinsicType::Boolean);
    s_definition.initializer = CLASS_TABLE_MEMBER(TALVDatabaseConstructor);
    s_definition.finalizer = CLASS_TABLE_MEMBER(TALVDatabaseDestructor);
    ObjectDefinitionSetMembers(&s_definition, ClassBuildProperties(g_properties, int32_t(std::size(g_properties))));
    ClassAddMethods(&s_definition, g_methods, int32_t(std::size(g_methods)));
    s_definition.built = 1;
    return &s_definition;
}

extern "C" {

RuntimeObject* newTALVDatabase(RuntimeObject* file)
{
    TALVstring path;
    if (!folder_item_path(file, path))
        return nullptr;
    return wrap(CreateEngineDatabase(path));
}

RuntimeObject* openTALVDatabase(RuntimeObject* file)
{
    TALVstring path;
    if (!folder_item_path(file, path))
        return nullptr;
    return OpenTALVDatabaseAtPath(path);
}

void TALVDatabaseConstructor(RuntimeObject* self)
{
    as_talvdb(self)->database.engineTable = &TalvdbEngineDefinition;
}

// An open connection is shut down in order: cursors, registration, then the database itself. The
// reference to the file, held since the setter ran, is given up last.
void TALVDatabaseDestructor(RuntimeObject* self)
{
    TALVDatabaseObject* object = as_talvdb(self);
    DatabaseObject* db = &object->database;
    if (db->engineDatabase) {
        CloseCursorsOfDatabase(self);
        UnregisterOpenDatabase(self);
        close_connection(db);
    }
    if (object->databaseFile) {
        RuntimeUnlockObject(object->databaseFile);
        object->databaseFile = nullptr;
    }
}

// Locks the file before returning it, so the caller receives a reference of its own; nil is
// returned as it is.
RuntimeObject* TALVDatabaseFolderItemGetter(RuntimeObject* self, int32_t)
{
    RuntimeObject* file = as_talvdb(self)->databaseFile;
    if (file)
        RuntimeLockObject(file);
    return file;
}

// The new value is locked before the old one is unlocked, so assigning the same object again
// cannot free it in between. An open connection is not touched; the new file counts from the next
// Connect or CreateDatabaseFile.
void TALVDatabaseFolderItemSetter(RuntimeObject* self, int32_t, RuntimeObject* value)
{
    TALVDatabaseObject* object = as_talvdb(self);
    if (value)
        RuntimeLockObject(value);
    if (object->databaseFile)
        RuntimeUnlockObject(object->databaseFile);
    object->databaseFile = value;
}

// True only when the connection was taken over. On false, an error is stored if no file was set or
// the engine noted a refusal.
bool TALVDatabaseConnect(RuntimeObject* self)
{
    return take_connection(self, openTALVDatabase);
}

bool TALVDatabaseCreateDatabaseFile(RuntimeObject* self)
{
    return take_connection(self, newTALVDatabase);
}

}   // extern "C"
