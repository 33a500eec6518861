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
    void SetCaption(const std::string&) override {}
    void SetMaximum(int Value) override { FMax = Value; }
    int Max() const override { return FMax; }
    void SetPosition(int Value) override { FPosition = Value; }
    int Position() const override { return FPosition; }
    void SetLabel(const std::string&) override {}
    void SetElapsedText(const std::string&) override {}
    bool CancelRequested() const override { return false; }
    void ClearQuit() override {}
    void DisableQuit() override {}
    void Repaint() override {}
    void ProcessMessages() override {}
    void ShowSummary(const std::string& Text) override { FSummary = Text; }
    const std::string& ShownSummary() const { return FSummary; }

private:
    std::string FSummary;
    int FPosition = 0;
    int FMax = 0;
    bool FSplash = false;
};
