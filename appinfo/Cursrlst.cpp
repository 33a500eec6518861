/*
 * Pushes and pops screen cursors, showing each new top; the bottom cursor is never popped.
 */
#include "appinfo/Cursrlst.h"

TCursorList::TCursorList(TScreenCursor Initial) { CursorStack.push_back(Initial); }

void TCursorList::Push(TScreenCursor Value) {
    CursorStack.push_back(Value);
    MessageService().SetCursor(Value);
}

void TCursorList::Pop() {
    if (CursorStack.size() <= 1) return;
    CursorStack.pop_back();
    MessageService().SetCursor(CursorStack.back());
}
