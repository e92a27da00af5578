// program/builtin_tables/builtin_class_groups.cpp
//
// What start-up registers, and in which order: the one place that lists
// every group of built-in classes.
//
// How a subsystem adds its group of classes:
// 1. Write a creator for each class (`<ClassName>Definition`, leading
//    underscore dropped: `_Encodings` has `EncodingsDefinition`) that keeps
//    its definition in a function-local static and fills it once:
//
//        ObjectDefinition* TextEncodingDefinition()
//        {
//            static ObjectDefinition s_definition;
//            if (s_definition.className.Length())
//                return &s_definition;               // built, or being built
//            DefinitionBegin(&s_definition, "TextEncoding", 24 + fields, nullptr);
//            ... store class definitions into class-typed fields of the
//                static tables, then:
//            ObjectDefinitionSetMembers(&s_definition, ClassBuildProperties(props, n));
//            ClassAddMethods(&s_definition, methods, m);
//            ClassAddEvents(&s_definition, events, e);
//            s_definition.built = 1;
//            return &s_definition;
//        }
//
// 2. Declare the creators (or the group's registration function) in the
//    subsystem's header and include it below.
// 3. Replace the group's comment line below by the registration, in its
//    place: RegisterIntrinsicClass(TextEncodingDefinition()); modules go
//    through RegisterIntrinsicModule.
// 4. Where a global method takes or returns the class, fill its type in
//    program/builtin_tables/global_methods.cpp (fill_class_types).
// Objects of the class are then made with CreateInstance(definition), and
// compiled code finds the class through RuntimeLookupClass.
#include "program/builtin_tables/builtin_class_groups.h"

#include "database/classes/database_classes.h"
#include "runtime/application/application.h"
#include "runtime/objects/builtin_interfaces.h"
#include "runtime/objects/class_registry.h"
#include "runtime/objects/collection_classes.h"
#include "runtime/exceptions/exception_classes.h"
#include "runtime/objects/runtime_introspection.h"
#include "program/application/console_application.h"
#include "program/application/service_application.h"
#include "program/application/standard_streams.h"
#include "program/builtin_tables/global_methods.h"
#include "files/folder_item/folder_item.h"
#include "files/folder_item/permissions_class.h"
#include "files/special_folders/special_folders.h"
#include "files/streams/stream_classes.h"
#include "files/virtual_volume/virtual_volume.h"
#include "services/network/network_interfaces.h"
#include "services/ole/ole_objects.h"
#include "services/registry/registry_item.h"
#include "services/serial/serial_control.h"
#include "services/sockets/ipc_socket.h"
#include "services/sockets/socket_classes.h"
#include "services/system/keyboard_module.h"
#include "services/system/system_module.h"
#include "services/threads/thread_classes.h"
#include "services/timers/timer_class.h"
#include "text/math/bitwise_functions.h"
#include "text/blowfish/blowfish_cipher.h"
#include "text/dates/date_class.h"
#include "text/strings/end_of_line.h"
#include "text/memory_block/memory_block.h"
#include "text/math/random_generator.h"
#include "text/styled/styled_text_objects.h"
#include "text/encodings/text_encoding_objects.h"
#include "plugins/fixed_answers/apple_event_classes.h"
#include "plugins/loading/plugin_loading.h"
#include "text/dictionary/dictionary.h"
#include "text/variant/variant_values.h"

extern "C" {

// Plug-in libraries carried by the image are installed once the built-in
// classes exist, so that plug-in classes can extend them.
void RuntimeInitExternalClasses()
{
    CreateApplicationClass();
    CreateControlClasses();
    BuildIntrinsicFunctionTable();
    InstallEmbeddedPlugins();
}

void CreateApplicationClass()
{
    RegisterVariantValueClasses();
    RegisterNetworkClasses();   // NetworkInterface
    RegisterIntrinsicClass(QuicktimeInstallStatusDefinition());
    RegisterIntrinsicClass(SystemClassDefinition());
    RegisterIntrinsicClass(ReadableDefinition());
    RegisterIntrinsicClass(WriteableDefinition());
    RegisterIntrinsicClass(PollableDefinition());
    RegisterIntrinsicClass(ConsoleApplicationDefinition());
    RegisterIntrinsicClass(StandardInputStreamDefinition());
    RegisterIntrinsicClass(StandardOutputStreamDefinition());
    RegisterIntrinsicClass(ServiceApplicationDefinition());
    RegisterIntrinsicClass(RegistryItemDefinition());
    RegisterIntrinsicClass(ThreadDefinition());
    RegisterIntrinsicClass(SemaphoreDefinition());
    RegisterIntrinsicClass(CriticalSectionDefinition());
    RegisterIntrinsicClass(MutexDefinition());
    RegisterIntrinsicClass(CollectionElementDefinition());
    RegisterIntrinsicClass(CollectionDefinition());
    RegisterIntrinsicClass(DateDefinition());
    RegisterDatabaseClasses();
    RegisterBindingClasses();
    RegisterIntrinsicClass(MemoryBlockDefinition());
    RegisterIntrinsicClass(VariantDefinition());
    RegisterIntrinsicClass(DictionaryDefinition());
    RegisterIntrinsicClass(VirtualVolumeDefinition());
    RegisterTextInputStreamClass();
    RegisterTextOutputStreamClass();
    RegisterBinaryStreamClass();
    RegisterResourceForkClass();
    RegisterIntrinsicModule(BitwiseDefinition());
    RegisterIntrinsicClass(RandomDefinition());
    RegisterIntrinsicClass(EndOfLineDefinition());
    RegisterIntrinsicClass(KeyboardDefinition());
    RegisterFolderItemClass();
    RegisterIntrinsicClass(PermissionsDefinition());
    RegisterIntrinsicClass(TextEncodingDefinition());
    RegisterIntrinsicClass(TextConverterDefinition());
    RegisterIntrinsicClass(EncodingsDefinition());
    RegisterIntrinsicClass(RuntimeDefinition());
    RegisterIntrinsicClass(ObjectCursorDefinition());
    RegisterIntrinsicClass(BlowfishDefinition());
    RegisterStyledTextClasses();
    RuntimeRegisterExceptionClasses();
    RegisterSpecialFolderClass();
    RegisterIntrinsicClass(NetworkDefinition());
    RegisterIntrinsicClass(OLEObjectDefinition());
    RegisterIntrinsicClass(OLEParameterDefinition());
    RegisterAppleEventClasses();
}

void CreateControlClasses()
{
    RegisterSocketClasses();   // SocketCore, TCPSocket, UDPSocket, Datagram, ServerSocket, Socket
    RegisterIntrinsicClass(IPCSocketDefinition());
    RegisterIntrinsicClass(ObjectClassDefinition());
    RegisterIntrinsicClass(TimerDefinition());
    RegisterIntrinsicClass(SerialDefinition());
    RegisterIntrinsicClass(SerialPortDefinition());
    RegisterIntrinsicClass(DatabaseQueryDefinition());
}

} // extern "C"
