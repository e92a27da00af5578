// runtime/exceptions/exception_classes.h
//
// RuntimeException and its built-in subclasses as class definitions, built
// once on first use. Building RuntimeException, NilObjectException,
// IllegalCastException, OutOfBoundsException and FunctionNotFoundException
// also hands their classes to the raise entry points
// (runtime/exceptions/exception_raise.h).
#pragma once

#include "runtime/objects/class_definitions.h"

extern "C" {
ObjectDefinition* RuntimeExceptionDefinition();
ObjectDefinition* NilObjectExceptionDefinition();
ObjectDefinition* NoOpenTransportExceptionDefinition();
ObjectDefinition* RegistryAccessErrorExceptionDefinition();
ObjectDefinition* ServiceNotAvailableExceptionDefinition();
ObjectDefinition* IllegalCastExceptionDefinition();
ObjectDefinition* InvalidParentExceptionDefinition();
ObjectDefinition* StackOverflowExceptionDefinition();
ObjectDefinition* TypeMismatchExceptionDefinition();
ObjectDefinition* OutOfBoundsExceptionDefinition();
ObjectDefinition* OutOfMemoryExceptionDefinition();
ObjectDefinition* KeyNotFoundExceptionDefinition();
ObjectDefinition* EndExceptionDefinition();
ObjectDefinition* UnsupportedFormatExceptionDefinition();
ObjectDefinition* KeyChainExceptionDefinition();
ObjectDefinition* OLEExceptionDefinition();
ObjectDefinition* FunctionNotFoundExceptionDefinition();
ObjectDefinition* IllegalLockingExceptionDefinition();
ObjectDefinition* ThreadAlreadyRunningExceptionDefinition();
ObjectDefinition* ThreadEndExceptionDefinition();

// Registers the twenty classes, RuntimeException first.
void RuntimeRegisterExceptionClasses();

// Stack becomes a new empty String array.
void RuntimeExceptionInitializer(RuntimeObject* exception);
// Releases Message and Stack.
void RuntimeExceptionFinalizer(RuntimeObject* exception);
// Stack, with a reference for the caller.
ArrayObject* RuntimeExceptionStack(RuntimeObject* exception);
}

// True when the object is an instance of the definition's class or of a
// subclass; false for nil.
bool ObjectIsOfDefinition(RuntimeObject* object, ObjectDefinition* definition);
