// tests/services/ole_object_test.cpp
//
// OLEObject and OLEParameter driven against the test automation server:
// creating and attaching by program identifier, the errors of creation and
// of member calls, the argument conventions with positional, named and
// by-reference arguments and their write-back, property access,
// Operator_Lookup chains and value holders, ValueArray and TypeName.
#include "platform/com/ole_automation.h"
#include "tests/services/ole_test_support.h"
#include "tests/support/raise_capture.h"
#include "text/variant/variant_operators.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Drives OLEObject and OLEParameter through the calls a program would make and checks both ends:
// what the client gets back or raises, and what the test server recorded as received. The fixture
// registers the server's members as lambdas under these DISPIDs, and some of them keep state in
// the fixture, so a test can also look at what a call stored. A test typically attaches an object,
// makes a call, then reads the server's latest call record, which has to happen before the next
// call adds another. Expected errors are taken from the raise recorder as they occur, so that
// later checks for no raises start from zero.
enum : DISPID {
    kAdd = 1, kRecord, kFail, kTwice, kName, kChild, kItems, kScalar, kMethodOnly, kSlot, kPicture, kTarget,
    kNameUnderscore,
};

BSTR copy_text(char16_t const* text) { return SysAllocString(text); }

// A call that wants no return value can arrive with a null result pointer, so members that answer
// with an Integer go through here and skip the write in that case.
void set_int(VARIANT* result, int32_t value)
{
    if (result) {
        result->vt = VT_I4;
        result->lVal = value;
    }
}

// Doubles whatever each by-reference argument holds (texts get a "!"; a
// boolean becomes true; an array is replaced by 7, 8, 9).
void twice(VARIANT& argument)
{
    // The by-reference pointers of a VARIANT share one union slot, so byref gives the address
    // whatever the type; the switch then picks the type to write through.
    void* const data = argument.byref;
    // Only the by-reference bit is masked off. VT_ARRAY stays set, so an array of VT_I4 does not
    // match the VT_I4 case and reaches the default branch.
    switch (argument.vt & VARTYPE(~VT_BYREF)) {
    case VT_I4:
    // Both 32-bit types are doubled through int32_t, which has the same width; 21 becomes 42 for
    // either.
    case VT_UI4: *static_cast<int32_t*>(data) *= 2; break;
    case VT_I2: *static_cast<int16_t*>(data) = int16_t(*static_cast<int16_t*>(data) * 2); break;
    // Adds a half instead of doubling, so that a fraction has to survive the way back: 1.0 becomes
    // 1.5.
    case VT_R8: *static_cast<double*>(data) += 0.5; break;
    // Currency is a 64-bit integer scaled by 10,000, so adding 10000 adds one whole unit: 5
    // arrives as 50000, leaves as 60000 and reads as 6.
    case VT_CY: *static_cast<int64_t*>(data) += 10000; break;
    case VT_BOOL: *static_cast<VARIANT_BOOL*>(data) = VARIANT_TRUE; break;
    case VT_BSTR: {
        BSTR& text = *static_cast<BSTR*>(data);
        // The new text is built before the old BSTR is freed because it copies from it. A null
        // BSTR counts as empty text, hence the check.
        std::u16string longer = std::u16string(text ? text : u"") + u"!";
        SysFreeString(text);
        // The reference writes the new pointer into the caller's storage. Under the rules for
        // by-reference BSTRs the server frees the old text and the caller then owns the
        // replacement.
        text = SysAllocString(longer.c_str());
        break;
    }
    default:
        if (argument.vt & VT_ARRAY) {
            // A reference to the caller's slot, so that assigning the new array below replaces the
            // caller's pointer and does not leave it at the destroyed one.
            SAFEARRAY*& array = *static_cast<SAFEARRAY**>(data);
            VARTYPE type = VT_I4;
            // The element type has to be read before the array is destroyed. The replacement is
            // made with the same type, so what comes back still matches what the argument was sent
            // as.
            SafeArrayGetVartype(array, &type);
            SafeArrayDestroy(array);
            SAFEARRAYBOUND three { 3, 0 };
            array = SafeArrayCreate(type, 1, &three);
            for (LONG i = 0; i < 3; ++i) {
                VARIANT element = VariantOfInt(7 + i);
                // SafeArrayPutElement takes the address of the element's data: the whole VARIANT
                // for a VARIANT array, the bare integer otherwise. The second form suits 32-bit
                // integer elements, so an array of another width needs a branch of its own.
                SafeArrayPutElement(array, &i, type == VT_VARIANT ? static_cast<void*>(&element) : &element.lVal);
            }
        }
        break;
    }
}

class OleObjectTest : public OleClassTest {
protected:
    // Values stored by the Slot member, by index. The tests read it directly to see what the
    // server kept, apart from what the client reports.
    std::map<int32_t, int32_t> m_slots;
    // Text behind the Name member. Children made by Child register the same lambdas on the same
    // fixture, so a name set on the parent is also the one a child returns.
    std::u16string m_name = u"Widget";

    // Runs for the attached server and again, from the Child member, for each child. Lambdas that
    // capture the fixture need it to outlive the servers' calls; the others keep no state.
    void AddMembers(TestServer& server) override
    {
        server.AddMember(u"Add", kAdd, [](TestServer&, WORD, DISPPARAMS* p, VARIANT* result, EXCEPINFO*) {
            int32_t sum = 0;
            // Reads lVal without looking at vt, so callers have to pass 32-bit integers by value.
            // With no arguments the sum is 0.
            for (UINT i = 0; i < p->cArgs; ++i)
                sum += p->rgvarg[i].lVal;
            set_int(result, sum);
            return S_OK;
        });
        server.AddMember(u"Record", kRecord, [](TestServer&, WORD, DISPPARAMS* p, VARIANT* result, EXCEPINFO*) {
            set_int(result, int32_t(p->cArgs));
            return S_OK;
        });
        server.AddMember(u"Fail", kFail, [](TestServer&, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO* e) {
            // Fills in the code and the texts but leaves the HRESULT field alone, so the client
            // has to build its message from the code: "Exception code 5: Broken". The caller of
            // Invoke owns the two strings and frees them.
            e->wCode = 5;
            e->bstrDescription = copy_text(u"Broken");
            e->bstrSource = copy_text(u"TestServer");
            return DISP_E_EXCEPTION;
        });
        server.AddMember(u"Twice", kTwice, [](TestServer&, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO*) {
            for (UINT i = 0; i < p->cArgs; ++i) {
                // By-value arguments are passed over, since they have no caller's storage to write
                // to.
                if (p->rgvarg[i].vt & VT_BYREF)
                    twice(p->rgvarg[i]);
            }
            return S_OK;
        });
        server.AddMember(u"Name", kName, [this](TestServer&, WORD flags, DISPPARAMS* p, VARIANT* result, EXCEPINFO*) {
            // One DISPID serves both directions and the flags tell them apart. On an assignment
            // rgvarg[0] is the new value, and the early return leaves the result untouched.
            if (flags & DISPATCH_PROPERTYPUT) {
                m_name = p->rgvarg[0].bstrVal;
                return S_OK;
            }
            if (result) {
                result->vt = VT_BSTR;
                result->bstrVal = copy_text(m_name.c_str());
            }
            return S_OK;
        });
        // A real member whose name ends in an underscore. It lets a test tell a lookup that drops
        // one underscore from "Name__" from a lookup that drops both and would land on Name.
        server.AddMember(u"Name_", kNameUnderscore, [](TestServer&, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*) {
            set_int(result, 1);
            return S_OK;
        });
        server.AddMember(u"Child", kChild, [this](TestServer&, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*) {
            TestServer* const child = TestServer::Create();
            // Gives the child the full set of members, Child included, so lookups can be chained
            // to any depth. The members are only registered here, so this does not recurse by
            // itself.
            AddMembers(*child);
            result->vt = VT_DISPATCH;
            result->pdispVal = child->Dispatch();   // the creation's reference goes to the client
            return S_OK;
        });
        server.AddMember(u"Items", kItems, [](TestServer&, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*) {
            SAFEARRAYBOUND three { 3, 1 };   // indices 1 to 3
            SAFEARRAY* const array = SafeArrayCreate(VT_I4, 1, &three);
            for (LONG i = 1; i <= 3; ++i) {
                // Indices 1 to 3 hold 4, 5 and 6, so a reader that started at index 0 would not
                // get the expected values.
                int32_t value = int32_t(3 + i);
                SafeArrayPutElement(array, &i, &value);
            }
            result->vt = VT_ARRAY | VT_I4;
            result->parray = array;
            return S_OK;
        });
        server.AddMember(u"Scalar", kScalar, [](TestServer&, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*) {
            set_int(result, 3);
            return S_OK;
        });
        server.AddMember(u"MethodOnly", kMethodOnly, [](TestServer&, WORD flags, DISPPARAMS*, VARIANT*, EXCEPINFO*) {
            // Refuses a call that has the property-get bit even when the method bit is set too. A
            // client that first sends both flags therefore succeeds only if it tries again with
            // DISPATCH_METHOD alone.
            return (flags & DISPATCH_PROPERTYGET) ? DISP_E_MEMBERNOTFOUND : S_OK;
        });
        server.AddMember(u"Slot", kSlot, [this](TestServer&, WORD flags, DISPPARAMS* p, VARIANT* result, EXCEPINFO*) {
            // Slot(index ByRef) = value: stores the value and writes 99 into the index.
            VARIANT& index = p->rgvarg[p->cArgs - 1];
            // Arguments arrive last first, so the index, being the first argument, sits at the
            // highest position: rgvarg[1] in an assignment, where the new value takes rgvarg[0],
            // and rgvarg[0] in a plain read. The key is copied out before the assignment branch
            // overwrites the index with 99.
            int32_t key = (index.vt & VT_BYREF) ? *static_cast<int32_t*>(index.byref) : index.lVal;
            if (flags & DISPATCH_PROPERTYPUT) {
                m_slots[key] = p->rgvarg[0].lVal;
                if (index.vt & VT_BYREF)
                    *static_cast<int32_t*>(index.byref) = 99;
            } else {
                // Reading an index that was never stored adds it to the map and answers 0; it is
                // not an error.
                set_int(result, m_slots[key]);
            }
            return S_OK;
        });
        server.AddMember(u"Picture", kPicture, [](TestServer&, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*) {
            TestServerSetup setup;
            setup.picture = true;
            result->vt = VT_DISPATCH;
            // The reference from creation passes to the client along with the result, so nothing
            // is released here.
            result->pdispVal = TestServer::Create(setup)->Dispatch();
            return S_OK;
        });
        server.AddMember(u"Target", kTarget, [](TestServer&, WORD flags, DISPPARAMS* p, VARIANT*, EXCEPINFO*) {
            if (p->rgvarg[0].vt == VT_DISPATCH && !(flags & DISPATCH_PROPERTYPUTREF))
                return DISP_E_TYPEMISMATCH;   // an object is assigned by reference only
            return S_OK;
        });
    }

    // Needs at least one recorded call, so it must not be used straight after ForgetCalls.
    ReceivedCall const& last_call() const { return Server()->Calls().back(); }
};

} // namespace

TEST_F(OleObjectTest, CreatesAttachesOrRaisesTheCreationError)
{
    RaiseRecorder raises;
    HeldObject made(Attach());
    EXPECT_EQ(raises.count(), 0u);
    EXPECT_EQ(m_class->Made(), 1);
    ASSERT_NE(reinterpret_cast<OLEObjectObject*>(made.object)->imp->Server(), nullptr);

    // The braced form takes the place of the program identifier and has to lead to the same class,
    // which the count of servers made confirms by going from 1 to 2.
    HeldObject byClassId(Attach("{5a1e0001-7a1f-4e55-9001-000000000031}"));
    EXPECT_EQ(raises.count(), 0u);
    EXPECT_EQ(m_class->Made(), 2) << "a braced class identifier names the class itself";

    {
        HeldObject unknown(Attach("Talvex.NoSuchServer"));
        EXPECT_TRUE(raises.takeOnly({ "OLEException", "Invalid class string", -2147221005 }));
        HeldObject malformed(Attach("{5a1e0001}"));
        EXPECT_TRUE(raises.takeOnly({ "OLEException", "Invalid class string", -2147221005 }));
        HeldObject hostile(Attach("Talvex.TestServer\\CLSID"));
        EXPECT_TRUE(raises.takeOnly({ "OLEException", "Invalid class string", -2147221005 }))
            << "a program identifier cannot walk the registry";
    }

    // The last constructor argument is 0 here, which asks for a running object and starts none.
    // Nothing is registered as running yet, so the code is the one COM gives for an unavailable
    // object, MK_E_UNAVAILABLE.
    HeldObject onlyRunning(CreateInstance(OLEObjectDefinition()));
    OLEObjectNewInstanceConstructor(onlyRunning.object, Str(kTestProgId).record(), 0);
    EXPECT_TRUE(raises.takeOnly({ "OLEException", "Unknown error: -2147221021", -2147221021 }));

    // A running object is attached to instead of starting a new one.
    TestServer* const running = TestServer::Create();
    DWORD cookie = 0;
    ASSERT_EQ(RegisterActiveObject(reinterpret_cast<IUnknown*>(running->Dispatch()), &kTestClassId, 0, &cookie), S_OK);
    // Servers were already made earlier in this test, so the checks below compare with this count
    // and not with a fixed number.
    int const before = m_class->Made();
    HeldObject attached(Attach());
    HeldObject attachedOnly(CreateInstance(OLEObjectDefinition()));
    OLEObjectNewInstanceConstructor(attachedOnly.object, Str(kTestProgId).record(), 0);
    EXPECT_EQ(m_class->Made(), before);
    EXPECT_EQ(reinterpret_cast<OLEObjectObject*>(attached.object)->imp->Server(), running->Dispatch());
    HeldObject fresh(CreateInstance(OLEObjectDefinition()));
    // The object registered above is still running at this point; with 1 the constructor has to
    // pass it by and make another server.
    OLEObjectNewInstanceConstructor(fresh.object, Str(kTestProgId).record(), 1);
    EXPECT_EQ(m_class->Made(), before + 1) << "newInstance True always starts one";
    EXPECT_EQ(raises.count(), 0u);
    // The registration is machine-visible state outside the fixture. If it stayed, a later attach
    // by the same class could find this object instead of making a server. It goes before the test
    // gives up its own reference.
    RevokeActiveObject(cookie, nullptr);
    running->Release();
}

TEST_F(OleObjectTest, WithoutAServerEveryCallRaises)
{
    RaiseRecorder raises;
    HeldObject empty(Attach(""));
    EXPECT_EQ(raises.count(), 0u) << "the empty program identifier attaches nothing and raises nothing";
    EXPECT_EQ(OLEObjectInvoke(empty.object, Str("Add").record()), nullptr);
    EXPECT_TRUE(raises.takeOnly({ "OLEException", "No automation server present", 1 }));
    HeldArray arguments(VariantArray({ Int32ToVariant(1), Int32ToVariant(2) }));
    OLEObjectInvokeWithParams(empty.object, Str("Add").record(), arguments.array);
    EXPECT_TRUE(raises.takeOnly({ "OLEException", "No automation server present", 1 }));
    OLEObjectPropertySetter(empty.object, Str("Name").record(), nullptr);
    EXPECT_TRUE(raises.takeOnly({ "OLEException", "No automation server present", 1 }));
    // TypeName has no server to ask and answers with empty text, unlike the calls above.
    EXPECT_EQ(bytes_of(OLEObjectTypeName(empty.object)), "");
}

TEST_F(OleObjectTest, AFailedBindingStaysFailed)
{
    RaiseRecorder raises;
    // A library name that cannot be loaded makes the binding fail. The second pass of the loop
    // shows that a later attach meets the same error and does not go on with a half-made binding.
    OleSetLibraryNamesForTesting("no_such_ole32.dll", nullptr);
    for (int attempt = 0; attempt < 2; ++attempt) {
        HeldObject object(Attach());
        EXPECT_TRUE(raises.takeOnly({ "OLEException", "Cannot initialize OLE", 1 }));
    }
    EXPECT_EQ(m_class->Made(), 0);
    // The names are shared by the whole process, so they are put back before the test ends; the
    // successful bind below shows that the failure is not kept past this reset.
    OleSetLibraryNamesForTesting(nullptr, nullptr);
    EXPECT_TRUE(OleBindLibraries());
}

TEST_F(OleObjectTest, MemberErrorsNameTheMember)
{
    RaiseRecorder raises;
    HeldObject object(Attach());
    OLEObjectInvokeNoReturnValue(object.object, Str("Nope").record());
    EXPECT_TRUE(raises.takeOnly({ "OLEException", "Unknown name, (failed on \"Nope\")", -2147352570 }));
    OLEObjectInvokeNoReturnValue(object.object, Str("Fail").record());
    EXPECT_TRUE(raises.takeOnly(
        { "OLEException", "Exception code 5: Broken, (failed on \"Fail\")", -2147352567 }));
    // Add with no arguments sums to 0 and succeeds, which shows that the error state of the two
    // failed calls did not carry over.
    OLEObjectInvokeNoReturnValue(object.object, Str("Add").record());
    EXPECT_EQ(raises.count(), 0u) << "each call starts anew";
}

TEST_F(OleObjectTest, ArgumentsGoLastFirstByTheirConvention)
{
    RaiseRecorder raises;
    HeldObject object(Attach());
    HeldArray three(VariantArray({ Int32ToVariant(1), Int32ToVariant(2), Int32ToVariant(3) }));

    // Of the elements 1, 2 and 3, this form skips the first and passes 2 and 3, hence 5. Callers
    // put a placeholder in element 0, which the later tests write as nullptr.
    HeldObject sum(OLEObjectInvokeWithParams(object.object, Str("Add").record(), three.array));
    EXPECT_EQ(VariantToInt32(sum.object), 5) << "element 0 is not passed";
    ASSERT_EQ(last_call().arguments.size(), 2u);
    EXPECT_EQ(last_call().arguments[0].integer, 3) << "rgvarg[0] is the last argument";
    EXPECT_EQ(last_call().arguments[1].integer, 2);
    EXPECT_EQ(last_call().flags, DISPATCH_METHOD | DISPATCH_PROPERTYGET);

    // The lookup form counts from element 0, so the same array now gives 1 + 2 + 3 = 6. Its result
    // is an object holding the value, which OLEObjectOperatorConvert unwraps.
    HeldObject looked(OLEObjectOperatorLookup(object.object, Str("Add").record(), three.array));
    EXPECT_EQ(VariantToInt32(HeldObject(OLEObjectOperatorConvert(looked.object)).object), 6)
        << "a ParamArray passes every element";
    EXPECT_EQ(last_call().arguments.size(), 3u);

    OLEObjectInvokeWithParamsNoReturnValue(object.object, Str("Record").record(), three.array);
    EXPECT_EQ(last_call().flags, DISPATCH_METHOD);
    EXPECT_FALSE(last_call().wantedResult);

    HeldArray none(CreateArray(1, kArrayObject, -1));
    // Clears the record so that the two entries checked below are the first try and the second try
    // of this one call.
    Server()->ForgetCalls();
    HeldObject nothing(OLEObjectInvokeWithParams(object.object, Str("MethodOnly").record(), none.array));
    EXPECT_EQ(nothing.object, nullptr);
    ASSERT_EQ(Server()->Calls().size(), 2u) << "an empty array invokes as a plain method with a second try";
    EXPECT_EQ(Server()->Calls()[0].flags, DISPATCH_METHOD | DISPATCH_PROPERTYGET);
    EXPECT_EQ(Server()->Calls()[1].flags, DISPATCH_METHOD);
    EXPECT_EQ(raises.count(), 0u) << "the second try's success counts";
}

TEST_F(OleObjectTest, NamedArgumentsComeLast)
{
    RaiseRecorder raises;
    HeldObject object(Attach());
    // NewParameter's last argument is the Position, counted from 1, while the server's DISPIDs for
    // arguments count from 0. The named value comes last in the array and so becomes rgvarg[0],
    // where COM expects named arguments.
    HeldArray named(VariantArray({ nullptr, Int32ToVariant(4), NewParameter(VT_I4, Int32ToVariant(5), false, 2) }));
    OLEObjectInvokeWithParamsNoReturnValue(object.object, Str("Record").record(), named.array);
    EXPECT_EQ(raises.count(), 0u);
    EXPECT_EQ(last_call().named, std::vector<DISPID> { 1 }) << "Position 2 is the DISPID 1";
    EXPECT_EQ(last_call().arguments[0].integer, 5);

    HeldArray misplaced(VariantArray({ nullptr, NewParameter(VT_I4, Int32ToVariant(5), false, 2), Int32ToVariant(4) }));
    // Without this the earlier successful Record call would still be listed, and an empty record
    // could not prove that the refused call never reached the server.
    Server()->ForgetCalls();
    OLEObjectInvokeWithParamsNoReturnValue(object.object, Str("Record").record(), misplaced.array);
    EXPECT_TRUE(raises.takeOnly({ "OLEException", "Named OLE parameters must follow the positional ones", 1 }));
    EXPECT_TRUE(Server()->Calls().empty()) << "nothing is sent with names the server would misread";
}

TEST_F(OleObjectTest, ByReferenceArgumentsComeBack)
{
    RaiseRecorder raises;
    HeldObject object(Attach());
    // varType and text describe the parameter's Value after the call, not before it; why labels
    // the row in a failure message.
    struct Case { int32_t type; RuntimeObject* value; int32_t varType; char const* text; char const* why; };
    Case const cases[] = {
        { VT_BOOL, BooleanToVariant(false), kVarTypeInteger, "-1", "a VARIANT_BOOL comes back as an Integer" },
        { VT_I4, Int32ToVariant(21), kVarTypeInteger, "42", "I4" },
        { VT_I2, Int32ToVariant(-4), kVarTypeInteger, "-8", "I2 sign-extended" },
        { VT_UI4, Int32ToVariant(21), kVarTypeInteger, "42", "UI4 as UInt32" },
        { VT_R8, DoubleToVariant(1.0), kVarTypeDouble, "1.5", "R8" },
        { VT_BSTR, TextVariant("abc"), kVarTypeString, "abc!", "a BSTR the server replaced" },
        { VT_CY, Int32ToVariant(5), kVarTypeCurrency, "6", "currency goes scaled and comes back" },
        { 0, Int32ToVariant(4), kVarTypeInteger, "8", "Type 0 by reference under the value's own type" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.why);
        HeldObject parameter(NewParameter(c.type, c.value, true));
        // The comma expression takes a second reference for the array's element. The array and the
        // holder each release one, and the holder must keep the parameter alive so its Value can
        // be read after the call.
        HeldArray arguments(VariantArray({ nullptr, (RuntimeLockObject(parameter.object), parameter.object) }));
        OLEObjectInvokeWithParamsNoReturnValue(object.object, Str("Twice").record(), arguments.array);
        EXPECT_EQ(raises.count(), 0u);
        EXPECT_TRUE(last_call().arguments[0].vt & VT_BYREF);
        RuntimeObject* const back = ParameterFields(parameter.object)->Value;
        EXPECT_EQ(VarType(back), c.varType);
        EXPECT_EQ(TextOfVariant(back), c.text);
    }
    // Call 6 is the currency row, as each row above made one call. The record shows the argument
    // as it arrived, before the member added 10000 to it.
    EXPECT_EQ(Server()->Calls()[6].arguments[0].integer, 50000) << "5 reached the server as 5.0000";

    // Runs once with the element type stated and once with Type 0, where the choice is left to the
    // client. The server keeps whichever element type it finds, so both must end with the same
    // values.
    for (int32_t type : { int32_t(VT_I4), 0 }) {
        SCOPED_TRACE(type);
        HeldArray values(VariantArray({ Int32ToVariant(1), Int32ToVariant(2), Int32ToVariant(3) }));
        HeldObject parameter(NewParameter(type, nullptr, true));
        OLEParameterValueArraySetter(parameter.object, values.array);
        HeldArray arguments(VariantArray({ nullptr, (RuntimeLockObject(parameter.object), parameter.object) }));
        OLEObjectInvokeWithParamsNoReturnValue(object.object, Str("Twice").record(), arguments.array);
        // Reads the array that was handed to the parameter, not a new one: the 1, 2, 3 in it must
        // have been replaced by 7, 8, 9.
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_EQ(VariantToInt32(HeldObject(values.at(i)).object), 7 + i) << "the server's new array";
    }
}

TEST_F(OleObjectTest, AssignmentsGiveByReferenceArgumentsStorage)
{
    RaiseRecorder raises;
    HeldObject object(Attach());
    HeldObject index(NewParameter(VT_I4, Int32ToVariant(3), true));
    HeldArray withIndex(VariantArray({ nullptr, (RuntimeLockObject(index.object), index.object) }));
    HeldObject five(Int32ToVariant(5));
    OLEObjectPropertySetterWithParameters(object.object, Str("Slot").record(), withIndex.array, five.object);
    EXPECT_EQ(raises.count(), 0u);
    EXPECT_EQ(last_call().flags, DISPATCH_PROPERTYPUT);
    EXPECT_EQ(last_call().named, std::vector<DISPID> { DISPID_PROPERTYPUT });
    EXPECT_EQ(last_call().arguments[0].integer, 5) << "the value is rgvarg[0]";
    // Slot 3 and not 99: the server took the key first and changed the index afterwards.
    EXPECT_EQ(m_slots[3], 5);
    EXPECT_EQ(VariantToInt32(ParameterFields(index.object)->Value), 99) << "the server wrote into storage of its own";

    HeldObject again(NewParameter(VT_I4, Int32ToVariant(4), true));
    // No placeholder here: the lookup form counts from element 0, so the index is the first
    // element. The name "Slot_" below loses its underscore and reaches Slot.
    HeldArray zeroBased(VariantArray({ (RuntimeLockObject(again.object), again.object) }));
    HeldObject six(Int32ToVariant(6));
    OLEObjectOperatorLookupSetterWithParameters(object.object, Str("Slot_").record(), zeroBased.array, six.object);
    EXPECT_EQ(m_slots[4], 6);
    EXPECT_EQ(VariantToInt32(ParameterFields(again.object)->Value), 99);

    // Passes the index by value this time, so the server reads lVal and has nowhere to write 99.
    // The 6 stored through the lookup setter comes back.
    HeldArray plain(VariantArray({ Int32ToVariant(4) }));
    HeldObject read(OLEObjectOperatorLookup(object.object, Str("Slot").record(), plain.array));
    HeldObject value(OLEObjectOperatorConvert(read.object));
    EXPECT_EQ(VariantToInt32(value.object), 6);
    EXPECT_EQ(raises.count(), 0u);
}

TEST_F(OleObjectTest, PropertiesAndLookupChains)
{
    RaiseRecorder raises;
    HeldObject object(Attach());
    HeldObject name(OLEObjectPropertyGetter(object.object, Str("Name").record()));
    EXPECT_EQ(TextOfVariant(name.object), "Widget");
    HeldObject gadget(TextVariant("Gadget"));
    OLEObjectPropertySetter(object.object, Str("Name").record(), gadget.object);
    EXPECT_EQ(last_call().flags, DISPATCH_PROPERTYPUT);
    EXPECT_EQ(m_name, u"Gadget");

    HeldArray none(CreateArray(1, kArrayObject, -1));
    // The call is recorded before the result is converted, so a lookup invokes the server at once
    // and does not wait for the value to be used.
    HeldObject trimmed(OLEObjectOperatorLookup(object.object, Str("Name_").record(), none.array));
    EXPECT_EQ(last_call().member, u"Name") << "one trailing underscore is dropped";
    HeldObject once(OLEObjectOperatorLookup(object.object, Str("Name__").record(), none.array));
    EXPECT_EQ(last_call().member, u"Name_") << "only one";

    // A server object, then a value holder on it.
    HeldObject child(OLEObjectOperatorLookup(object.object, Str("Child").record(), none.array));
    // A result that is a server object becomes an OLEObject with a server of its own, so the next
    // lookup goes to the child. A plain value becomes an OLEObject that just holds it, and
    // operators work on that value.
    ASSERT_TRUE(OleIsOLEObject(child.object));
    EXPECT_FALSE(reinterpret_cast<OLEObjectObject*>(child.object)->holdsValue);
    HeldObject scalar(OLEObjectOperatorLookup(child.object, Str("Scalar").record(), none.array));
    ASSERT_TRUE(OleIsOLEObject(scalar.object));
    EXPECT_TRUE(reinterpret_cast<OLEObjectObject*>(scalar.object)->holdsValue);
    EXPECT_EQ(bytes_of(OLEObjectTypeName(scalar.object)), "") << "a holder has no server";
    HeldObject two(Int32ToVariant(2));
    HeldObject sum(OLEObjectOperatorAdd(scalar.object, two.object));
    EXPECT_EQ(VariantToInt32(sum.object), 5);
    // The holder has 3 and the other operand is 2, so the Right form computes 2 - 3; the plain
    // order would give 1.
    HeldObject difference(OLEObjectOperatorSubtractRight(scalar.object, two.object));
    EXPECT_EQ(VariantToInt32(difference.object), -1) << "the Right forms put the other operand first";
    EXPECT_EQ(OLEObjectOperatorCompare(scalar.object, two.object), 1);
    // The name was set on the parent, but parent and child answer from the same fixture field, so
    // the child returns "Gadget" as well.
    HeldObject text(OLEObjectOperatorLookup(child.object, Str("Name").record(), none.array));
    HeldObject converted(OLEObjectOperatorConvert(text.object));
    EXPECT_EQ(VarType(converted.object), kVarTypeString);
    EXPECT_EQ(TextOfVariant(converted.object), "Gadget");

    HeldObject picture(OLEObjectPropertyGetter(object.object, Str("Picture").record()));
    EXPECT_EQ(picture.object, nullptr) << "a picture object is no automation object";

    HeldObject target(OLEObjectPropertyGetter(object.object, Str("Child").record()));
    // Drops the Child read that fetched the target, leaving just the refused assignment and its
    // by-reference retry to be counted.
    Server()->ForgetCalls();
    OLEObjectPropertySetter(object.object, Str("Target").record(), target.object);
    ASSERT_EQ(Server()->Calls().size(), 2u);
    EXPECT_EQ(Server()->Calls()[1].flags, DISPATCH_PROPERTYPUTREF) << "an object is assigned by reference on refusal";
    // This form does not retry by reference, so the server's refusal of a plain assignment reaches
    // the caller as DISP_E_TYPEMISMATCH.
    OLEObjectPropertySetterWithValue(object.object, Str("Target").record(), 1, target.object);
    EXPECT_TRUE(raises.takeOnly({ "OLEException", "Type mismatch, (failed on \"Target\")", -2147352571 }));
    EXPECT_EQ(raises.count(), 0u);
}

TEST_F(OleObjectTest, ValueArraysAndTypeNames)
{
    // Has to be set before Attach, because the server is made from the setup at that point. The
    // leading underscores are there to be removed: the type name expected below is "TestApp".
    m_setup.typeName = u"__TestApp";
    RaiseRecorder raises;
    HeldObject object(Attach());
    HeldArray items(OLEObjectPropertyArrayGetter(object.object, Str("Items").record()));
    // Three elements give an upper bound of 2, since the client's array starts at 0 although the
    // server's starts at 1.
    ASSERT_EQ(RuntimeUBound(items.array), 2);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(VariantToInt32(HeldObject(items.at(i)).object), 4 + i) << "read from the array's own lower bound";
    HeldArray scalar(OLEObjectPropertyArrayGetter(object.object, Str("Scalar").record()));
    ASSERT_NE(scalar.array, nullptr);
    EXPECT_EQ(RuntimeUBound(scalar.array), -1) << "a scalar gives an empty array, not nil";
    EXPECT_EQ(bytes_of(OLEObjectTypeName(object.object)), "TestApp");
    EXPECT_EQ(raises.count(), 0u);
}
