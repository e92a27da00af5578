// plugins/declarations/declaration_parser.h
//
// The parser of one method or event declaration of a plug-in, in the
// language's own syntax:
//
//     [Sub | Function] Name [( [ByVal|ByRef|Extends|Assigns] p [()] As Type [= [-]value], ... )]
//         [As Type [()]]
//
// into its name, its parameter table, the text of its parameter list, its
// return type and that type's text, and whether the first parameter is
// marked Extends and the last Assigns. Parameter types are the keyword types
// (Integer, Boolean, color, String, Double, Single, Object), the names of
// PluginDeclarationTypeByName, or classes (PluginFindClass). At most
// kMaximumDeclarationParameters are held: a declaration with more, or with a
// token too long for the scanner, is refused like any malformed one.
#pragma once

#include "runtime/objects/class_definitions.h"
#include "runtime/strings/string_record.h"

#include <cstdint>

inline constexpr int32_t kMaximumDeclarationParameters = 32;

struct ParsedDeclaration {
    TALVstring name;
    TALVstring parameterText;    // the bytes between the parentheses that the parameters span
    TALVstring returnTypeText;   // as written, "()" added for an array
    TypeDescriptor const* returnType { nullptr };   // nil: no result
    int32_t parameterCount { 0 };
    // From RuntimeAllocateBlock, nil for no parameters; names from
    // CStringDuplicate; an array parameter's type is a fresh array record.
    // The caller owns the table (PluginFreeParameters).
    ParameterDefinition* parameters { nullptr };
    bool isExtends { false };
    bool isAssigns { false };
};

extern "C" {
// The built-in type of one of the declaration type names (UInt64, Int64,
// UInt32, Int32, UInt16, Int16, UInt8, Int8, Ptr, WindowPtr, CString,
// PString, OSType, Currency; case counts), or nil.
TypeDescriptor const* PluginDeclarationTypeByName(char const* name);
}

// True and the declaration's parts; false (and nothing allocated) for a
// declaration that is malformed or names an unknown type.
bool PluginParseDeclaration(char const* text, ParsedDeclaration& out);

// Frees a parameter table of the parser: the names, the array type records
// it made and the table.
void PluginFreeParameters(ParameterDefinition* parameters, int32_t count);
