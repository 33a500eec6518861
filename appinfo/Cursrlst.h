#pragma once
// A stack of screen cursors: the last one pushed is shown, and popping it brings back the
// one below. The screen cursor is set through the platform's message service, so code
// without a display keeps working.
#include <vector>

#include "platform/MessageService.h"

class TCursorList {
public:
    // The stack starts holding Initial (not shown again: it is the cursor on screen).
    explicit TCursorList(TScreenCursor Initial);

    // Adds the cursor and shows it.
    void Push(TScreenCursor Value);
    // Removes the top cursor and shows the one below. The first cursor is never removed:
    // popping it does nothing, so an extra pop cannot leave the stack empty.
    void Pop();

    int Count() const { return static_cast<int>(CursorStack.size()); }
    TScreenCursor Top() const { return CursorStack.back(); }

private:
    std::vector<TScreenCursor> CursorStack;
};
