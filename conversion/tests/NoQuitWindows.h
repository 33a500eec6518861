#pragma once
// A conversion run's splash and progress window without a screen: the position is kept,
// nothing is shown and Quit is never asked for, so a test runs the conversion headless.
#include <string>

#include "conversion/ConversionUI.h"

class TNoQuit : public IProgressWindow, public ISplash {
public:
    void ShowSplash() override { FSplash = true; }
    void HideSplash() override { FSplash = false; }
    bool SplashVisible() const override { return FSplash; }
    void ShowWindow() override {}
    void CloseWindow() override {}
    void SetMaximum(int) override {}
    void SetPosition(int Value) override { FPosition = Value; }
    int Position() const override { return FPosition; }
    void StepBy(int Delta) override { FPosition += Delta; }
    void SetProgressText(const std::string&) override {}
    void SetElapsedText(const std::string&) override {}
    bool QuitRequested() const override { return false; }
    void ClearQuit() override {}
    void DisableQuit() override {}
    void Repaint() override {}
    void ProcessMessages() override {}
    void ShowSummary(const std::string& Text) override { FSummary = Text; }
    const std::string& ShownSummary() const { return FSummary; }

private:
    std::string FSummary;
    int FPosition = 0;
    bool FSplash = false;
};
