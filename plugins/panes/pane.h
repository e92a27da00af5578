// plugins/panes/pane.h
//
// Panes: the on-screen body of a control, a rectangle in its parent's
// coordinates with a parent, children, visibility, enabled state, focus and
// mouse handling. Pane is the base; SubPane adds the family, locking with
// deferred destruction, the flags and the window handle; PluginControlPane
// (plugins/panes/plugin_control_pane.h) is its only subclass.
//
// A console program creates no panes of its own (every control's pane is
// nil) and has no window pane, so the window work of a pane is done on null
// handles. What always runs is the bookkeeping of three process-wide pane
// references: the focus pane, the mouse-capture pane and the current pane.
//
// Main thread only; nothing is locked.
#pragma once

#include "runtime/memory/memory.h"
#include "runtime/strings/string_record.h"

#include <cstdint>
#include <string>
#include <vector>

struct WindowRecord;

static_assert(sizeof(Rect) == 8, "top, left, bottom, right");

inline bool RectIsEmpty(Rect const& r) { return r.right <= r.left || r.bottom <= r.top; }
inline bool RectContains(Rect const& r, int32_t x, int32_t y)
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

class Pane {
public:
    explicit Pane(Rect const& bounds);
    virtual ~Pane();
    Pane(Pane const&) = delete;
    Pane& operator=(Pane const&) = delete;

    void SetShortValue(int16_t value) { m_shortValue = value; }
    virtual bool IsSubPane() const { return false; }
    virtual void Invalidate(bool) { }
    virtual bool LostFocus() { return false; }
    virtual bool GotFocus() { return false; }
    virtual bool AcceptsFocus() { return false; }
    virtual Pane* GetOwner() { return this; }
    virtual Pane* GetEventTarget() { return this; }
    virtual Pane* GetParent() { return nullptr; }
    virtual bool IsWindowPane() const { return false; }
    virtual WindowRecord* GetHandle() { return nullptr; }

    Rect m_bounds;
    Rect m_previousBounds;
    int32_t m_width;
    int32_t m_height;
    int16_t m_shortValue { 12 };
    void* m_delegate { nullptr };   // never set in this runtime
    TALVstring m_text;
    bool m_mouseInside { false };
};

class SubPane : public Pane {
public:
    // An empty class name makes no window; no window class exists in this
    // runtime, so no name makes one either.
    SubPane(SubPane* parent, int32_t panelIndex, Rect const& bounds, TALVstring const& title,
            char const* className, uint32_t style, uint32_t extendedStyle);
    ~SubPane() override;

    bool IsSubPane() const override { return true; }
    Pane* GetParent() override;
    WindowRecord* GetHandle() override { return m_window; }

    // Locks hold the pane alive while a callback runs; an Unlock that brings
    // the count below zero destroys it and answers true.
    void Lock() { ++m_lockCount; }
    bool Unlock();
    bool BeginCallback();
    bool EndCallback();
    virtual void Close();
    virtual bool KeyDown(int32_t) { return false; }
    virtual bool MouseDown(int32_t x, int32_t y, int32_t modifiers);
    virtual bool MouseWheel(int32_t x, int32_t y, int32_t deltaX, int32_t deltaY);
    virtual void ShowStateChanged(bool) { }

    bool AddChild(SubPane* pane);
    void RemoveChild(SubPane* pane);
    bool IsAncestorOf(SubPane const* pane, bool deep) const;
    bool CanContain(SubPane const* pane, bool mustBeVisible, bool samePanel) const;
    bool HitTest(int32_t x, int32_t y);
    bool GetVisibleBounds(Rect& out);
    void ActivateTree();
    void DeactivateTree();
    bool KeyTyped(int32_t code, int32_t key, int32_t modifiers);
    bool HandleNotification(int32_t code);
    void SetEnabled(bool enabled, bool redraw);
    void SetVisible(bool shown);
    void SetPanelVisible(bool shown);
    void AddDropTypeA(TALVstring const& name) { add_drop_type(m_dropTypesA, name); }
    void AddDropTypeB(TALVstring const& name) { add_drop_type(m_dropTypesB, name); }
    uint8_t GetOptionByte() const { return m_optionByte; }
    void SetOptionByte(uint8_t value) { m_optionByte = value; }
    bool HasOtherFocusable(SubPane const* pane);

    int32_t m_lockCount { 0 };
    void* m_owner { nullptr };    // the owning control
    uint8_t m_optionByte { 0 };
    int32_t m_panelIndex;
    bool m_visible { true };
    bool m_panelVisible { true };
    bool m_enabled { true };
    bool m_windowActive { false };
    bool m_closing { false };
    bool m_noRedraw { false };
    std::vector<TALVstring> m_dropTypesA;
    std::vector<TALVstring> m_dropTypesB;
    SubPane* m_parent { nullptr };
    std::vector<SubPane*> m_children;
    WindowRecord* m_window { nullptr };

private:
    static void add_drop_type(std::vector<TALVstring>& list, TALVstring const& name);
    void destroy();
};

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

// The current pane: nothing sets it in a console program.
Pane* CurrentPane();
void SetCurrentPaneForTesting(Pane* pane);
