// tests/text/variant/variant_support.h: holding Variants in tests, and making the
// few kinds of object the Variant tests need (dates, plain objects,
// classes with a method of a given signature).
#pragma once

#include "runtime/objects/class_registry.h"
#include "runtime/objects/objects.h"
#include "runtime/strings/string_record.h"
#include "tests/support/string_bytes.h"
#include "text/dates/date_class.h"
#include "text/variant/variant_conversions.h"
#include "text/variant/variant_values.h"

#include <string>
#include <utility>

// Holds one reference to a Variant.
class Var {
public:
    explicit Var(RuntimeObject* object = nullptr) : m_object(object) { }
    ~Var() { RuntimeUnlockObject(m_object); }
    Var(Var&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) { }
    Var& operator=(Var&& other) noexcept
    {
        std::swap(m_object, other.m_object);
        return *this;
    }
    Var(Var const&) = delete;
    RuntimeObject* get() const { return m_object; }

private:
    RuntimeObject* m_object;
};

inline Var box_text(char const* text) { return Var(StringToVariant(TALVstring::FromCString(text).record())); }

inline Var date_at_seconds(double seconds)
{
    RuntimeObject* date = CreateInstance(DateDefinition());
    dateTotalSecondsSetter(date, 0, seconds);
    return Var(date);
}

inline Var plain_object() { return Var(CreateInstance(ObjectClassDefinition())); }

// A class of one accessor with the given signature text and function.
inline RuntimeClass* class_with_method(char const* name, char const* signature, void* function)
{
    RuntimeClass* theClass = RuntimeNewClass(LookupObjectDefinition(ObjectClassDefinition()), 0, 0, 0, 1, 0);
    theClass->name = TALVstring::FromCString(name).leak();
    theClass->objectSize = sizeof(RuntimeObject);
    theClass->accessorTable[0] = MethodEntry { function, TALVstring::FromCString(signature).leak() };
    return theClass;
}
