// runtime/exceptions/raise_escape_watch.h
//
// Raises that escape a callback. A raise does not unwind: it redirects the
// return address of the frame that leads to the handler, and every function
// in between returns. A watch made by an entry point over its own frame
// (__builtin_frame_address(0)) notices that its return address was
// redirected, so that the loops below it stop calling further callbacks once
// one has raised past them. Watches nest; the innermost one is asked.
#pragma once

class RaiseEscapeWatch {
public:
    explicit RaiseEscapeWatch(void* frame);
    ~RaiseEscapeWatch();
    RaiseEscapeWatch(RaiseEscapeWatch const&) = delete;
    RaiseEscapeWatch& operator=(RaiseEscapeWatch const&) = delete;

    // True when a raise has left for a handler beyond the innermost watch.
    static bool Escaped();
    // Every thread has a chain of its own: the scheduler takes the running
    // chain out before a switch and puts it back after.
    static RaiseEscapeWatch* Innermost();
    static void SetInnermost(RaiseEscapeWatch* watch);

private:
    void* volatile* m_slot;
    void* m_return;
    RaiseEscapeWatch* m_outer;
};
