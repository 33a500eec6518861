#pragma once
// An edit that draws its own one-pixel border and shows a grey hint while it is empty.
#include <QColor>
#include <QFont>
#include <QLineEdit>

class TKVCEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit TKVCEdit(QWidget* Parent = nullptr);

    bool CueBannerActive() const { return FCueBannerActive; }
    void SetCueBannerActive(bool Value);
    const QString& CueBannerText() const { return FCueBannerText; }
    void SetCueBannerText(const QString& Value);
    const QFont& CueBannerFont() const { return FCueBannerFont; }
    void SetCueBannerFont(const QFont& Value);
    QColor CueBannerColor() const { return FCueBannerColor; }
    QColor BorderColor() const { return FBorderColor; }
    void SetBorderColor(const QColor& Value);
    // True when the hint shows now (active, not blank, the edit empty).
    bool CueShown() const;

protected:
    void paintEvent(QPaintEvent* E) override;
    void focusOutEvent(QFocusEvent* E) override;

private:
    bool FCueBannerActive = false;
    QString FCueBannerText;
    QFont FCueBannerFont;
    QColor FCueBannerColor{128, 128, 128};
    QColor FBorderColor{128, 128, 128};
};
