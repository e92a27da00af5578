// plugins/panes/pane_geometry.cpp
//
// A SubPane's native window and its place: window creation, bounds and the
// resizing of children, parenting and containers, scrolling, device
// contexts, drawing, and the drop targets of dragged files.
#include "plugins/panes/pane.h"

#include "files/file_types/file_type_registry.h"
#include "platform/process/modules.h"
#include "plugins/panes/control_fields.h"
#include "runtime/error_reporter.h"
#include "runtime/windows_helpers.h"
#include "text/encodings/text_encoding.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

constexpr char kSubPaneModule[] = "SubPane";
constexpr int32_t kLineNewParent = 880;
// Added to the native height of a combo box, since Windows counts the drop-down list in that
// height: a 24-high control is created 444 high.
constexpr int32_t kComboListHeight = 420;
// RDW_UPDATENOW makes the window paint before RedrawWindow returns.
constexpr UINT kRedrawNow = RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_FRAME;   // 0x505

// Rect starts with top and RECT with left, so the fields are copied by name and the two types must
// not be cast into each other.
RECT win32_rect(Rect const& r) { return { r.left, r.top, r.right, r.bottom }; }

// The rectangle moved from the client area of one window to another's.
void map_rect(HWND from, HWND to, RECT& r)
{
    // Both corners go by way of screen coordinates. If the client areas start at screen x 100 and
    // 130, a left of 50 becomes 150 and then 20.
    POINT a { r.left, r.top };
    POINT b { r.right, r.bottom };
    ClientToScreen(from, &a);
    ClientToScreen(from, &b);
    ScreenToClient(to, &a);
    ScreenToClient(to, &b);
    r = { a.x, a.y, b.x, b.y };
}

std::u16string utf16_of(TALVstring const& text)
{
    TALVstring const wide = text.ToUTF16();
    // Length counts bytes, so it is halved to get UTF-16 units. The u16string also supplies the
    // terminating zero that the window calls need.
    std::u16string units(wide.Length() / 2, u'\0');
    if (!units.empty())
        memcpy(units.data(), wide.CString(), units.size() * 2);
    return units;
}

// The names must match those tested in pane.cpp: create_window stores the pane's address for these
// classes, and the destructor clears it for the same ones.
bool is_pane_window_class(char const* name)
{
    return strcmp(name, "TL_Pane") == 0 || strcmp(name, "TL_CanvasPane") == 0;
}

void invalidate_strip(HWND window, int32_t offset, LONG left, LONG top, LONG right, LONG bottom)
{
    // Equal edges leave no strip, so an edge that did not move costs no repaint.
    if (left >= right || top >= bottom)
        return;
    RECT strip { left, top + offset, right, bottom + offset };
    InvalidateRect(window, &strip, TRUE);
}

} // namespace

// Works out a native parent and a rectangle in that parent's coordinates, then creates the window.
// If creation fails, m_window stays null and the pane lives on without a window.
void SubPane::create_window(SubPane* parent, TALVstring const& title, char const* className, uint32_t style,
                            uint32_t extendedStyle)
{
    WindowPane* windowPane = parent ? parent->FindWindowPane() : nullptr;
    RECT r = win32_rect(m_bounds);
    // Eight characters are compared without regard to case, so a longer class name that starts
    // with COMBOBOX gets the extra height too.
    int const extraHeight = strncasecmp(className, "COMBOBOX", 8) == 0 ? kComboListHeight : 0;

    // The native parent: inside a window pane, the first of its panes that
    // holds this one and is a container.
    SubPane* chosen = nullptr;
    if (windowPane && parent == windowPane) {
        // This search runs from the oldest pane and wants a visible container on any panel,
        // whereas join_family runs from the newest and wants the same panel. The native parent can
        // therefore differ from m_parent.
        for (SubPane* candidate : windowPane->m_panes) {
            if (candidate->CanContain(this, true, false) && (candidate->IsContainerA() || candidate->IsContainerB())) {
                chosen = candidate;
                break;
            }
        }
    } else {
        chosen = parent;
    }
    // When no container qualifies, the window of the parent given is used.
    HWND const nativeParent = chosen ? chosen->m_window : (parent ? parent->m_window : nullptr);
    if (windowPane) {
        map_rect(windowPane->m_window, nativeParent, r);
        // The offset is added to top and bottom alike, so the window moves down without changing
        // height.
        r.top += windowPane->m_verticalOffset;
        r.bottom += windowPane->m_verticalOffset;
    }

    DWORD const fullStyle = style | WS_CHILD | WS_VISIBLE;
    HINSTANCE const instance = GetModuleHandleA(nullptr);
    // The wide window calls do their work on Windows NT; the older Windows line needs the ANSI
    // ones with the title in the system encoding.
    if (SystemIsWindowsNT()) {
        std::u16string const wideClass = utf16_of(TALVstring::FromCString(className, kEncodingASCII));
        std::u16string const wideTitle = utf16_of(title);
        m_window = CreateWindowExW(extendedStyle, wideClass.c_str(), wideTitle.c_str(), fullStyle, r.left, r.top,
                                   r.right - r.left, r.bottom - r.top + extraHeight, nativeParent, nullptr,
                                   instance, nullptr);
    } else {
        TALVstring const ansiTitle = StringConvertToSystemEncoding(title);
        m_window = CreateWindowExA(extendedStyle, className, ansiTitle.IsNil() ? "" : ansiTitle.CString(),
                                   fullStyle, r.left, r.top, r.right - r.left,
                                   r.bottom - r.top + extraHeight, nativeParent, nullptr, instance, nullptr);
    }
    // Just the pane classes keep a pane address in this slot; in other classes the window's extra
    // bytes belong to the class. The slot is filled after creation, so messages sent while the
    // window is being made find it zero.
    if (m_window && is_pane_window_class(className))
        SystemSetWindowLong(m_window, 0, LONG(reinterpret_cast<intptr_t>(this)));
}

void SubPane::ValidateRectangle(Rect const& rect)
{
    WindowPane* windowPane = FindWindowPane();
    RECT r = win32_rect(rect);
    ValidateRect(windowPane ? windowPane->m_window : nullptr, &r);
}

// Nested users share one context: two calls run GetDC once and bring the count to 2, the first
// release lowers it to 1, and the second gives the context back. A borrowed context is handed out
// uncounted.
HDC SubPane::AcquireDC(bool& mustRelease)
{
    if (m_borrowedDC) {
        mustRelease = false;
        return m_borrowedDC;
    }
    if (!m_ownDC)
        m_ownDC = GetDC(m_window);
    ++m_dcUseCount;
    mustRelease = true;
    return m_ownDC;
}

// Takes the flag that AcquireDC set, so a borrowed context passes through untouched. A release
// without a matching acquire is ignored.
void SubPane::ReleaseAcquiredDC(bool mustRelease)
{
    if (!mustRelease || m_dcUseCount <= 0)
        return;
    if (--m_dcUseCount == 0) {
        ReleaseDC(m_window, m_ownDC);
        m_ownDC = nullptr;
    }
}

// Cuts the pane's bounds, or the widened ones, by those of each ancestor. A pane from 10 to 200 in
// a parent from 0 to 150 ends at 150. When nothing is left the answer is false, though out has
// still been written.
bool SubPane::GetVisibleBounds(Rect& out)
{
    out = m_bounds;
    Rect widened;
    if (AdjustDrawBounds(widened))
        out = widened;
    for (SubPane const* p = m_parent; p; p = p->m_parent) {
        out.top = std::max(out.top, p->m_bounds.top);
        out.left = std::max(out.left, p->m_bounds.left);
        out.bottom = std::min(out.bottom, p->m_bounds.bottom);
        out.right = std::min(out.right, p->m_bounds.right);
    }
    return !RectIsEmpty(out);
}

void SubPane::offset_tree(int32_t dx, int32_t dy)
{
    // Results are cut to 16 bits. An offset followed by its opposite brings back the old value
    // even after a wrap, which DrawInto relies on.
    m_bounds.left = int16_t(m_bounds.left + dx);
    m_bounds.right = int16_t(m_bounds.right + dx);
    m_bounds.top = int16_t(m_bounds.top + dy);
    m_bounds.bottom = int16_t(m_bounds.bottom + dy);
    for (SubPane* child : m_children)
        child->offset_tree(dx, dy);
}

void SubPane::DrawInto(RuntimeObject* graphics, int32_t x, int32_t y)
{
    if (!m_visible || !m_panelVisible)
        return;
    // Moves the whole family so that this pane's corner lies at x, y, draws, and moves it back.
    // With left 40 and x 10, dx is -30 and the second call adds 30. No native window is moved.
    int32_t const dx = x - m_bounds.left;
    int32_t const dy = y - m_bounds.top;
    offset_tree(dx, dy);
    // The event target does the drawing, so a pane that stands for another shows that one's
    // picture.
    if (SubPane* target = AsSubPane(GetEventTarget()))
        target->Draw(graphics);
    offset_tree(-dx, -dy);
}

// Asks the delegate first, then searches the window pane's list, and falls back to the window pane
// itself. Without a delegate or a window pane the parent stays as it is.
void SubPane::ChooseContainer(bool mustBeVisible, bool samePanel)
{
    SubPane* container = m_delegate ? m_delegate->OfferContainer(this) : nullptr;
    if (!container) {
        if (WindowPane* windowPane = FindWindowPane()) {
            auto const self = std::find(windowPane->m_panes.begin(), windowPane->m_panes.end(), this);
            // Walks back from this pane's own place, so the nearest earlier pane that can hold it
            // wins. A pane missing from the list starts at the end, and the whole list is
            // searched.
            for (auto it = self; it != windowPane->m_panes.begin();) {
                --it;
                if ((*it)->CanContain(this, mustBeVisible, samePanel)) {
                    container = *it;
                    break;
                }
            }
            if (!container)
                container = windowPane;
        }
    }
    if (container && container != m_parent)
        SetParent(container);
}

void SubPane::ReleaseChildren()
{
    WindowPane* windowPane = FindWindowPane();
    ptrdiff_t place = -1;
    if (windowPane) {
        auto const found = std::find(windowPane->m_panes.begin(), windowPane->m_panes.end(), this);
        if (found != windowPane->m_panes.end()) {
            place = found - windowPane->m_panes.begin();
            // The pane leaves the list for the time being; otherwise ChooseContainer could pick it
            // again for the very children it is giving up.
            windowPane->m_panes.erase(found);
        }
    }
    Pane* const target = GetEventTarget();
    for (SubPane* child : std::vector<SubPane*>(m_children)) {
        // The event target stays a child, because this pane's mouse and drawing calls are handed
        // to it.
        if (child == target)
            continue;
        child->ChooseContainer(false, true);
        // Has no effect on a child that SetParent has already taken out; it matters for one whose
        // container did not change.
        RemoveChild(child);
    }
    if (windowPane && place >= 0)
        windowPane->m_panes.insert(windowPane->m_panes.begin() + std::min<ptrdiff_t>(place, windowPane->m_panes.size()),
                                   this);
}

bool SubPane::DetectDrag()
{
    POINT point;
    GetCursorPos(&point);
    // DragDetect wants screen coordinates, which GetCursorPos gives. It waits until the mouse
    // moves far enough or the button is released.
    return DragDetect(m_window, point) != FALSE;
}

SubPane* SubPane::FindDropTarget(int32_t x, int32_t y, PaneDropItem const* item)
{
    POINT point { x, y };
    // The point comes in screen coordinates and is converted for this level alone. The children
    // get the original x and y and convert them with their own windows.
    ScreenToClient(m_window, &point);
    // Later children are tried first, and a child that finds no target lets the search go on to an
    // earlier one and at last to this pane.
    for (size_t i = m_children.size(); i-- > 0;) {
        SubPane* child = m_children[i];
        if (child->m_parent != this || !child->m_visible || !child->m_panelVisible
            || !RectContains(child->m_bounds, point.x, point.y))
            continue;
        if (SubPane* found = child->FindDropTarget(x, y, item))
            return found;
    }
    if (item && !item->entries.empty()) {
        if (m_dropTypesB.empty())
            return nullptr;
        for (PaneDropEntry const& entry : item->entries) {
            // An entry without a file is not matched against types: having any type in
            // m_dropTypesB is enough to take it.
            if (!entry.hasFile)
                return this;
            for (TALVstring const& typeList : m_dropTypesB) {
                if (FileTypeListMatches(typeList, entry.fileName, 0, entry.fileType))
                    return this;
            }
        }
        return nullptr;
    }
    // Without an item, or with an empty one, a pane counts as a target if either list has a type.
    return m_dropTypesA.empty() && m_dropTypesB.empty() ? nullptr : this;
}

bool SubPane::AcceptsDropType(TALVstring const& fileName)
{
    TALVstring const any = TALVstring::FromCString("????");
    for (TALVstring const& name : m_dropTypesB) {
        // An empty name or the four question marks accept any file, with no look at the registered
        // types.
        if (name.Length() == 0 || TALVstring::CompareBinary(name, any) == 0)
            return true;
        // The search goes on after a record whose name fits but whose file test fails, since
        // another record may carry the same name.
        for (FileTypeRecord const* type = FileTypeFirstRecord(); type; type = type->next) {
            if (TALVstring::CompareText(type->name, name) == 0 && FileTypeMatchesName(type, fileName) != 0)
                return true;
        }
    }
    return false;
}

void SubPane::SetBounds(Rect const& rect, bool redraw)
{
    BoundsChanging(rect, false);
    if (m_visible && m_panelVisible) {
        WindowPane* windowPane = FindWindowPane();
        HWND const outer = windowPane ? windowPane->m_window : nullptr;
        int32_t const offset = windowPane ? windowPane->m_verticalOffset : 0;
        Rect const& old = m_previousBounds;
        // The strips between the old and the new right and bottom edges.
        invalidate_strip(outer, offset, std::min(old.right, rect.right), std::min(old.top, rect.top),
                         std::max(old.right, rect.right), std::max(old.bottom, rect.bottom));
        // This strip lies below the lower of the two old edges, or rather from the upper bottom
        // edge to the lower one. With bottoms of 80 and 100 it covers 80 to 100.
        invalidate_strip(outer, offset, std::min(old.left, rect.left), std::min(old.bottom, rect.bottom),
                         std::max(old.right, rect.right), std::max(old.bottom, rect.bottom));
        RedrawWindow(m_window, nullptr, nullptr, kRedrawNow);
    }
    int32_t const dw = (m_bounds.right - m_bounds.left) - (m_previousBounds.right - m_previousBounds.left);
    int32_t const dh = (m_bounds.bottom - m_bounds.top) - (m_previousBounds.bottom - m_previousBounds.top);
    if (dw || dh) {
        for (SubPane* child : std::vector<SubPane*>(m_children)) {
            ControlFields const* control = child->m_control ? AsControl(child->m_control) : nullptr;
            // A child without a control, or one locked to neither the right nor the bottom edge,
            // keeps its place and size when the pane is resized.
            if (!control || (!control->lockRight && !control->lockBottom))
                continue;
            Rect r = child->m_bounds;
            if (control->lockRight) {
                r.right = int16_t(r.right + dw);
                // Locked right alone, a child moves; locked on both sides, it stretches. With dw
                // 20, a child from 10 to 50 becomes 30 to 70 in the first case and 10 to 70 in the
                // second. Top and bottom work the same way.
                if (!control->lockLeft)
                    r.left = int16_t(r.left + dw);
            }
            if (control->lockBottom) {
                r.bottom = int16_t(r.bottom + dh);
                if (!control->lockTop)
                    r.top = int16_t(r.top + dh);
            }
            AsControl(child->m_control)->bounds = r;
            child->SetBounds(r, redraw);
        }
    }
    m_previousBounds = m_bounds;
}

void SubPane::SetParent(SubPane* newParent)
{
    if (!newParent) {
        ReportFailedAssertion(kSubPaneModule, kLineNewParent, "newParent");
        return;
    }
    // The old parent is left first because AddChild does not do it, and the pane would otherwise
    // be listed in two families.
    if (m_parent)
        m_parent->RemoveChild(this);
    newParent->AddChild(this);
    // Looked up after AddChild, so this is the window pane of the new family. The bounds are
    // mapped from its client area to that of the new parent.
    WindowPane* windowPane = FindWindowPane();
    RECT r = win32_rect(m_bounds);
    map_rect(windowPane ? windowPane->m_window : nullptr, newParent->m_window, r);
    if (m_visible && m_window) {
        // The window is hidden while it is moved and given its new parent, then put at the bottom
        // of the stacking order without being activated and shown again. A pane without a window,
        // or a hidden one, skips all this.
        ShowWindow(m_window, SW_HIDE);
        MoveWindow(m_window, r.left, r.top, r.right - r.left, r.bottom - r.top, FALSE);
        ::SetParent(m_window, newParent->m_window);
        SetWindowPos(m_window, kWindowBottom, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
        ShowWindow(m_window, SW_SHOWNORMAL);
    }
}

void SubPane::Scroll(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t dx, int32_t dy)
{
    WindowPane* windowPane = FindWindowPane();
    HWND const outer = windowPane ? windowPane->m_window : nullptr;
    // The rectangle is shifted to start at this pane's corner, as its own window expects.
    RECT r { left - m_bounds.left, top - m_bounds.top, right - m_bounds.left, bottom - m_bounds.top };
    // The same rectangle is scrolled and used as the clip, so nothing outside it is painted over.
    ScrollWindow(m_window, dx, dy, &r, &r);
    // The strips the scroll uncovered, in both windows.
    RECT strips[2];
    int count = 0;
    // Each axis adds at most one strip, so two are enough. In an area from 0 to 100, dx 10
    // uncovers 0 to 10 and dx -10 uncovers 90 to 100. The min and max keep a longer scroll, such
    // as 150, inside the area.
    if (dx > 0)
        strips[count++] = { r.left, r.top, std::min(r.left + dx, r.right), r.bottom };
    else if (dx < 0)
        strips[count++] = { std::max(r.right + dx, r.left), r.top, r.right, r.bottom };
    if (dy > 0)
        strips[count++] = { r.left, r.top, r.right, std::min(r.top + dy, r.bottom) };
    else if (dy < 0)
        strips[count++] = { r.left, std::max(r.bottom + dy, r.top), r.right, r.bottom };
    for (int i = 0; i < count; ++i) {
        InvalidateRect(m_window, &strips[i], TRUE);
        // Shifting back by the pane's corner gives the strip in the coordinates of the window
        // pane's window.
        RECT outerStrip { strips[i].left + m_bounds.left, strips[i].top + m_bounds.top,
                          strips[i].right + m_bounds.left, strips[i].bottom + m_bounds.top };
        InvalidateRect(outer, &outerStrip, TRUE);
    }
    InvalidateRect(m_window, &r, FALSE);
    // SendMessageA returns after the message is handled, so both windows have dealt with their
    // paint message before Scroll returns.
    SendMessageA(m_window, WM_PAINT, 0, 0);
    SendMessageA(outer, WM_PAINT, 0, 0);
}
