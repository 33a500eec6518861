#pragma once
// The backup library's own boxes: the product message dialog (a Qt dialog in the library's
// style) and the message-ID boxes of the restructure (the standard box with a caption that
// names the message, such as "Confirm - Message ID: RS-1").
//
// The Qt dialogs are shown when the installed message service is the Qt one
// (platform/QtMessageService.h) and a QApplication exists. Under any other service (the
// console one, a test's recording fake) each box goes to that service as its kind and text,
// and a question is answered by it.
#include <cstdint>
#include <string>
#include <vector>

#include <QColor>
#include <QDialog>
#include <QFont>
#include <QFrame>

class QPainter;
class QRect;

enum class TMessDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// The buttons, in the order they are laid out.
enum class TMessDlgBtn {
    mbYes,
    mbNo,
    mbOK,
    mbCancel,
    mbAbort,
    mbRetry,
    mbIgnore,
    mbAll,
    mbNoToAll,
    mbYesToAll,
    mbHelp,
    mbClose
};
using TMessDlgButtons = std::vector<TMessDlgBtn>;

// Modal results.
inline constexpr int mrNone = 0;
inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;
inline constexpr int mrAbort = 3;
inline constexpr int mrRetry = 4;
inline constexpr int mrIgnore = 5;
inline constexpr int mrYes = 6;
inline constexpr int mrNo = 7;
inline constexpr int mrClose = 8;
inline constexpr int mrAll = 12;
inline constexpr int mrNoToAll = 13;
inline constexpr int mrYesToAll = 14;

// Library-wide look of the product dialog.
struct TMessDlgStyle {
    bool DialogBorder = true;
    bool Gradient = false;
    bool RoundedRegion = false;
    bool UseStyleFont = false;
    int CornerDiameter = 15;
    QColor GradientTop = QColor(157, 185, 235);
    QColor GradientBottom = QColor(61, 149, 255);
    QFont StyleFont = QFont("Verdana", 10, QFont::Bold);
    bool GradientButtons = false;
    int Language = 0;
    bool Panel = false;
    int ButtonColorScheme = 9;
    int PanelColorScheme = 4;
};
TMessDlgStyle& MessDlgStyle();
// The look of the backup and restore windows: gradient panel, rounded corners, "Tahoma" 8.
void SetDialogStyle();

// Caption, component name, English caption and modal result of the tables.
std::string MessDlgCaption(TMessDlgType Type);
std::string MessDlgButtonName(TMessDlgBtn Button);
std::string MessDlgButtonCaption(TMessDlgBtn Button);
int MessDlgButtonResult(TMessDlgBtn Button);

// The product dialog form: panel "ThePanel" (with the style's panel), icon "Image", text
// "Message", and one button per entry named after it.
class TMessDlgForm : public QDialog {
public:
    TMessDlgForm(const std::string& Text, TMessDlgType Type, const TMessDlgButtons& Buttons, int Language = 0,
                 QWidget* Parent = nullptr);

protected:
    void paintEvent(QPaintEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;

private:
    int FCancelResult = mrCancel;
};

// Creates, places (Left and Top when not negative), shows modally and frees the dialog;
// answers its modal result.
int ShowMessDlg(const std::string& Text, TMessDlgType Type, const TMessDlgButtons& Buttons, int HelpContext = 0,
                int Left = -1, int Top = -1);
// Information with an OK button.
void ShowInformation(const std::string& Text);
// A question with Yes and No; true for Yes.
bool AskYesNo(const std::string& Text);
// True when a question can reach someone who answers it: the library's own dialogs on the
// host's Qt application, or a message service the host installed. The console fallback of a
// host without a window answers every question with its default, which is no answer.
bool CanAskUser();

// Fills the rectangle with bands running between the colours: vertical bands across the
// width when Vertical, else horizontal bands down the height. Raises "Please specify at
// least two colors" for fewer than two.
void GradientFillMulti(QPainter& Painter, const QRect& Rect, bool Vertical, const std::vector<QColor>& Colors);

// A frame filled top to bottom with the gradient of two colours: the ones given, or else the
// style's gradient as the style stands each time it paints.
class TGradientPanel : public QFrame {
public:
    explicit TGradientPanel(QWidget* Parent);
    TGradientPanel(const QColor& Top, const QColor& Bottom, QWidget* Parent);

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    bool FStyleColors = true;
    QColor FTop, FBottom;
};

// The message-ID boxes, modal and centred on the screen.
void ShowIdInformation(const std::string& Id, const std::string& Text);
bool AskIdConfirm(const std::string& Id, const std::string& Text);
void ShowIdWarning(const std::string& Id, const std::string& Text);
