// tests/runtime/exception_classes_test.cpp
#include "runtime/exceptions/exception_classes.h"

#include "arrays/array_object.h"
#include "runtime/objects/class_registry.h"
#include "runtime/exceptions/exception_raise.h"
#include "runtime/objects/objects.h"
#include "tests/support/raise_capture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the built-in exception classes from three sides: the fields of a fresh instance,
// registration by name beneath RuntimeException, and the two properties a program can read. The
// name table here drives the registration test alone, so a class left out of it gets no check
// there. A test that makes an instance with CreateInstance also gives that reference back through
// RuntimeUnlockObject.
char const* const kClassNames[] = {
    "RuntimeException", "NilObjectException", "NoOpenTransportException",
    "RegistryAccessErrorException", "ServiceNotAvailableException", "IllegalCastException",
    "InvalidParentException", "StackOverflowException", "TypeMismatchException",
    "OutOfBoundsException", "OutOfMemoryException", "KeyNotFoundException", "EndException",
    "UnsupportedFormatException", "KeyChainException", "OLEException",
    "FunctionNotFoundException", "IllegalLockingException", "ThreadAlreadyRunningException",
    "ThreadEndException",
};

} // namespace

TEST(ExceptionClasses, NewExceptionHasEmptyFieldsAndAnEmptyStack)
{
    RuntimeObject* exception = CreateInstance(OutOfBoundsExceptionDefinition());
    ASSERT_NE(exception, nullptr);
    // 36 bytes are the 24 of a plain object plus three 4-byte fields: error number, message and
    // stack.
    EXPECT_EQ(exception->classPtr->objectSize, 36u);
    RuntimeExceptionObject* fields = AsExceptionObject(exception);
    EXPECT_EQ(fields->errorNumber, 0);
    EXPECT_EQ(fields->message, nullptr);
    ASSERT_NE(fields->stack, nullptr);
    EXPECT_EQ(RuntimeUBound(fields->stack), -1);
    // Each call hands out the same array with a reference added. The exception's own plus these
    // two make the count of 3, and both are given back before the exception goes.
    ArrayObject* first = RuntimeExceptionStack(exception);
    ArrayObject* second = RuntimeExceptionStack(exception);
    EXPECT_EQ(first, fields->stack);
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->refCount, 3);
    RuntimeUnlockArray(first);
    RuntimeUnlockArray(second);
    RuntimeUnlockObject(exception);
}

TEST(ExceptionClasses, RegisteredByNameAllUnderRuntimeException)
{
    RuntimeRegisterExceptionClasses();
    RuntimeClass* base = LookupObjectDefinition(RuntimeExceptionDefinition());
    for (char const* name : kClassNames) {
        SCOPED_TRACE(name);
        ObjectDefinition* definition = FindIntrinsicClass(TALVstring::FromCString(name));
        ASSERT_NE(definition, nullptr);
        EXPECT_EQ(std::string(definition->className.CString()), name);
        EXPECT_EQ(definition->objectSize, 36u);
        RuntimeObject* instance = CreateInstance(definition);
        EXPECT_TRUE(RuntimeObjectIsa(instance, base));
        EXPECT_TRUE(ObjectIsOfDefinition(instance, RuntimeExceptionDefinition()));
        RuntimeUnlockObject(instance);
    }
    // Nil is an instance of no class, so the answer must be false without reading a class pointer.
    EXPECT_FALSE(ObjectIsOfDefinition(nullptr, EndExceptionDefinition()));
}

TEST(ExceptionClasses, MessageAndErrorNumberAreProperties)
{
    RaiseRecorder raises(ExceptionClasses::AsTheyAre);
    RuntimeExceptionDefinition();
    RuntimeRaiseExceptionWithMessage(KeyNotFoundExceptionDefinition(),
                                     TALVstring::FromCString("missing").record(), 7);
    EXPECT_TRUE(raises.takeOnly(RaisedException { "KeyNotFoundException", "missing", 7 }));
    RuntimeClass* base = LookupObjectDefinition(RuntimeExceptionDefinition());
    EXPECT_EQ(base->propertyCount, 2);
    // The property table does not follow memory order: entry 0 lies at byte 28 and entry 1 at byte
    // 24.
    EXPECT_EQ(base->propertyTable[0].fieldOffset, 28);
    EXPECT_EQ(base->propertyTable[1].fieldOffset, 24);
}
