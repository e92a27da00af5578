// tests/plugins/declaration_parser_test.cpp
//
// The token scanner over a table of texts, and the parser of plug-in
// declarations over a table of good declarations and of malformed ones
// (long tokens and too many parameters among them), which are refused
// without leaving anything allocated.
#include "plugins/declarations/declaration_parser.h"
#include "plugins/declarations/declaration_scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs texts through the token scanner and the declaration parser and compares the tokens, token
// texts and parsed fields that come out. The scanner keeps its state outside any object: a reset
// gives it a text and each call takes the next token, so a token's text has to be copied before
// moving on. The helper here collects tokens up to the end token, which it leaves out, and its
// limit of 64 keeps a scanner that never ends from hanging the test. Parser tests hold their
// result in Parsed, which frees what a successful parse handed out.
std::vector<int32_t> tokens_of(char const* text, std::vector<std::string>* texts = nullptr)
{
    DeclarationLexerReset(text);
    std::vector<int32_t> out;
    for (int guard = 0; guard < 64; ++guard) {
        int32_t token = DeclarationLexerNextToken();
        if (token == kTokenEnd)
            break;
        out.push_back(token);
        if (texts)
            texts->push_back(DeclarationTokenText());
    }
    return out;
}

// Every row is scanned from a fresh reset, so no state carries over from the row before.
TEST(DeclarationScanner, ScansTheLanguagesTokens)
{
    struct Case {
        char const* text;
        std::vector<int32_t> tokens;
        char const* lastText;   // nullptr: not checked
        char const* why;
    };
    // Integers turn into floats by value and not by length: 2147483647 is the last integer, while
    // 0000000009 has just as many digits and stays one. A literal ends at the first byte that does
    // not fit it, so &b102 gives &b10 and then 2, which makes four tokens out of three words.
    Case const cases[] = {
        { "2147483647", { kTokenIntegerLiteral }, "2147483647", "the largest integer" },
        { "2147483648", { kTokenFloatLiteral }, nullptr, "one above it" },
        { "12345678901", { kTokenFloatLiteral }, nullptr, "eleven digits" },
        { "0000000009", { kTokenIntegerLiteral }, nullptr, "ten digits below the limit" },
        { "1.5e-3 .5", { kTokenFloatLiteral, kTokenFloatLiteral }, ".5", "fraction, exponent, leading dot" },
        { "3.x", { kTokenIntegerLiteral, '.', kTokenIdentifier }, "x", "a dot without digits ends the number" },
        { "&Cff00ff", { kTokenColorLiteral }, "&Cff00ff", "a colour" },
        { "&C1234567", { kTokenLongColorLiteral }, nullptr, "seven colour digits" },
        { "&hFf &o17 &b102", { kTokenIntegerLiteral, kTokenIntegerLiteral, kTokenIntegerLiteral, kTokenIntegerLiteral },
          "2", "hexadecimal, octal, binary (the 2 is a number of its own)" },
        { "&x", { '&', kTokenIdentifier }, "x", "an ampersand alone" },
        { "\"a\"\"b\"", { kTokenStringLiteral }, "a\"b", "a doubled quote" },
        { "\"open", { kTokenUnterminatedString }, nullptr, "no closing quote" },
        { ":= >= <= <> < > :", { kTokenColonEquals, kTokenGreaterEqual, kTokenLessEqual, kTokenNotEqual, '<', '>', ':' },
          nullptr, "operators" },
        { "... .. .", { kTokenEllipsis, kTokenDotDot, '.' }, nullptr, "dots" },
        { "#pragma #if #elseif #else #endif #If", { kTokenPragma, kTokenIf, kTokenElseIf, kTokenElse, kTokenEndIf, '#' },
          "#If", "directives compare exactly" },
        { "Const ByVal byref OBJECT", { kTokenByVal, kTokenByVal, kTokenByRef, kTokenObject }, nullptr,
          "Const scans as ByVal; keywords ignore case" },
        { "a / b", { kTokenIdentifier, '/', kTokenIdentifier }, nullptr, "a slash" },
        { "x //", { kTokenIdentifier, kTokenRem }, nullptr, "a comment" },
        { "x '", { kTokenIdentifier, kTokenRem }, nullptr, "the other comment" },
        { "~tilde _under \xC3\xA9t\xC3\xA9", { kTokenIdentifier, kTokenIdentifier, kTokenIdentifier }, nullptr,
          "identifier starts" },
        { "databasecursor", { kTokenIdentifier }, "RecordSet", "the old class name" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        // Made anew for each row, because tokens_of appends to it.
        std::vector<std::string> texts;
        EXPECT_EQ(tokens_of(c.text, &texts), c.tokens) << c.text;
        // Only the last token's text is compared. The check for an empty list keeps back() from
        // being called when the scan gave no tokens at all.
        if (c.lastText && !texts.empty()) {
            EXPECT_EQ(texts.back(), c.lastText);
        }
    }
}

// Names, numbers and directives that do not fit are refused, while strings are cut short. Each
// long text yields exactly one token, so what is left of it is not scanned as further tokens.
TEST(DeclarationScanner, NeverOverrunsItsTokenBuffer)
{
    std::string longName(5000, 'n');
    EXPECT_EQ(tokens_of(longName.c_str()), std::vector<int32_t> { kTokenTooLong });
    std::string longNumber(3000, '7');
    EXPECT_EQ(tokens_of(longNumber.c_str()), std::vector<int32_t> { kTokenTooLong });
    std::string longDirective = "#" + std::string(3000, 'd');
    EXPECT_EQ(tokens_of(longDirective.c_str()), std::vector<int32_t> { kTokenTooLong });
    // One byte short of the buffer's size is the longest name that still scans as an identifier.
    std::string exact(kDeclarationTokenBufferSize - 1, 'e');
    EXPECT_EQ(tokens_of(exact.c_str()), std::vector<int32_t> { kTokenIdentifier }) << "2047 bytes fit";
    std::vector<std::string> texts;
    std::string longString = "\"" + std::string(3000, 's') + "\"";
    // The single token also shows that the closing quote was found after the cut, since the
    // dropped bytes are still read past.
    EXPECT_EQ(tokens_of(longString.c_str(), &texts), std::vector<int32_t> { kTokenStringLiteral });
    EXPECT_EQ(texts.back().size(), 2046u) << "a string keeps its first 2046 bytes";
}

// DeclarationLexerNext is the parser's view of the scanner. DeclarationLexerNextToken reports a
// comment as a token of its own, while this call turns it into the end of the text.
TEST(DeclarationScanner, ACommentEndsTheTextForTheParser)
{
    DeclarationLexerReset("x ' note y");
    EXPECT_EQ(DeclarationLexerNext(), kTokenIdentifier);
    EXPECT_EQ(DeclarationLexerNext(), kTokenEnd);
    // Without the skip, "note" would come back here as an identifier.
    EXPECT_EQ(DeclarationLexerNext(), kTokenEnd) << "the rest is skipped";
}

TEST(DeclarationScanner, PositionCountsPushedBackBytes)
{
    DeclarationLexerReset("ab(c");
    EXPECT_EQ(DeclarationLexerNextToken(), kTokenIdentifier);
    // To see that "ab" is over, the scanner has to read the third byte. It then gives that byte
    // back, so the position is 2 and not 3.
    EXPECT_EQ(DeclarationLexerPosition(), 2) << "the '(' that ended the name is pushed back";
    EXPECT_EQ(DeclarationLexerNextToken(), '(');
    EXPECT_EQ(DeclarationLexerPosition(), 3);
    // Pushed-back bytes return in the order they were pushed, x before y, and only then does
    // reading go on in the text with c. There is room for two, so z is lost.
    DeclarationLexerPushBack('x');
    DeclarationLexerPushBack('y');
    DeclarationLexerPushBack('z');   // a third byte is ignored
    EXPECT_EQ(DeclarationLexerReadByte(), 'x');
    EXPECT_EQ(DeclarationLexerReadByte(), 'y');
    EXPECT_EQ(DeclarationLexerReadByte(), 'c');
    // Reading past the end gives 0.
    EXPECT_EQ(DeclarationLexerReadByte(), 0);
}

// Parses in its constructor and owns what the parser allocated until the end of the scope, so a
// failing ASSERT that leaves the test early still frees it.
struct Parsed {
    ParsedDeclaration d;
    bool ok;
    // d is declared before ok and is therefore already constructed when ok's initializer parses
    // into it. Swapping the two members would parse into an object that does not exist yet.
    explicit Parsed(char const* text) : ok(PluginParseDeclaration(text, d)) { }
    ~Parsed()
    {
        PluginFreeParameters(d.parameters, d.parameterCount);
        // Only an array return type is a block made for this declaration. The other return types
        // are shared descriptors, which must not be freed.
        if (d.returnType && d.returnType->kind == kTypeKindArray)
            RuntimeFreeBlock(const_cast<TypeDescriptor*>(d.returnType));
    }
    // The parameter must already be known to be an array, as the cast does not check it.
    TypeDescriptor const* element(int32_t i) const
    {
        return static_cast<ArrayTypeDescriptor const*>(d.parameters[i].type)->elementType;
    }
};

// Built-in types have one shared descriptor each, so the tests can compare pointers.
TypeDescriptor const* type_of(IntrinsicType type) { return TypeOf(type); }

// Covers a declaration with Function, with Sub and with no keyword at all. The texts of parameters
// and return type come back as they were written, next to the resolved types.
TEST(DeclarationParser, ReadsNamesParametersAndTypes)
{
    Parsed twice("Function Twice(x As Int32) As Int32");
    ASSERT_TRUE(twice.ok);
    EXPECT_STREQ(twice.d.name.CString(), "Twice");
    ASSERT_EQ(twice.d.parameterCount, 1);
    EXPECT_STREQ(twice.d.parameters[0].name, "x");
    EXPECT_EQ(twice.d.parameters[0].type, type_of(IntrinsicType::Integer));
    EXPECT_STREQ(twice.d.parameterText.CString(), "x As Int32");
    EXPECT_EQ(twice.d.returnType, type_of(IntrinsicType::Integer));
    EXPECT_STREQ(twice.d.returnTypeText.CString(), "Int32");

    // No return type is written here, which leaves returnType null and is not an error.
    Parsed foo("Foo(ByRef s As String, n As Integer = -5)");
    ASSERT_TRUE(foo.ok);
    ASSERT_EQ(foo.d.parameterCount, 2);
    EXPECT_EQ(foo.d.parameters[0].flags, kParameterByRef);
    EXPECT_EQ(foo.d.parameters[0].type, type_of(IntrinsicType::String));
    EXPECT_EQ(foo.d.parameters[1].flags, kParameterOptional) << "a default, not by reference";
    EXPECT_STREQ(foo.d.parameterText.CString(), "ByRef s As String, n As Integer = -5");
    EXPECT_EQ(foo.d.returnType, nullptr);

    // An array gets a descriptor of its own, so its kind and element type are checked where the
    // other types are compared by pointer.
    Parsed bar("Bar(a() As Double) As String()");
    ASSERT_TRUE(bar.ok);
    ASSERT_EQ(bar.d.parameterCount, 1);
    EXPECT_EQ(bar.d.parameters[0].type->kind, kTypeKindArray);
    EXPECT_EQ(bar.element(0), type_of(IntrinsicType::Double));
    ASSERT_NE(bar.d.returnType, nullptr);
    EXPECT_EQ(bar.d.returnType->kind, kTypeKindArray);
    EXPECT_STREQ(bar.d.returnTypeText.CString(), "String()");

    Parsed qux("Sub Qux(o As Object, c As color, p As Ptr, u As UInt64)");
    ASSERT_TRUE(qux.ok);
    // Object resolves to the class definition of Object and not to one of the built-in type
    // descriptors.
    EXPECT_EQ(qux.d.parameters[0].type, ObjectClassDefinition());
    EXPECT_EQ(qux.d.parameters[1].type, type_of(IntrinsicType::Color));
    EXPECT_EQ(qux.d.parameters[2].type, type_of(IntrinsicType::Ptr));
    EXPECT_EQ(qux.d.parameters[3].type, type_of(IntrinsicType::UInt64));
}

TEST(DeclarationParser, TellsExtendsAndAssignsByPosition)
{
    struct Case {
        char const* text;
        bool extends, assigns;
    };
    // Extends counts only on the first parameter and Assigns only on the last. The second row has
    // them the wrong way round: it still parses, but neither flag is set. A lone parameter is both
    // first and last, so either word works there.
    Case const cases[] = {
        { "Baz(Extends c As Color, Assigns v As Boolean)", true, true },
        { "Baz(Assigns v As Boolean, Extends c As Color)", false, false },
        { "Baz(Extends c As Color)", true, false },
        { "Baz(Assigns v As Boolean)", false, true },
        { "Baz(a As Integer, Assigns v As Boolean)", false, true },
        { "Baz", false, false },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        Parsed p(c.text);
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(p.d.isExtends, c.extends);
        EXPECT_EQ(p.d.isAssigns, c.assigns);
    }
}

TEST(DeclarationParser, AcceptsWhatTheLanguageAllows)
{
    struct Case {
        char const* text;
        int32_t parameters;
        char const* parameterText;
    };
    // The parameter text starts right after the opening parenthesis and stops at the last
    // parameter's last token. So the leading tab is kept, while the trailing tab and the trailing
    // comma are dropped, and that comma adds no parameter.
    Case const cases[] = {
        { "Foo // a note (x As Integer)", 0, "" },
        { "Foo()", 0, "" },
        { "Foo(Const x As Integer)", 1, "Const x As Integer" },
        { "Foo(x As Integer,)", 1, "x As Integer" },
        { "Foo(s As String = \"a\")", 1, "s As String = \"a\"" },
        { "Foo\t(\tx\tAs\tInteger\t)", 1, "\tx\tAs\tInteger" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        Parsed p(c.text);
        ASSERT_TRUE(p.ok);
        EXPECT_STREQ(p.d.name.CString(), "Foo");
        EXPECT_EQ(p.d.parameterCount, c.parameters);
        EXPECT_STREQ(p.d.parameterText.CString(), c.parameterText);
    }
}

// The refusals cover grammar, unknown types and sizes. In the row with too many parameters, valid
// ones have already been read when the parser gives up, so it has to free them itself.
TEST(DeclarationParser, RefusesMalformedDeclarations)
{
    // Builds p0 to p32, one parameter more than the parser holds.
    std::string many = "Foo(";
    for (int i = 0; i < 33; ++i)
        many += (i ? ", p" : "p") + std::to_string(i) + " As Integer";
    many += ")";
    std::string longName = "Foo(" + std::string(4000, 'x') + " As Integer)";
    std::string longType = "Foo(x As " + std::string(4000, 'T') + ")";
    struct Case {
        std::string text;
        char const* why;
    };
    Case const cases[] = {
        { "Foo(x As Short)", "Short is no declaration type" },
        { "Foo(x As Byte)", "nor Byte" },
        { "Foo(Optional x As Integer)", "Optional is not accepted" },
        { "Foo(ParamArray x As Integer)", "nor ParamArray" },
        { "Foo(x)", "no type" },
        { "Foo(x As)", "no type after As" },
        { "Foo(x(1) As Integer)", "an array with a bound" },
        { "Foo(x As Integer y)", "garbage after the type" },
        { "Foo(x As Integer", "no closing parenthesis" },
        { "Foo(x As Integer = )", "a default without a value" },
        { "Foo(x As Integer =", "a default at the end" },
        { "Foo(x As NoSuchClass)", "an unknown class" },
        { "Foo() As NoSuchType", "an unknown return type" },
        { "Foo() As 5", "an invalid return type" },
        { "(x As Integer)", "no name" },
        { "Function", "only a keyword" },
        { "", "nothing" },
        { "Foo(\"x\" As Integer)", "a string as a name" },
        { many, "33 parameters" },
        { longName, "a parameter name longer than the token buffer" },
        { longType, "a type name longer than the token buffer" },
        { std::string(3000, 'F'), "a method name longer than the token buffer" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        // A plain declaration without the freeing wrapper is enough, because a refused parse must
        // hand out nothing that needs freeing.
        ParsedDeclaration d;
        EXPECT_FALSE(PluginParseDeclaration(c.text.c_str(), d));
        EXPECT_EQ(d.parameters, nullptr) << "nothing is handed out";
    }
    std::string thirtyTwo = "Foo(";
    for (int i = 0; i < 32; ++i)
        thirtyTwo += (i ? ", p" : "p") + std::to_string(i) + " As Integer";
    // The joined text is a temporary that lasts until the end of this statement, which is long
    // enough because the constructor does all the parsing. This is the accepted side of the limit
    // tested above with 33.
    Parsed full((thirtyTwo + ")").c_str());
    EXPECT_TRUE(full.ok) << "32 parameters are held";
    EXPECT_EQ(full.d.parameterCount, 32);
}

} // namespace
