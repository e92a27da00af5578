// plugins/panes/pane.h
//
// Panes: the on-screen body of a control, a rectangle in its parent's
// coordinates with a parent, children, visibility, enabled state, focus and
// mouse handling. Pane is the base; SubPane adds the family, locking with
// deferred destruction, the flags, the drop types and the native window;
// PluginControlPane (plugins/panes/plugin_control_pane.h) is its only
// subclass in the runtime.
//
// The virtual operations keep one slot order (Pane's first, then
// SubPane's), declared below in that order; the NoOp, Answer and GetSelf
// operations hold their slots and only answer. Destroy is the deleting
// destructor: every concrete class overrides it, and no destructor is
// virtual, so that it takes one slot.
//
// A console program creates no panes of its own (every control's pane is
// nil) and has no window pane, so the window work of a pane lands on null
// handles. What always runs is the bookkeeping of three process-wide pane
// references: the focus pane, the mouse-capture pane and the current pane.
//
// Main thread only; nothing is locked.
#pragma once

#include "platform/windows/window_geometry.h"
#include "runtime/memory/memory.h"
#include "runtime/strings/string_record.h"
#include "runtime/talvex_abi.h"

#include <cstdint>
#include <vector>

static_assert(sizeof(Rect) == 8, "top, left, bottom, right");

inline bool RectIsEmpty(Rect const& r) { return r.right <= r.left || r.bottom <= r.top; }
inline bool RectContains(Rect const& r, int32_t x, int32_t y)
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}
inline bool RectInside(Rect const& inner, Rect const& outer)
{
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right
        && inner.bottom <= outer.bottom;
}

class SubPane;

// What a pane's delegate is asked, in its slot order. No delegate is set in
// this runtime; every step that would ask one is skipped without it.
class PaneDelegate {
public:
    virtual void PaneClosing(SubPane* pane) = 0;                                     // first
    virtual void Notify(SubPane* pane, int32_t a, int32_t b) = 0;                    // second
    virtual bool RouteRequest(SubPane* pane, int32_t request, void* data) = 0;       // third
    virtual bool RouteRequestB(SubPane* pane, int32_t request, void* data) = 0;      // fourth
    virtual void AdjustBounds(SubPane* pane, Rect& bounds) = 0;                      // fifth
    virtual SubPane* OfferContainer(SubPane* pane) = 0;                              // sixth
    virtual bool QueryA(SubPane* pane, int32_t value) = 0;                           // seventh
    virtual void QueryB(SubPane* pane, int32_t value) = 0;                           // eighth
    virtual bool Forbids(SubPane* pane, int32_t a, int32_t b, int32_t c) = 0;        // ninth

protected:
    ~PaneDelegate() = default;
};

// Told when a pane closes or dies (its second operation). Nothing listens in
// this runtime.
class PaneListener {
public:
    virtual void PaneEvent(int32_t what) = 0;
    virtual void PaneGone(SubPane* pane) = 0;

protected:
    ~PaneListener() = default;
};

// A dragged item as a drop target sees it: its entries, each with or
// without a file.
struct PaneDropEntry {
    bool hasFile;
    TALVstring fileName;
    uint32_t fileType;   // the file's four-character type code
};
struct PaneDropItem {
    std::vector<PaneDropEntry> entries;
};

class Pane {
public:
    explicit Pane(Rect const& bounds);
    Pane(Pane const&) = delete;
    Pane& operator=(Pane const&) = delete;

    virtual void SetShortValue(int16_t value) { m_shortValue = value; }
    virtual void Destroy();
    virtual bool RouteRequest(int32_t, void*) { return false; }
    virtual void NoOpA() { }
    virtual bool RouteRequestB(int32_t, void*) { return false; }
    virtual void NoOpB() { }
    virtual bool IsSubPane() const { return false; }
    virtual bool AnswerFalseA() { return false; }
    virtual bool AnswerFalseB() { return false; }
    virtual void NoOpC() { }
    virtual bool MouseDown(int32_t, int32_t, int32_t) { return false; }
    virtual bool DispatchMouseDown(int32_t, int32_t, int32_t) { return false; }
    virtual bool AnswerFalseC() { return false; }
    virtual void MouseDrag(int32_t, int32_t) { }
    virtual void MouseMove(int32_t, int32_t) { }
    virtual void MouseUp(int32_t, int32_t) { }
    virtual void MouseEnter() { }
    virtual void MouseExit() { }
    virtual int32_t AnswerZeroA() { return 0; }
    virtual void NoOpD() { }
    virtual bool GetBackgroundColor(uint32_t&) { return false; }
    virtual void ValidateAll() { }
    virtual void ValidateRectangle(Rect const&) { }
    // Nothing to release from a plain pane.
    virtual HDC AcquireDC(bool& mustRelease)
    {
        mustRelease = false;
        return nullptr;
    }
    virtual void ReleaseAcquiredDC(bool) { }

    int16_t m_shortValue { 12 };
    PaneDelegate* m_delegate { nullptr };   // never set in this runtime
    Rect m_bounds;
    Rect m_previousBounds;
    int32_t m_width;
    int32_t m_height;
    TALVstring m_text;
    bool m_mouseInside { false };

protected:
    ~Pane();
};

class SubPane : public Pane {
public:
    // Makes the native window (none for an empty class name; none either for
    // a class that no one registered) and joins the parent's family.
    SubPane(SubPane* parent, int32_t panelIndex, Rect const& bounds, TALVstring const& title,
            char const* className, uint32_t style, uint32_t extendedStyle);

    void Destroy() override;
    bool RouteRequest(int32_t request, void* data) override;
    bool RouteRequestB(int32_t request, void* data) override;
    bool IsSubPane() const override { return true; }
    bool MouseDown(int32_t x, int32_t y, int32_t modifiers) override;
    bool DispatchMouseDown(int32_t x, int32_t y, int32_t modifiers) override;
    void MouseMove(int32_t x, int32_t y) override;
    void ValidateAll() override { ValidateRectangle(m_bounds); }
    void ValidateRectangle(Rect const& rect) override;
    HDC AcquireDC(bool& mustRelease) override;
    void ReleaseAcquiredDC(bool mustRelease) override;

    // Locks the pane and its ancestors for a callback; false when closing.
    virtual bool BeginCallback();
    // Unlocks them, innermost first; true when the pane was closing or an
    // Unlock destroyed its pane.
    virtual bool EndCallback();
    virtual void AfterCreate() { }
    virtual void NoOpE() { }
    virtual Pane* GetOwner() { return this; }
    virtual Pane* GetEventTarget() { return this; }
    virtual Pane* GetParent();
    virtual bool IsAncestorOf(SubPane const* pane, bool deep) const;
    virtual bool CanContain(SubPane const* pane, bool mustBeVisible, bool samePanel) const;
    virtual bool AnswerTrueA() { return true; }
    virtual void ActivateTree();
    virtual void DeactivateTree();
    virtual void NoOpF() { }
    virtual void NoOpG() { }
    virtual void NoOpH() { }
    virtual void NoOpI() { }
    virtual void DelegateNotify(int32_t a, int32_t b);
    virtual void NoOpJ() { }
    virtual void* AnswerNilA() { return nullptr; }
    virtual bool IsWindowPane() const { return false; }
    virtual void BroadcastToChildren(int32_t value);
    virtual bool AnswerFalseD() { return false; }
    virtual bool LostFocus() { return false; }
    virtual bool GotFocus() { return false; }
    virtual bool AcceptsFocus() { return false; }
    virtual void BoundsChanging(Rect const&, bool) { }
    virtual bool KeyDown(int32_t, int32_t, int32_t) { return false; }
    virtual bool RouteKey(int32_t character, int32_t key, int32_t modifiers);
    virtual bool KeyTyped(int32_t code, int32_t key, int32_t modifiers);
    virtual void NoOpK() { }
    virtual bool HandleNotification(int32_t code);
    virtual void NoOpL() { }
    virtual void NoOpM() { }
    virtual void NoOpN() { }
    virtual void NoOpO() { }
    virtual bool HitTest(int32_t x, int32_t y);
    virtual void Invalidate(bool) { }
    virtual void ParentRequestA();
    virtual int32_t ParentRequestB(int32_t value);
    virtual bool ParentRequestC(int32_t value);
    virtual void Close();
    virtual bool AnswerFalseE() { return false; }
    virtual SubPane* GetSelfA() { return this; }
    virtual void SetEnabled(bool enabled, bool redraw);
    virtual void SetVisible(bool shown);
    virtual void SetPanelVisible(bool shown);
    virtual void ShowStateChanged(bool) { }
    virtual void NoOpP() { }
    virtual void NoOpQ() { }
    virtual SubPane* FindChildA();
    virtual SubPane* FindChildB();
    virtual void NoOpR() { }
    virtual bool ForEachLeaf(bool (*function)(SubPane* leaf, void* argument), void* argument);
    virtual void AddDropTypeA(TALVstring const& name) { add_drop_type(m_dropTypesA, name); }
    virtual void AddDropTypeB(TALVstring const& name) { add_drop_type(m_dropTypesB, name); }
    virtual uint8_t GetOptionByte() const { return m_optionByte; }
    virtual void SetOptionByte(uint8_t value) { m_optionByte = value; }
    virtual bool AdjustDrawBounds(Rect&) { return false; }
    virtual bool GetOpaqueBounds(Rect&) { return false; }
    virtual void GetBounds(Rect& out) { out = m_bounds; }
    virtual bool GetVisibleBounds(Rect& out);
    virtual void Draw(RuntimeObject*) { }
    virtual void DrawInto(RuntimeObject* graphics, int32_t x, int32_t y);
    // Locks hold the pane alive while a callback runs; an Unlock that brings
    // the count below zero destroys it and answers true.
    virtual void Lock() { ++m_lockCount; }
    virtual bool Unlock();
    virtual void NoOpT() { }
    virtual SubPane* GetSelfB() { return this; }
    virtual bool AddChild(SubPane* pane);
    virtual void RemoveChild(SubPane* pane);
    virtual void ChooseContainer(bool mustBeVisible, bool samePanel);
    virtual void NoOpU() { }
    virtual bool HasOtherFocusable(SubPane const* pane);
    virtual void ReleaseChildren();
    virtual bool DelegateAllows(int32_t a, int32_t b, int32_t c);
    virtual bool DetectDrag();
    virtual bool IsContainerA() { return false; }
    virtual bool IsContainerB() { return false; }
    virtual bool InsideContainerB();
    virtual SubPane* FindDropTarget(int32_t x, int32_t y, PaneDropItem const* item);
    virtual bool DelegateQueryA(int32_t value);
    virtual void DelegateQueryB(int32_t value);
    virtual void SetBounds(Rect const& rect, bool redraw);
    virtual void SetParent(SubPane* newParent);
    virtual bool MouseWheel(int32_t x, int32_t y, int32_t deltaX, int32_t deltaY);
    virtual void NoOpV() { }
    virtual HWND GetHandle() { return m_window; }
    virtual bool AnswerTrueB() { return true; }
    virtual void Scroll(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t dx, int32_t dy);
    virtual bool AnswerTrueC() { return true; }
    virtual bool AnswerTrueD() { return true; }
    virtual bool AcceptsDropType(TALVstring const& fileName);
    virtual bool AnswerFalseH() { return false; }

    // The pane's bounds as its delegate adjusts them for hit tests.
    Rect DelegateBounds();
    // The window pane at the root of this pane's parents, or nil.
    class WindowPane* FindWindowPane();

    int32_t m_lockCount { 0 };
    RuntimeObject* m_control { nullptr };   // the owning control: its lock flags steer resizing
    uint8_t m_optionByte { 0 };
    int32_t m_panelIndex;
    bool m_visible { true };
    bool m_panelVisible { true };
    bool m_enabled { true };
    bool m_windowActive { false };
    bool m_closing { false };
    bool m_noRedraw { false };
    std::vector<TALVstring> m_dropTypesA;   // newest first
    std::vector<TALVstring> m_dropTypesB;
    SubPane* m_parent { nullptr };
    std::vector<SubPane*> m_children;
    HWND m_window { nullptr };
    HDC m_borrowedDC { nullptr };   // set from outside, never released here
    HDC m_ownDC { nullptr };
    int32_t m_dcUseCount { 0 };

protected:
    ~SubPane();
    // Closes the children, leaves the family and the window pane's list and
    // runs Destroy.
    void DestroyDeferred();
    // Close's steps after the closing flag is set.
    void CloseMarked();

private:
    static void add_drop_type(std::vector<TALVstring>& list, TALVstring const& name);
    void create_window(SubPane* parent, TALVstring const& title, char const* className, uint32_t style,
                       uint32_t extendedStyle);
    void join_family(SubPane* parent);
    void offset_tree(int32_t dx, int32_t dy);
};

// The pane at the root of a window's panes: it keeps the window's list of
// panes, the vertical offset of its client area and its default pane. No
// window exists in a console program, so nothing makes one here.
class WindowPane : public SubPane {
public:
    WindowPane(Rect const& bounds, char const* className)
        : SubPane(nullptr, 0, bounds, TALVstring(), className, 0, 0) { }
    void Destroy() override;
    bool IsWindowPane() const override { return true; }

    std::vector<SubPane*> m_panes;   // in creation order
    int32_t m_verticalOffset { 0 };
    SubPane* m_defaultPane { nullptr };

protected:
    ~WindowPane() = default;
};

// The SubPane behind a pane pointer, or nil.
inline SubPane* AsSubPane(Pane* pane)
{
    return pane && pane->IsSubPane() ? static_cast<SubPane*>(pane) : nullptr;
}

extern "C" {
// The focus pane and its setter: the pane given is replaced by its owner;
// the old pane loses the focus before the new one gets it.
Pane* GetFocusPane();
void RuntimeSetFocusControl(Pane* pane);
Pane* RuntimeGetFocusControl();
// Drops the focus pane and clears the keyboard focus of the process.
void ClearFocusPane();
void SetCapturePane(Pane* pane);
void ReleaseCapturePane();
Pane* GetCapturePane();
// Forgets every reference to a dying pane.
void ForgetPaneReferences(Pane* pane);
// Focus within a pane's window: a console program has none to move.
void SubPaneSetFocus(Pane* pane);
// The root of the pane's parents when it is a window pane, else nil.
Pane* SubPaneFindWindowPane(Pane* pane);
}

// The process-wide listener list (nothing adds to it in this runtime) and
// the pane references that ForgetPaneReferences clears: a record names a
// pane until that pane dies.
std::vector<PaneListener*>& PaneListeners();
struct PaneReference {
    PaneReference* next;
    Pane* pane;
};
void PaneReferenceAdd(PaneReference* reference);
void PaneReferenceRemove(PaneReference* reference);
