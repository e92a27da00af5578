// plugins/panes/plugin_control_pane.h
//
// The pane that hosts a plug-in custom control, and its idle task. The pane
// turns its mouse, key, focus, state and idle events into calls of the
// control's callbacks; each event callback is guarded: the pane and its
// ancestors are locked and the control holds one more reference while it
// runs, so that neither can vanish under it. A callback that closes the
// pane or lets the control go ends the event: the pane answers true
// (AcceptsFocus false) and touches neither again.
//
// Main thread only: events come from window procedures, the idle task from
// the idle pass and the background step of compiled loops.
#pragma once

#include "plugins/controls/plugin_control_records.h"
#include "plugins/panes/pane.h"
#include "services/timers/background_tasks.h"

class PluginControlPane;

// Calls the control's idle callback every 10 ticks.
class PluginControlIdleTask final : public BackgroundTask {
public:
    static constexpr int32_t kPeriod = 10;
    PluginControlIdleTask(PluginControlPane* pane, RuntimeObject* control);
    void Run() override;

    RuntimeObject* m_control;
    PluginControlPane* m_pane;
};

class PluginControlPane final : public SubPane {
public:
    // Makes the "TL_Pane" window pane of the control inside the parent pane,
    // starts the idle task when the control has an idle callback, and calls
    // open last.
    PluginControlPane(RuntimeObject* control, SubPane* parent, int32_t panelIndex, uint32_t topLeft,
                      uint32_t bottomRight, bool invalidateAfterResize);

    void Destroy() override;
    bool MouseDown(int32_t x, int32_t y, int32_t modifiers) override;
    void MouseDrag(int32_t x, int32_t y) override;
    void MouseMove(int32_t x, int32_t y) override;
    void MouseUp(int32_t x, int32_t y) override;
    void MouseEnter() override;
    void MouseExit() override;
    bool GetBackgroundColor(uint32_t& colour) override;
    bool BeginCallback() override;
    bool EndCallback() override;
    bool AcceptsFocus() override;
    void BoundsChanging(Rect const& rect, bool flag) override;
    bool KeyDown(int32_t character, int32_t key, int32_t modifiers) override;
    bool RouteKey(int32_t character, int32_t key, int32_t modifiers) override;
    bool HandleNotification(int32_t code) override;
    bool HitTest(int32_t x, int32_t y) override;
    void Close() override;
    void SetEnabled(bool enabled, bool redraw) override;
    void ShowStateChanged(bool shown) override;
    bool AdjustDrawBounds(Rect& rect) override;
    void SetBounds(Rect const& rect, bool redraw) override;
    bool MouseWheel(int32_t x, int32_t y, int32_t deltaX, int32_t deltaY) override;
    HWND GetHandle() override;

    bool m_invalidateAfterResize;
    PluginControlIdleTask* m_idleTask { nullptr };
    RuntimeObject* m_owner;   // the control; nil once its finalizer has run

    // The callbacks and the definition of the owner's class, or nil.
    PluginControlBehaviour const* Behaviour() const;
    PluginControlDefinition const* Definition() const;

private:
    ~PluginControlPane();
    enum class Guarded { Ran, Closing, Gone };
    template <typename Call>
    Guarded guarded(Call call);
    void state_changed(int32_t what);
};

// A new PluginControlPane for the control (see its constructor).
PluginControlPane* PluginControlPaneCreate(RuntimeObject* control, SubPane* parent, int32_t panelIndex,
                                           uint32_t topLeft, uint32_t bottomRight, bool invalidateAfterResize);

// The pane of a bounds word pair: top and left in the first word, bottom
// and right in the second, each value in 16 bits, the first in the low half.
Rect RectFromWords(uint32_t topLeft, uint32_t bottomRight);
