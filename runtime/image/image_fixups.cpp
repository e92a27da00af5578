// runtime/image/image_fixups.cpp
//
// The passes over a loaded image: linking the import records (runtime
// functions by name, data, code and string-literal fix-ups, functions of
// other libraries), registering the resources and applying the options.
// A runtime function that the symbol table lacks is linked to a trap that
// reports its name and ends the process, so that calling it never jumps
// into whatever the chain's offsets point at.
// The image has been checked as a whole before these run; the link pass
// still bounds every write it makes, and fails rather than write elsewhere.
#include "runtime/image/image_format.h"
#include "runtime/image/image_loader.h"
#include "runtime/image/image_loader_state.h"

#include "platform/process/modules.h"
#include "platform/process/virtual_memory.h"
#include "platform/system/system_info.h"
#include "runtime/error_reporter.h"
#include "runtime/image/resource_manager.h"
#include "runtime/image/symbol_table.h"
#include "runtime/memory/memory.h"
#include "runtime/utility.h"

#include <string>

namespace {

char const kModule[] = "loaderX86";

// False when the walk fails: a site outside the code, or more sites than
// the code has words. The image was checked before linking, so a failure
// here means the chain changed under the link pass; the sites before the
// failure are linked, and the image must not run.
bool link_chain(uint32_t first, void* function, bool relative)
{
    LoaderState& state = loader_state();
    return WalkFixupChain(state.codeBase, state.codeSize, first, [&](uint32_t site) {
        uint8_t* address = state.codeBase + site;
        uint32_t target = uint32_t(uintptr_t(function));
        WriteLE32(address, relative ? target - uint32_t(uintptr_t(address) + 4) : target);
    });
}

bool word_in_code(uint32_t offset)
{
    uint32_t size = loader_state().codeSize;
    return size >= 4 && offset <= size - 4;
}

bool add_to_word(uint32_t offset, uint8_t const* base)
{
    if (!word_in_code(offset))
        return false;
    uint8_t* word = loader_state().codeBase + offset;
    WriteLE32(word, ReadLE32(word) + uint32_t(uintptr_t(base)));
    return true;
}

// Relocates the word that names a literal and points the literal's buffer
// pointer at its own buffer. The compiler writes that pointer as 0; a second
// word naming the same literal finds it set already. Any other value would
// be a pointer from outside the image, and is refused.
bool link_literal(uint32_t offset)
{
    LoaderState& state = loader_state();
    if (!word_in_code(offset))
        return false;
    uint32_t w = ReadLE32(state.codeBase + offset);
    if (state.dataSize < kLiteralHeaderSize || w > state.dataSize - kLiteralHeaderSize)
        return false;
    uint8_t* literal = state.dataBase + w;
    uint32_t buffer = uint32_t(uintptr_t(literal + kLiteralHeaderSize));
    uint32_t held = ReadLE32(literal + kLiteralBufferPointer);
    if (held != 0 && held != buffer)
        return false;
    add_to_word(offset, state.dataBase);
    WriteLE32(literal + kLiteralBufferPointer, buffer);
    return true;
}

// A name from the image as a report prints it: bytes outside printable
// ASCII as \xHH, so that control bytes never reach the terminal.
std::string printable(std::string_view name)
{
    static char const digits[] = "0123456789ABCDEF";
    std::string out;
    for (char c : name) {
        auto byte = uint8_t(c);
        if (byte >= 0x20 && byte < 0x7F) {
            out += c;
        } else {
            out += "\\x";
            out += digits[byte >> 4];
            out += digits[byte & 15];
        }
    }
    return out;
}

// Where a call of a function that is not exported ends: the report names the
// function, and the process ends with exit code 1, since the image cannot
// go on without it. The message comes in EAX from the function's stub, so
// the stack is the caller's as it made the call.
[[noreturn]] __attribute__((regparm(1), used)) void unexported_function_called(char const* message)
{
    ReportFailedAssertion(kModule, 211, "foundFunction", message);
    ExitProcess(1);
}

// The stubs for functions that are not exported, one per name, newest
// first; kept for the life of the process, as the linked code is. Each stub
// is "mov eax, message; jmp trap" in executable memory: every site of the
// function's chain is linked to it, relative or absolute alike.
struct UnexportedStub {
    UnexportedStub* next;
    TALVstring message;
    uint8_t* code;
};
UnexportedStub* g_unexported_stubs = nullptr;

void* unexported_function_stub(std::string_view name)
{
    std::string text = "Function '" + printable(name) + "' was called but is not exported";
    for (UnexportedStub* stub = g_unexported_stubs; stub; stub = stub->next)
        if (std::string_view(stub->message.CString(), stub->message.Length()) == text)
            return stub->code;
    constexpr uint32_t kStubSize = 10;
    auto* code = static_cast<uint8_t*>(
        VirtualAlloc(nullptr, kStubSize, MEM_COMMIT, PAGE_EXECUTE_READWRITE));
    if (!code)
        RuntimeOutOfMemory(OutOfMemoryReport::None);
    auto* stub = RuntimeNew<UnexportedStub>();
    stub->message = TALVstring::FromBytes(text.data(), uint32_t(text.size()), kEncodingASCII);
    stub->code = code;
    stub->next = g_unexported_stubs;
    g_unexported_stubs = stub;
    auto trap = uint32_t(uintptr_t(&unexported_function_called));
    code[0] = 0xB8;   // mov eax, imm32
    WriteLE32(code + 1, uint32_t(uintptr_t(stub->message.CString())));
    code[5] = 0xE9;   // jmp rel32
    WriteLE32(code + 6, trap - uint32_t(uintptr_t(code) + kStubSize));
    return code;
}

// Libraries loaded for kind-4 records, newest first.
struct LoadedLibrary {
    LoadedLibrary* next;
    TALVstring name;
    HMODULE module;
};
LoadedLibrary* g_libraries = nullptr;

HMODULE library_module(std::string_view name)
{
    for (LoadedLibrary* library = g_libraries; library; library = library->next)
        if (EqualsIgnoringAsciiCase(library->name.CString(), name))
            return library->module;
    std::string zeroTerminated(name);
    auto* library = RuntimeNew<LoadedLibrary>();
    library->name = TALVstring::FromBytes(name.data(), uint32_t(name.size()), kEncodingASCII);
    library->module = LoadLibraryA(zeroTerminated.c_str());
    library->next = g_libraries;
    g_libraries = library;
    return library->module;
}

bool link_library_function(ImportRecord const& record)
{
    HMODULE module = library_module(record.library);
    std::string function(record.name);
    void* entry = module ? reinterpret_cast<void*>(GetProcAddress(module, function.c_str())) : nullptr;
    if (!entry) {
        std::string message = "Could not resolve function '" + printable(function) + "' in "
            + printable(record.library);
        ReportFailedAssertion(kModule, 285, "functionEntry", message.c_str());
    }
    return link_chain(record.offset, entry, true);
}

} // namespace

bool LinkImageImports(uint8_t const* records, uint32_t size)
{
    LoaderState& state = loader_state();
    ImportReader reader(records, size);
    ImportRecord record;
    bool linked = true;
    while (linked && reader.next(record)) {
        switch (record.kind) {
        case ImportKind::RuntimeFunction: {
            RelocEntry const* entry = ScanRelocEntries(record.name);
            if (!entry) {
                std::string message = "Function '" + printable(record.name) + "' was not exported";
                ReportFailedAssertion(kModule, 211, "foundFunction", message.c_str());
                // Linking goes on; a call of the function ends in the trap.
                linked = link_chain(record.offset, unexported_function_stub(record.name),
                                    record.relative);
                break;
            }
            linked = link_chain(record.offset, entry->code, record.relative);
            break;
        }
        case ImportKind::DataAddress:
            linked = add_to_word(record.offset, state.dataBase);
            break;
        case ImportKind::CodeAddress:
            linked = add_to_word(record.offset, state.codeBase);
            break;
        case ImportKind::StringLiteral:
            linked = link_literal(record.offset);
            break;
        case ImportKind::LibraryFunction:
            linked = link_library_function(record);
            break;
        }
    }
    return linked && !reader.failed();
}

void RegisterImageResources(uint8_t const* records, uint32_t size, uint32_t filePosition)
{
    uint32_t pos = 0;
    while (size - pos >= kResourceHeaderSize) {
        uint32_t type = ReadLE32(records + pos);
        uint16_t id = uint16_t(records[pos + 4] | records[pos + 5] << 8);
        uint32_t length = ReadLE32(records + pos + 10);
        if (length > size - pos - kResourceHeaderSize)
            break;
        uint32_t position = filePosition ? filePosition + pos + kResourceHeaderSize : 0;
        ResourceManagerAddEntry(type, id, records + pos + kResourceHeaderSize, length, position);
        pos += kResourceHeaderSize + length;
    }
}

void ApplyImageOptions(uint8_t const* records, uint32_t size)
{
    LoaderState& state = loader_state();
    uint32_t pos = 0;
    while (pos < size) {
        uint8_t kind = records[pos++];
        if (kind != 0) {
            ReportFailedAssertion(kModule, 431, "0");
            continue;
        }
        if (size - pos < 4)
            break;
        uint32_t length = ReadLE32(records + pos);
        pos += 4;
        state.optionGiven = true;
        if (length == 0) {
            state.optionText = TALVstring();
            continue;
        }
        if (length > size - pos || size - pos - length < 4)
            break;
        uint32_t encoding = ReadLE32(records + pos + length);
        state.optionText = TALVstring::FromBytes(records + pos, length, encoding);
        pos += length + 4;
    }
}
