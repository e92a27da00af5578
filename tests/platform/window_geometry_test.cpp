// tests/platform/window_geometry_test.cpp
//
// The stand-in's windows without a screen: null and dead handles answer 0,
// places convert through the parents, extra words are bounded by the class,
// and re-parenting refuses loops.
#include "platform/process/last_error.h"
#include "platform/windows/window_geometry.h"

#include <gtest/gtest.h>

namespace {

// Drives the window calls with a probe class whose procedure stores the message number in
// g_lastMessage and answers 7, which shows that a sent message arrived and that its result came
// back. make_window registers that class when first needed and creates windows of 100 by 50. One
// test passes null handles; the other builds a parent and a child, then moves, hides, re-parents
// and destroys them in steps that rely on the earlier ones.
UINT g_lastMessage = 0;

LRESULT WINAPI recording_procedure(HWND, UINT message, WPARAM, LPARAM)
{
    g_lastMessage = message;
    return 7;
}

HWND make_window(int x, int y, HWND parent, DWORD style = WS_VISIBLE)
{
    // Taken from the result of the registration, so a failed attempt is repeated at the next call
    // while a successful one is not.
    static bool s_registered = false;
    if (!s_registered) {
        WNDCLASSA c {};
        c.lpfnWndProc = recording_procedure;
        // Room for two 32-bit words, at offsets 0 and 4.
        c.cbWndExtra = 8;
        c.lpszClassName = "GeometryProbe";
        s_registered = RegisterClassA(&c) != 0;
    }
    return CreateWindowExA(0, "GeometryProbe", "", style, x, y, 100, 50, parent, nullptr, nullptr, nullptr);
}

TEST(WindowGeometry, NullHandlesAnswerZero)
{
    POINT p { 3, 4 };
    RECT r {};
    EXPECT_FALSE(ClientToScreen(nullptr, &p));
    EXPECT_EQ(p.x, 3);
    EXPECT_FALSE(GetWindowRect(nullptr, &r));
    EXPECT_FALSE(MoveWindow(nullptr, 0, 0, 1, 1, TRUE));
    EXPECT_EQ(SetParent(nullptr, nullptr), nullptr);
    EXPECT_FALSE(ShowWindow(nullptr, SW_SHOWNORMAL));
    EXPECT_FALSE(IsWindowVisible(nullptr));
    EXPECT_EQ(GetDC(nullptr), nullptr);
    EXPECT_EQ(ReleaseDC(nullptr, nullptr), 0);
    EXPECT_FALSE(InvalidateRect(nullptr, nullptr, TRUE));
    EXPECT_FALSE(ScrollWindow(nullptr, 1, 1, nullptr, nullptr));
    EXPECT_EQ(SendMessageA(nullptr, WM_PAINT, 0, 0), 0);
    char name[8];
    EXPECT_EQ(GetClassNameA(nullptr, name, sizeof name), 0);
    // SetWindowLongA returns the previous value, which may itself be 0, so only an error code
    // cleared beforehand can tell a failure from success.
    SetLastError(0);
    EXPECT_EQ(SetWindowLongA(nullptr, 0, 5), 0);
    EXPECT_EQ(GetLastError(), 1400u);
    EXPECT_FALSE(DragDetect(nullptr, p));
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), 0xC8D0D4u);
    EXPECT_EQ(GetSysColor(-1), 0u);
}

TEST(WindowGeometry, PlacesParentsAndExtraWords)
{
    HWND outer = make_window(10, 20, nullptr);
    HWND inner = make_window(5, 6, outer, 0);
    ASSERT_NE(inner, nullptr);
    POINT p { 1, 1 };
    ASSERT_TRUE(ClientToScreen(inner, &p));
    // Origins add up through the parents: 10 + 5 + 1 = 16 across and 20 + 6 + 1 = 27 down. Taking
    // the outer origin away again leaves 6 and 7.
    EXPECT_EQ(p.x, 16);
    EXPECT_EQ(p.y, 27);
    ASSERT_TRUE(ScreenToClient(outer, &p));
    EXPECT_EQ(p.x, 6);
    EXPECT_EQ(p.y, 7);
    EXPECT_FALSE(IsWindowVisible(inner)) << "created without WS_VISIBLE";
    ShowWindow(inner, SW_SHOWNORMAL);
    EXPECT_TRUE(IsWindowVisible(inner));
    ShowWindow(outer, SW_HIDE);
    EXPECT_FALSE(IsWindowVisible(inner)) << "a hidden parent hides it";

    // The outer window is the inner one's parent, so this would close a loop. The next call
    // returns the outer window as the old parent, which shows that the refusal changed nothing.
    EXPECT_EQ(SetParent(outer, inner), nullptr) << "a window never goes below itself";
    EXPECT_EQ(SetParent(inner, nullptr), outer);
    // SWP_NOSIZE makes the two zeros after the position count for nothing, so the right edge is 7
    // + 100 = 107.
    ASSERT_TRUE(SetWindowPos(inner, kWindowBottom, 7, 8, 0, 0, SWP_NOSIZE));
    RECT r {};
    ASSERT_TRUE(GetWindowRect(inner, &r));
    EXPECT_EQ(r.left, 7);
    EXPECT_EQ(r.right, 107) << "the size stays";

    EXPECT_EQ(SetWindowLongW(inner, 4, 11), 0);
    EXPECT_EQ(SetWindowLongW(inner, 4, 12), 11);
    EXPECT_EQ(GetWindowLongA(inner, 4), 12);
    SetLastError(0);
    // A word at offset 8 would need bytes 8 to 11, but the class has only bytes 0 to 7.
    EXPECT_EQ(SetWindowLongA(inner, 8, 1), 0) << "past the class's extra bytes";
    EXPECT_EQ(GetLastError(), 1413u);
    char name[8];
    // Eight bytes hold seven characters and the terminator, so the name is cut and the count
    // leaves the terminator out.
    EXPECT_EQ(GetClassNameA(inner, name, sizeof name), 7);
    EXPECT_STREQ(name, "Geometr");
    EXPECT_EQ(SendMessageA(inner, WM_USER, 0, 0), 7);
    EXPECT_EQ(g_lastMessage, UINT(WM_USER));

    SetParent(inner, outer);
    ASSERT_TRUE(DestroyWindow(outer));
    p = { 0, 0 };
    ASSERT_TRUE(ClientToScreen(inner, &p));
    // Only the child's own 7 is left; the destroyed parent's 10 no longer counts.
    EXPECT_EQ(p.x, 7) << "a child of a destroyed window is left at the top";
    DestroyWindow(inner);
    EXPECT_FALSE(IsWindow(inner));
}

} // namespace
