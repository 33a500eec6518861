#pragma once
// The rhythm of the blinking frame: a few ticks that show and hide the frame in turn.
class TBlinkRhythm {
public:
    explicit TBlinkRhythm(int MaxBlink = 5) : FMaxBlink(MaxBlink) {}
    void Restart() { FCount = 0; }
    // One tick. True while the blink runs (Visible says whether the frame shows); false on
    // the tick after the last one, when the blink ends.
    bool Tick(bool& Visible);
    int Count() const { return FCount; }
    int MaxBlink() const { return FMaxBlink; }
    void SetMaxBlink(int Value) { FMaxBlink = Value; }

private:
    int FCount = 0;
    int FMaxBlink;
};
