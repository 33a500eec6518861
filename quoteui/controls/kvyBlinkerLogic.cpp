/*
 * Odd counts show the frame; reaching MaxBlink hides it and resets the count.
 */
#include "quoteui/controls/kvyBlinkerLogic.h"

bool TBlinkRhythm::Tick(bool& Visible) {
    if (FCount < FMaxBlink) {
        ++FCount;
        Visible = (FCount % 2) == 1;
        return true;
    }
    Visible = false;
    FCount = 0;
    return false;
}
