/*
 * Declares the splash as a Qt window that is also an ISplash. ShowSplash, HideSplash and
 * SplashVisible map to show, hide and isVisible, and the show and hide events start and stop the
 * dot animation.
 */
#pragma once
// The splash shown while the program starts and between its steps.
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include "conversion/ConversionUI.h"

class TFmLoading : public QWidget, public ISplash {
public:
    explicit TFmLoading(QWidget* Parent = nullptr);

    void ShowSplash() override { show(); }
    void HideSplash() override { hide(); }
    bool SplashVisible() const override { return isVisible(); }

protected:
    void showEvent(QShowEvent* Event) override;
    void hideEvent(QHideEvent* Event) override;

private:
    void TimerLoadTimer();
    QLabel* FLblLoading;
    QTimer* FTimerLoad;
};
