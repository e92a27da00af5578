/* tests/apps/plugins/plugin_abi.h
 *
 * What the test plug-ins know of the runtime: the resolver they are given,
 * the records they register (the layouts of
 * plugins/registration/plugin_registration.h) and the few runtime functions
 * they look up by name. Plug-ins are separate programs and include nothing
 * of the runtime. */
#ifndef TALVEX_TEST_PLUGIN_ABI_H
#define TALVEX_TEST_PLUGIN_ABI_H

#include <stdint.h>

#define WINAPI __attribute__((stdcall))
#define GENERIC_ACCESSOR ((void*)-1)

typedef void* (*Resolver)(char const* name);
typedef struct StringRecord StringRecord;
typedef struct RuntimeObject RuntimeObject;

typedef struct {
    uint32_t unused0;
    char const* name;
    char const* typeName;
    uint32_t flags;
    void* getter;
    void* setter;
    int32_t fieldOffset;
    uint32_t unused28[3];
} PluginProperty;

typedef struct {
    void* function;
    void* setter;
    char const* declaration;
    uint32_t unused;
} PluginMethod;   /* the 16-byte form of class definitions from version 7 */

typedef struct {
    int32_t version;
    char const* name;
    char const* superName;
    int32_t dataSize;
    int32_t dataOffset;
    void* constructor;
    void* destructor;
    PluginProperty* properties;
    int32_t propertyCount;
    PluginMethod* methods;
    int32_t methodCount;
    void* events;
    int32_t eventCount;
    void* eventInstances;
    int32_t eventInstanceCount;
    char const* interfaces;
    uint32_t unused64[5];
    void* sharedProperties;
    int32_t sharedPropertyCount;
    void* sharedMethods;
    int32_t sharedMethodCount;
} PluginClass;

_Static_assert(sizeof(PluginProperty) == 40, "40-byte property entries");
_Static_assert(sizeof(PluginClass) == 100, "100-byte class definitions");

#endif
