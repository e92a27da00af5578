// runtime/exceptions/exception_classes.cpp
//
// The definitions of RuntimeException (Message, ErrorNumber, Stack) and of
// its nineteen built-in subclasses, which add nothing but their names. Every
// instance is 36 bytes: the object header and the three fields.
#include "runtime/exceptions/exception_classes.h"

#include "arrays/array_object.h"
#include "runtime/objects/class_registry.h"
#include "runtime/exceptions/exception_raise.h"
#include "runtime/objects/objects.h"

#include <iterator>
#include <utility>

namespace {

using ClassSetter = void (*)(RuntimeClass*);

// Both properties go through generic accessors that reach the field by its offset, so the offsets
// must come from the same struct whose size the definition declares. Stack is a method instead,
// because its result needs a reference taken for the caller.
PropertyDefinition g_properties[] = {
    CLASS_TABLE_PROPERTY(0x14004, "Message", TypeOf(IntrinsicType::String), stringGetter, stringSetter,
                         int32_t(offsetof(RuntimeExceptionObject, message))),
    CLASS_TABLE_PROPERTY(0x14004, "ErrorNumber", TypeOf(IntrinsicType::Integer), intGetter, intSetter,
                         int32_t(offsetof(RuntimeExceptionObject, errorNumber))),
};

// Result type of the Stack method: an array of String, matching the array that the initializer
// creates.
ArrayTypeDescriptor const g_string_array { { kTypeKindArray }, TypeOf(IntrinsicType::String), 1 };

MethodDefinition g_methods[] = {
    CLASS_TABLE_METHOD("Stack", &g_string_array, nullptr, 0, RuntimeExceptionStack),
};

// Hands the class to the raise entry point that keeps it, if any.
void keep_class(ObjectDefinition* definition, ClassSetter setter)
{
    // Most subclasses pass no setter, and then the lookup is skipped as well.
    if (setter)
        setter(LookupObjectDefinition(definition));
}

// Fills in a definition that adds no fields, methods or properties to RuntimeException, which is
// why it declares the same instance size.
ObjectDefinition* subclass(ObjectDefinition& definition, char const* name, ClassSetter setter = nullptr)
{
    // A non-empty class name marks a definition already begun. The test does not use the built
    // flag, so a call that arrives after the name is set but before the end gets the same
    // definition instead of starting it again.
    if (definition.className.Length())
        return &definition;
    // Evaluating the last argument builds RuntimeException first if needed, so a subclass can be
    // requested before its base.
    DefinitionBegin(&definition, name, sizeof(RuntimeExceptionObject), RuntimeExceptionDefinition());
    keep_class(&definition, setter);
    definition.built = 1;
    return &definition;
}

} // namespace

extern "C" {

// The root of the family: it has no superclass, and it alone sets the initializer and finalizer
// that manage the Message and Stack fields.
ObjectDefinition* RuntimeExceptionDefinition()
{
    static ObjectDefinition s_definition;
    if (s_definition.className.Length())
        return &s_definition;
    DefinitionBegin(&s_definition, "RuntimeException", sizeof(RuntimeExceptionObject), nullptr);
    s_definition.initializer = CLASS_TABLE_MEMBER(RuntimeExceptionInitializer);
    s_definition.finalizer = CLASS_TABLE_MEMBER(RuntimeExceptionFinalizer);
    ClassAddMethods(&s_definition, g_methods, int32_t(std::size(g_methods)));
    ObjectDefinitionSetMembers(&s_definition,
                               ClassBuildProperties(g_properties, int32_t(std::size(g_properties))));
    // The class is looked up only after the methods and properties are attached, so the raise code
    // is handed a class whose definition already has its members.
    keep_class(&s_definition, RuntimeSetExceptionClass);
    s_definition.built = 1;
    return &s_definition;
}

// Each expansion has its own static definition, and the name serves twice: KeyChainException
// yields the function KeyChainExceptionDefinition and the class name "KeyChainException".
#define TALVEX_EXCEPTION_SUBCLASS(Name, Setter)           \
    ObjectDefinition* Name##Definition()                  \
    {                                                     \
        static ObjectDefinition s_definition;             \
        return subclass(s_definition, #Name, Setter);     \
    }

// A setter is given only where the raise code keeps the class for an entry point of its own. A new
// exception class needs a line here, a declaration in the header and an entry in the registration
// table below.
TALVEX_EXCEPTION_SUBCLASS(NilObjectException, RuntimeSetNilObjectExceptionClass)
TALVEX_EXCEPTION_SUBCLASS(NoOpenTransportException, nullptr)
TALVEX_EXCEPTION_SUBCLASS(RegistryAccessErrorException, nullptr)
TALVEX_EXCEPTION_SUBCLASS(ServiceNotAvailableException, nullptr)
TALVEX_EXCEPTION_SUBCLASS(IllegalCastException, RuntimeSetIllegalCastExceptionClass)
TALVEX_EXCEPTION_SUBCLASS(InvalidParentException, nullptr)
TALVEX_EXCEPTION_SUBCLASS(StackOverflowException, nullptr)
TALVEX_EXCEPTION_SUBCLASS(TypeMismatchException, nullptr)
TALVEX_EXCEPTION_SUBCLASS(OutOfBoundsException, RuntimeSetOutOfBoundsExceptionClass)
TALVEX_EXCEPTION_SUBCLASS(OutOfMemoryException, nullptr)
TALVEX_EXCEPTION_SUBCLASS(KeyNotFoundException, nullptr)
TALVEX_EXCEPTION_SUBCLASS(EndException, nullptr)
TALVEX_EXCEPTION_SUBCLASS(UnsupportedFormatException, nullptr)
TALVEX_EXCEPTION_SUBCLASS(KeyChainException, nullptr)
TALVEX_EXCEPTION_SUBCLASS(OLEException, nullptr)
TALVEX_EXCEPTION_SUBCLASS(FunctionNotFoundException, RuntimeSetFunctionNotFoundExceptionClass)
TALVEX_EXCEPTION_SUBCLASS(IllegalLockingException, nullptr)
TALVEX_EXCEPTION_SUBCLASS(ThreadAlreadyRunningException, nullptr)
TALVEX_EXCEPTION_SUBCLASS(ThreadEndException, nullptr)

#undef TALVEX_EXCEPTION_SUBCLASS

void RuntimeRegisterExceptionClasses()
{
    ObjectDefinition* (*const creators[])() = {
        RuntimeExceptionDefinition, NilObjectExceptionDefinition,
        NoOpenTransportExceptionDefinition, RegistryAccessErrorExceptionDefinition,
        ServiceNotAvailableExceptionDefinition, IllegalCastExceptionDefinition,
        InvalidParentExceptionDefinition, StackOverflowExceptionDefinition,
        TypeMismatchExceptionDefinition, OutOfBoundsExceptionDefinition,
        OutOfMemoryExceptionDefinition, KeyNotFoundExceptionDefinition,
        EndExceptionDefinition, UnsupportedFormatExceptionDefinition,
        KeyChainExceptionDefinition, OLEExceptionDefinition,
        FunctionNotFoundExceptionDefinition, IllegalLockingExceptionDefinition,
        ThreadAlreadyRunningExceptionDefinition, ThreadEndExceptionDefinition,
    };
    // Calling each creator also builds the definition and so stores the classes that the raise
    // entry points use. Until NilObjectException has been built, for example,
    // RaiseNilObjectException finds a null class, reports a failed assertion and raises nothing.
    for (auto creator : creators)
        RegisterIntrinsicClass(creator());
}

void RuntimeExceptionInitializer(RuntimeObject* exception)
{
    // An upper bound of -1 makes the array empty. RuntimeRaiseException collects frames only when
    // this array exists, and appends each at the upper bound plus one, so the first goes to index
    // 0.
    AsExceptionObject(exception)->stack = CreateArray(1, kArrayString, -1);
}

// Each field is cleared before its reference is released, so nothing that runs during the release
// can reach a freed string or array through the exception.
void RuntimeExceptionFinalizer(RuntimeObject* exception)
{
    RuntimeExceptionObject* fields = AsExceptionObject(exception);
    StringRecordRelease(std::exchange(fields->message, nullptr));
    RuntimeUnlockArray(std::exchange(fields->stack, nullptr));
}

ArrayObject* RuntimeExceptionStack(RuntimeObject* exception)
{
    // Raising returns here normally after the handler search, so the explicit return is needed to
    // keep the nil object from being read below.
    if (!exception) {
        RaiseNilObjectException();
        return nullptr;
    }
    ArrayObject* stack = AsExceptionObject(exception)->stack;
    // The caller receives the exception's own array, not a copy, and later releases it; without
    // this lock that release would take away the exception's reference. Raising the same exception
    // again empties and refills this array, while RuntimeReraiseException leaves it as it is.
    RuntimeLockArray(stack);
    return stack;
}

} // extern "C"

bool ObjectIsOfDefinition(RuntimeObject* object, ObjectDefinition* definition)
{
    // The nil test comes first, so the class check is given only a real object.
    return object && RuntimeObjectIsa(object, LookupObjectDefinition(definition));
}
