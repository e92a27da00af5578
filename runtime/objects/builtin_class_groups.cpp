// runtime/objects/builtin_class_groups.cpp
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
//    runtime/objects/global_methods.cpp (fill_class_types).
// Objects of the class are then made with CreateInstance(definition), and
// compiled code finds the class through RuntimeLookupClass.
#include "runtime/application/application.h"
#include "runtime/objects/builtin_interfaces.h"
#include "runtime/objects/class_registry.h"
#include "runtime/objects/collection_classes.h"
#include "runtime/exceptions/exception_classes.h"
#include "runtime/objects/runtime_introspection.h"
#include "runtime/application/standard_streams.h"
#include "text/bitwise_functions.h"
#include "text/dates/date_class.h"
#include "text/end_of_line.h"
#include "text/random_generator.h"
#include "text/text_encoding_objects.h"
#include "text/variant/dictionary.h"
#include "text/variant/variant_values.h"

extern "C" {

// Plug-in libraries carried by the image are loaded here once the plug-in
// interface exists.
void RuntimeInitExternalClasses()
{
    CreateApplicationClass();
    CreateControlClasses();
    BuildIntrinsicFunctionTable();
    // InstallEmbeddedPlugins();
}

void CreateApplicationClass()
{
    RegisterVariantValueClasses();
    // NetworkInterface, _QuicktimeInstallStatus, _SystemClass
    RegisterIntrinsicClass(ReadableDefinition());
    RegisterIntrinsicClass(WriteableDefinition());
    RegisterIntrinsicClass(PollableDefinition());
    RegisterIntrinsicClass(ConsoleApplicationDefinition());
    RegisterIntrinsicClass(StandardInputStreamDefinition());
    RegisterIntrinsicClass(StandardOutputStreamDefinition());
    RegisterIntrinsicClass(ServiceApplicationDefinition());
    // RegistryItem, Thread, Semaphore, CriticalSection, Mutex
    RegisterIntrinsicClass(CollectionElementDefinition());
    RegisterIntrinsicClass(CollectionDefinition());
    RegisterIntrinsicClass(DateDefinition());
    // RegisterDatabaseClasses();
    RegisterBindingClasses();
    // MemoryBlock
    RegisterIntrinsicClass(VariantDefinition());
    RegisterIntrinsicClass(DictionaryDefinition());
    // VirtualVolume
    // RegisterTextInputStreamClass(); RegisterTextOutputStreamClass();
    // RegisterBinaryStreamClass(); RegisterResourceForkClass();
    RegisterIntrinsicModule(BitwiseDefinition());
    RegisterIntrinsicClass(RandomDefinition());
    RegisterIntrinsicClass(EndOfLineDefinition());
    // _Keyboard, FolderItem, Permissions
    RegisterIntrinsicClass(TextEncodingDefinition());
    RegisterIntrinsicClass(TextConverterDefinition());
    RegisterIntrinsicClass(EncodingsDefinition());
    RegisterIntrinsicClass(RuntimeDefinition());
    RegisterIntrinsicClass(ObjectCursorDefinition());
    // _Blowfish
    // RegisterStyledTextClasses();
    RuntimeRegisterExceptionClasses();
    // SpecialFolder, Network, OLEObject, OLEParameter
    // RegisterAppleEventClasses();
}

void CreateControlClasses()
{
    // SocketCore, TCPSocket, UDPSocket, Datagram, ServerSocket, Socket, IPCSocket
    RegisterIntrinsicClass(ObjectClassDefinition());
    // Timer, Serial, SerialPort
    // DatabaseQuery
}

} // extern "C"
