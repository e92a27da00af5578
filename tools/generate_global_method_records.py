#!/usr/bin/env python3
# tools/generate_global_method_records.py
#
# Writes program/builtin_tables/global_method_records.cpp, the 236 records of
# the global-method table, from the list below, in table order: name, result
# type, parameters, function and flags. Types: S String, I Integer, B Boolean,
# D Double, Sg Single, Co Color, P Ptr, I1/U1/I2/U2/U4/I8/U8 the sized
# integers, A:S a String array, C:Name a class (resolved when the table is
# built). A parameter "&name:T" is ByRef, "name:T=v" optional with default v
# (DELIM: the text " ", filled at build time), "*name:T" a ParamArray of T
# collecting the remaining arguments. A function "!name" names no
# function: the record registers nothing.
#
#     tools/generate_global_method_records.py program/builtin_tables/global_method_records.cpp
import sys
# (name, return, params, function, flags)
# params: list of "name:type" ; prefixes: '&' byref ; suffix '=v' optional default
R = []
def g(name, ret, params, fn, flags=4, ext=0):
    R.append((name, ret, params, fn, flags, ext))
g("App","C:ConsoleApplication",[],"getAppObject",0x804)
g("NewAppleEvent","C:AppleEvent",["eventClass:S","eventID:S","signature:S"],"newAppleEventObject")
g("GetAppleEventTarget","C:AppleEventTarget",["signature:S"],"getAppleEventTarget")
g("NewAppleEventTarget","C:AppleEventTarget",["signature:S"],"newAppleEventTarget")
g("_RemoteDebuggerStartup",None,["message:S"],"RemoteDebuggerStartup")
g("Break",None,[],"RuntimeDebuggerBreak")
g("MsgBox",None,["message:S"],"RuntimeMsgBox",0)
g("MsgBox","I",["prompt:S","buttons:I","title:S"],"VB_RuntimeMsgBox",0)
g("Quit",None,["status:I=0"],"TL_ApplicationQuit")
g("Rnd","D",[],"rnd")
g("Ticks","I",[],"RuntimeTicks")
g("Microseconds","D",[],"RuntimeMicroseconds")
g("Beep",None,[],"RuntimeBeep",0)
for n,f,fl in [("AppleMenuFolder","getAppleMenuFolder",0x8004),("ControlPanelsFolder","getControlPanelsFolder",0x8004),
  ("ExtensionsFolder","getExtensionsFolder",0x8004),("DesktopFolder","getDesktopFolder",4),("PreferencesFolder","getPreferencesFolder",4),
  ("StartupItemsFolder","getStartupItemsFolder",4),("ShutdownItemsFolder","getShutdownItemsFolder",4),
  ("ApplicationSupportFolder","getApplicationSupportFolder",4),("FontsFolder","getFontsFolder",4),("TrashFolder","getTrashFolder",4),
  ("SystemFolder","getSystemFolder",4),("TemporaryFolder","getTemporaryItemsFolder",4),("DocumentsFolder","GetDocumentsFolder",4)]:
    g(n,"C:FolderItem",[],f,fl)
g("Runtime","C:Runtime",[],"RuntimeDebugInstance")
g("ShowURL",None,["url:S"],"GlobalShowURL",0)
g("UserCancelled","B",[],"getUserCancelled")
for n,f in [("FrameColor","getFrameColor"),("FillColor","getFillColor"),("TextColor","getTextColor"),("LightTingeColor","getLightTingeColor"),
  ("DarkTingeColor","getDarkTingeColor"),("LightBevelColor","getLightBevelColor"),("DarkBevelColor","getDarkBevelColor"),
  ("DisabledTextColor","GetDisabledTextColor"),("HighlightColor","getHilightColor")]:
    g(n,"Co",[],f,0)
g("WindowCount","I",[],"getWindowCount",0)
g("IsCMMClick","B",[],"IsCMMClick",0x8000)
g("IsContextualClick","B",[],"IsCMMClick",0)
g("ClearFocus",None,[],"clearFocus",0)
g("EnableMenuItems",None,[],"enableMenuItems",0)
g("VolumeCount","I",[],"getVolumeCount")
g("Volume","C:FolderItem",["index:I"],"getVolume")
g("GetTemporaryFolderItem","C:FolderItem",[],"getTemporaryFolderItem")
g("GetFolderItem","C:FolderItem",["path:S","pathMode:I=0"],"RuntimeGetFolderItem")
g("GetTrueFolderItem","C:FolderItem",["path:S","pathMode:I=0"],"RuntimeGetTrueFolderItem")
g("GetOpenFolderItem","C:FolderItem",["filter:S"],"RuntimeGetOpenFolderItem",0)
g("GetSaveFolderItem","C:FolderItem",["filter:S","defaultName:S"],"RuntimeGetSaveFolderItem",0)
g("SelectFolder","C:FolderItem",[],"RuntimeSelectFolder",0)
g("SpecialFolder","C:SpecialFolder",[],"systemGetSpecialFoldersClass")
g("Keyboard","C:Keyboard",[],"getKeyboardObject")
g("System","C:SystemClass",[],"getSystemObject")
g("DebugDumpObjects",None,["file:C:FolderItem"],"debugDumpObjects")
g("Encodings","C:Encodings",[],"GetEncodingsObject")
g("Encoding","C:TextEncoding",["source:S"],"StringGetEncoding")
g("DefineEncoding","S",["source:S","encoding:C:TextEncoding"],"StringSetEncoding")
g("ConvertEncoding","S",["source:S","encoding:C:TextEncoding"],"StringConvertEncoding")
g("GetTextEncoding","C:TextEncoding",["base:I","variant:I=0","format:I=0"],"getTextEncoding")
g("GetInternetTextEncoding","C:TextEncoding",["name:S"],"getInternetTextEncoding")
g("GetFontTextEncoding","C:TextEncoding",["fontName:S"],"getFontTextEncoding")
g("GetTextConverter","C:TextConverter",["source:C:TextEncoding","target:C:TextEncoding"],"getTextConverter")
g("GuessJapaneseEncoding","C:TextEncoding",["source:S"],"guessJapaneseEncoding")
g("_ScriptExecute",None,["script:S"],"RuntimeScriptExecute")
g("_AddStringScriptParam",None,["value:S"],"RuntimeAddStringScriptParam")
g("_AddIntegerScriptParam",None,["value:I"],"RuntimeAddIntegerScriptParam")
g("_CompleteParamScriptExecute",None,[],"RuntimeCompleteParamScriptExecute")
g("_ScriptFunction","S",["script:S"],"RuntimeScriptFunction")
g("_StartParamScript",None,["script:S"],"RuntimeStartParamScript")
g("_CompleteParamScriptFunction","S",[],"RuntimeCompleteParamScriptFunction")
g("ReplaceLineEndings","S",["source:S","lineEnding:S"],"RuntimeReplaceLineEndings")
g("EndOfLine","C:EndOfLine",[],"RuntimeGetEndOfLineObject")
g("RGB","Co",["red:I","green:I","blue:I"],"RuntimeRGB")
g("HSV","Co",["hue:D","saturation:D","value:D"],"RuntimeHSV")
g("CMY","Co",["cyan:D","magenta:D","yellow:D"],"RuntimeCMY")
one=["source:S"]
g("Left","S",["source:S","count:I"],"StringDBCSLeft")
g("Right","S",["source:S","count:I"],"StringDBCSRight")
g("Len","I",one,"StringDBCSLen")
g("Asc","I",one,"StringDBCSAsc")
g("Chr","S",["value:I"],"StringDBCSChr")
g("Mid","S",["source:S","start:I"],"StringDBCSMid2")
g("Mid","S",["source:S","start:I","length:I"],"StringDBCSMid3")
g("LeftB","S",["source:S","count:I"],"StringLeft")
g("RightB","S",["source:S","count:I"],"StringRight")
g("LenB","I",one,"StringLen")
g("AscB","I",one,"StringAsc")
g("ChrB","S",["value:I"],"StringChr")
g("MidB","S",["source:S","start:I"],"StringMid2")
g("MidB","S",["source:S","start:I","length:I"],"StringMid3")
g("Val","D",one,"StringVal")
for t,f in [("D","Double"),("Sg","Single"),("I1","Int8"),("U1","UInt8"),("I2","Int16"),("U2","UInt16"),("I","Int32"),("U4","UInt32"),("I8","Int64"),("U8","UInt64"),("C:Variant","Variant")]:
    g("Str","S",["value:"+t],"StringStr"+f)
g("CStr","S",["value:C:Variant"],"runCStr")
g("CDbl","D",one,"runCDbl")
g("CLong","I",one,"runCLong")
for op in ["Hex","Oct","Bin"]:
    for t,f in [("I1","Int8"),("I2","Int16"),("I",""),("I8","Int64"),("U1","UInt8"),("U2","UInt16"),("U4","UInt32"),("U8","UInt64"),("Sg","Single"),("D","Double"),("C:Variant","Variant")]:
        g(op,"S",["value:"+t],"Runtime"+op+f)
for n in ["ACos","ASin","ATan"]:
    g(n,"D",["value:D"],"Runtime"+n)
g("ATan2","D",["y:D","x:D"],"RuntimeATan2")
for n in ["Cos","Exp","Log","Sin"]:
    g(n,"D",["value:D"],"Runtime"+n)
g("Pow","D",["x:D","y:D"],"RuntimePow")
for n in ["Sqrt","Tan","Ceil","Floor","Round","Abs"]:
    g(n,"D",["value:D"],"Runtime"+n)
g("Sign","I",["value:D"],"RuntimeSign")
g("Max","D",["value1:D","value2:D","*moreValues:D"],"RuntimeMax")
g("Min","D",["value1:D","value2:D","*moreValues:D"],"RuntimeMin")
rep=["source:S","oldText:S","newText:S"]
for n in ["Replace","ReplaceAll","ReplaceB","ReplaceAllB"]:
    g(n,"S",rep,"String"+n)
g("CountFields","I",["source:S","delimiter:S"],"StringCountFields")
g("CountFieldsB","I",["source:S","delimiter:S"],"StringCountFieldsB")
g("NthField","S",["source:S","delimiter:S","index:I"],"StringNthField")
g("NthFieldB","S",["source:S","delimiter:S","index:I"],"StringNthFieldB")
g("Split","A:S",["source:S","delimiter:S=DELIM"],"StringSplit")
g("SplitB","A:S",["source:S","delimiter:S=DELIM"],"StringSplitB")
g("Join","S",["values:A:S","delimiter:S=DELIM"],"StringJoin")
g("Uppercase","S",one,"StringUCase")
g("Lowercase","S",one,"StringLCase")
g("Titlecase","S",one,"StringTitleCase")
g("Trim","S",one,"runTrim")
g("LTrim","S",one,"runLTrim")
g("RTrim","S",one,"runRTrim")
g("StrComp","I",["a:S","b:S","mode:I"],"StringStrCompare")
g("InStr","I",["start:I","source:S","find:S"],"StringInStr")
g("InStrB","I",["start:I","source:S","find:S"],"StringInStrB")
g("Format","S",["value:D","format:S"],"StringFormat")
g("NewMemoryBlock","C:MemoryBlock",["size:I"],"newMemoryBlock")
for n in ["BitwiseAnd","BitwiseOr","BitwiseXor"]:
    g(n,"U8",["value:U8","value2:U8"],n)
g("VarType","I",["value:C:Variant"],"VarType")
g("IsNumeric","B",["value:C:Variant"],"RuntimeIsNumeric")
g("_NumericType","I",["value:C:Variant"],"RuntimeTypeOfNumeric")
g("IsNull","B",["value:C:Variant"],"IsNull")
g("ParseDate","B",["text:S","&parsed:C:Date"],"parseDate")
g("NewTALVDatabaseOldFormat","C:Database",["file:C:FolderItem"],"newTALVDatabase")
g("OpenTALVDatabaseOldFormat","C:Database",["file:C:FolderItem"],"openTALVDatabase")
g("GetApplicationRegistryItem","C:RegistryItem",[],"RuntimeGetDefaultApplicationRegistryItem")
g("Print",None,["message:S"],"RuntimeConsolePrint",0x804)
g("Input","S",[],"RuntimeConsoleInput",0x804)
g("stdin","C:StandardInputStream",[],"RuntimeGetStdIn",0x804)
g("stdout","C:StandardOutputStream",[],"RuntimeGetStdOut",0x804)
g("stderr","C:StandardOutputStream",[],"RuntimeGetStdErr",0x804)
g("_SetProperties",None,["target:C:Object","properties:S"],"RuntimeMassPropertySetter")
g("_InstallInstanceEventHandler",None,["target:C:Object","eventName:S","handler:P"],"RuntimeInstallInstanceEventHandler")
g("_UnhandledException",None,["error:C:RuntimeException"],"RuntimeUnhandledException")
g("_RuntimeRun",None,[],"RuntimeRun")
g("_RuntimeRegisterConsoleAppObject",None,["app:C:ConsoleApplication","isService:B"],"!RuntimeRegisterConsoleAppObject")
g("_InitPluginEntrypoints",None,[],"!_InitPluginEntrypoints")
assert len(R)==200, len(R)
plain = {}
for r in R: plain.setdefault(r[0], []).append(r)
def ext(name, idx=0, fn=None):
    r = plain[name][idx]
    R.append((r[0], r[1], r[2], fn or r[3], r[4], 1))
ext("Mid",0); ext("Mid",1); ext("MidB",0); ext("MidB",1)
for n in ["Trim","LTrim","RTrim","CDbl","CLong","Replace","ReplaceAll","ReplaceB","ReplaceAllB","Uppercase","Lowercase","Titlecase",
          "Encoding","DefineEncoding","ConvertEncoding","CountFields","CountFieldsB","NthField","NthFieldB","LeftB","Left","RightB","Right",
          "LenB","Len","AscB","Asc","Val","Split","SplitB"]:
    ext(n)
R.append(("InStr","I",["source:S","find:S"],"StringExtendsInStr",4,1))
R.append(("InStrB","I",["source:S","find:S"],"StringExtendsInStrB",4,1))
assert len(R)==236, len(R)

TYPES = {"S":"String","I":"Integer","B":"Boolean","D":"Double","Sg":"Single","Co":"Color","P":"Ptr",
         "I1":"Int8","U1":"UInt8","I2":"Int16","U2":"UInt16","U4":"UInt32","I8":"Int64","U8":"UInt64"}
def ty(t):
    if t is None: return "nullptr"
    if t.startswith("C:"): return "CLASS(%s)" % t[2:]
    if t == "A:S": return "&g_string_array"
    return "T(%s)" % TYPES[t]
fns = sorted(set(r[3] for r in R if not r[3].startswith("!")))
out = []
w = out.append
w("""// program/builtin_tables/global_method_records.cpp
//
// The 236 global-method records, in table order, and the class-typed fields
// and defaults that are filled when the table is built. Functions are named
// through hidden references, so that none binds to a shared library's
// function of the same name; each is defined by the subsystem it belongs to.
//
// Generated by tools/generate_global_method_records.py: change the list
// there and run it again. One parameter table per record (p<index>), then
// the records.
#include "program/builtin_tables/global_method_records.h"

#include "runtime/strings/string_record.h"

#include <iterator>

#define TALVEX_FUNCTION(name) \\
    extern "C" void name() __attribute__((visibility("hidden")));
""")
for f in fns:
    w("TALVEX_FUNCTION(%s)" % f)
w("""
namespace {

// Class-typed fields hold one of these markers until they are resolved.
TypeDescriptor const g_class_markers[uint32_t(GlobalClassType::Count)] = {};
ObjectDefinition* g_class_definitions[uint32_t(GlobalClassType::Count)] = {};
bool g_resolved = false;

TypeDescriptor const* class_type(GlobalClassType type) { return &g_class_markers[uint32_t(type)]; }

ArrayTypeDescriptor const g_string_array { { kTypeKindArray }, TypeOf(IntrinsicType::String), 1 };

// Marks the optional delimiters whose default text is filled at build time.
constexpr uintptr_t kDefaultDelimiter = 1;

constexpr uint32_t kOptional = kParameterOptional;

MemberDefinition function(void (*toc)(), char const* name)
{
    return MemberDefinition { reinterpret_cast<void*>(toc), name, 0, {}, {} };
}

#define FN(name) function(name, #name)
#define CLASS(name) class_type(GlobalClassType::name)
#define T(name) TypeOf(IntrinsicType::name)

template <size_t N>
MethodDefinition record(char const* name, TypeDescriptor const* returnType,
                        ParameterDefinition (&parameters)[N], MemberDefinition member,
                        uint32_t flags, int32_t extensionForm)
{
    return MethodDefinition { name, returnType, parameters, int32_t(N), member, {}, extensionForm,
                              flags, 0 };
}

MethodDefinition record(char const* name, TypeDescriptor const* returnType, MemberDefinition member,
                        uint32_t flags, int32_t extensionForm)
{
    return MethodDefinition { name, returnType, nullptr, 0, member, {}, extensionForm, flags, 0 };
}
""")
def param(p):
    byref = p.startswith("&")
    if byref: p = p[1:]
    paramArray = p.startswith("*")
    if paramArray: p = p[1:]
    default = None
    if "=" in p:
        p, default = p.split("=")
    name, t = p.split(":", 1)
    flags = []
    if byref: flags.append("kParameterByRef")
    dv = "0"
    if default is not None:
        flags.append("kOptional")
        dv = "kDefaultDelimiter" if default == "DELIM" else default
    fl = " | ".join(flags) if flags else "0"
    return '{ "%s", %s, %s, %s, %d, {} }' % (name, ty(t), fl, dv, 1 if paramArray else 0)
for i, r in enumerate(R):
    if r[2]:
        w("ParameterDefinition p%d[] = {" % i)
        for p in r[2]:
            w("    %s," % param(p))
        w("};")
w("")
w("MethodDefinition g_records[] = {")
for i, r in enumerate(R):
    name, ret, params, fn, flags, ex = r
    if fn.startswith("!"):
        mem = 'function(nullptr, "%s")' % fn[1:]
    else:
        mem = 'FN(%s)' % fn
    pp = ("p%d, " % i) if params else ""
    w('    // %d' % i)
    w('    record("%s", %s, %s%s, 0x%X, %d),' % (name, ty(ret), pp, mem, flags, ex))
w("};")
w("""
#undef FN
#undef CLASS
#undef T

static_assert(std::size(g_records) == 236, "the global-method table has 236 records");

void resolve(TypeDescriptor const*& field)
{
    TypeDescriptor const* first = g_class_markers;
    TypeDescriptor const* end = first + std::size(g_class_markers);
    if (field >= first && field < end)
        field = g_class_definitions[field - first];
}

} // namespace

void SetGlobalMethodClassType(GlobalClassType type, ObjectDefinition* definition)
{
    g_class_definitions[uint32_t(type)] = definition;
}

void ResolveGlobalMethodClassTypes()
{
    if (g_resolved)
        return;
    g_resolved = true;
    for (MethodDefinition& r : g_records) {
        resolve(r.returnType);
        for (int32_t i = 0; i < r.parameterCount; ++i)
            resolve(r.parameters[i].type);
    }
}

void FillGlobalMethodDefaults()
{
    // One record that lives to the end of the process, shared by the three.
    static StringRecord* const s_space = TALVstring::FromCString(" ").leak();
    for (MethodDefinition& r : g_records) {
        for (int32_t i = 0; i < r.parameterCount; ++i) {
            ParameterDefinition& p = r.parameters[i];
            if ((p.flags & kOptional) && p.type == TypeOf(IntrinsicType::String)
                && p.defaultValue == kDefaultDelimiter)
                p.defaultValue = reinterpret_cast<uintptr_t>(s_space);
        }
    }
}

MethodDefinition* GlobalMethodRecords() { return g_records; }

int32_t GlobalMethodRecordCount() { return int32_t(std::size(g_records)); }
""")
open(sys.argv[1], "w").write("\n".join(out))
