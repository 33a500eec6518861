/*
 * Builds and shows the program's message boxes. Each entry point first asks UseQtDialogs: without
 * a QApplication and the Qt message service, the text goes to the message service and its answer
 * is mapped back to a modal result. Otherwise TMessDlgForm lays out the icon, the wrapped text and
 * the buttons from the font's metrics, then runs modally. The shared TMessDlgStyle, filled by
 * SetDialogStyle, chooses font, panel, gradient and rounded shape, and it is read again at paint
 * time. GradientFillMulti paints the gradients of both the form and TGradientPanel. The ID boxes
 * are QMessageBoxes whose caption carries the message ID.
 */
#include "backup/MessDlgs.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include <algorithm>
#include <stdexcept>

#include "platform/Exceptions.h"
#include "platform/MessageService.h"
#include "platform/QtMessageService.h"

namespace {

struct TButtonInfo {
    TMessDlgBtn Button;
    const char* Name;
    const char* Caption;
    int Result;
};

// Info indexes this table by the enum's value, so the rows must keep the order of TMessDlgBtn. The
// form also lays its buttons out in table order, whatever order the caller passes. Help answers
// mrNone, so it gets no click handler and does not close the box.
const TButtonInfo kButtons[] = {
    {TMessDlgBtn::mbYes, "Yes", "Yes", mrYes},
    {TMessDlgBtn::mbNo, "No", "No", mrNo},
    {TMessDlgBtn::mbOK, "OK", "OK", mrOk},
    {TMessDlgBtn::mbCancel, "Cancel", "Cancel", mrCancel},
    {TMessDlgBtn::mbAbort, "Abort", "Abort", mrAbort},
    {TMessDlgBtn::mbRetry, "Retry", "Retry", mrRetry},
    {TMessDlgBtn::mbIgnore, "Ignore", "Ignore", mrIgnore},
    {TMessDlgBtn::mbAll, "All", "All", mrAll},
    {TMessDlgBtn::mbNoToAll, "NoToAll", "No to all", mrNoToAll},
    {TMessDlgBtn::mbYesToAll, "YesToAll", "Yes to all", mrYesToAll},
    {TMessDlgBtn::mbHelp, "Help", "Help", mrNone},
    {TMessDlgBtn::mbClose, "Close", "Close", mrClose},
};

const TButtonInfo& Info(TMessDlgBtn Button) { return kButtons[static_cast<int>(Button)]; }

bool Has(const TMessDlgButtons& Buttons, TMessDlgBtn Button) {
    return std::find(Buttons.begin(), Buttons.end(), Button) != Buttons.end();
}

// The Qt dialogs are used only under the Qt message service, so that a program without a
// display and the tests' recording service see every box through the one service.
bool UseQtDialogs() {
    // The cast needs a widget application, not merely a core or GUI one, and the service must be
    // the Qt one; both must hold.
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr &&
           dynamic_cast<TQtMessageService*>(&MessageService()) != nullptr;
}

// Warning, error and confirmation keep their kind; every other type is passed on as information.
TMsgDlgType ServiceKind(TMessDlgType Type) {
    switch (Type) {
        case TMessDlgType::mtWarning:
            return TMsgDlgType::mtWarning;
        case TMessDlgType::mtError:
            return TMsgDlgType::mtError;
        case TMessDlgType::mtConfirmation:
            return TMsgDlgType::mtConfirmation;
        default:
            return TMsgDlgType::mtInformation;
    }
}

// Any type other than the four named gets a null icon, and the form then leaves no room for one.
QIcon TypeIcon(TMessDlgType Type) {
    QStyle* style = QApplication::style();
    switch (Type) {
        case TMessDlgType::mtWarning:
            return style->standardIcon(QStyle::SP_MessageBoxWarning);
        case TMessDlgType::mtError:
            return style->standardIcon(QStyle::SP_MessageBoxCritical);
        case TMessDlgType::mtInformation:
            return style->standardIcon(QStyle::SP_MessageBoxInformation);
        case TMessDlgType::mtConfirmation:
            return style->standardIcon(QStyle::SP_MessageBoxQuestion);
        default:
            return {};
    }
}

void CentreOnScreen(QWidget* Widget) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Uses the widget's current size, so it must run after the widget has been sized.
        Widget->move(area.center() - QPoint(Widget->width() / 2, Widget->height() / 2));
    }
}

// The panel that fills the styled dialog: a light gradient behind dark text.
const QColor kPanelTop(231, 236, 250);
const QColor kPanelBottom(198, 211, 245);
const QColor kPanelDark(25, 42, 86);

// The text as the boxes show it: "&&" as "&", and a lone carriage return (as the messages
// of the backup code write their line breaks) as a line break too.
QString ShownText(const std::string& Text) {
    std::string shown = DialogDisplayText(Text);
    for (char& c : shown)
        if (c == '\r') c = '\n';
    return QString::fromStdString(shown);
}

}  // namespace

TMessDlgStyle& MessDlgStyle() {
    static TMessDlgStyle style;
    return style;
}

// The gradient colours are taken from the active and inactive highlight of the application palette
// only when a GUI application exists; otherwise they keep their earlier values.
void SetDialogStyle() {
    TMessDlgStyle& s = MessDlgStyle();
    s.DialogBorder = true;
    s.Gradient = true;
    s.RoundedRegion = true;
    s.UseStyleFont = true;
    s.CornerDiameter = 40;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        const QPalette palette = QGuiApplication::palette();
        s.GradientTop = palette.color(QPalette::Active, QPalette::Highlight);
        s.GradientBottom = palette.color(QPalette::Inactive, QPalette::Highlight);
    }
    s.StyleFont = QFont("Tahoma", 8, QFont::Normal);
    s.GradientButtons = true;
    s.Language = 0;
    s.Panel = true;
    s.ButtonColorScheme = 6;
    s.PanelColorScheme = 7;
}

std::string MessDlgCaption(TMessDlgType Type) {
    switch (Type) {
        case TMessDlgType::mtWarning:
            return "Warning";
        case TMessDlgType::mtError:
            return "Error";
        case TMessDlgType::mtInformation:
            return "Information";
        case TMessDlgType::mtConfirmation:
            return "Confirm";
        default:
            // A type without a caption of its own takes the application's display name, or "" when
            // no application object exists.
            return QCoreApplication::instance() ? QGuiApplication::applicationDisplayName().toStdString()
                                                : std::string();
    }
}

std::string MessDlgButtonName(TMessDlgBtn Button) { return Info(Button).Name; }
std::string MessDlgButtonCaption(TMessDlgBtn Button) { return Info(Button).Caption; }
int MessDlgButtonResult(TMessDlgBtn Button) { return Info(Button).Result; }

TMessDlgForm::TMessDlgForm(const std::string& Text, TMessDlgType Type, const TMessDlgButtons& Buttons, int,
                           QWidget* Parent)
    : QDialog(Parent) {
    const TMessDlgStyle& style = MessDlgStyle();
    setModal(true);
    setFont(style.UseStyleFont ? style.StyleFont : QApplication::font("QMessageBox"));
    setWindowTitle(QString::fromStdString(MessDlgCaption(Type)));

    // With the panel on, every child goes onto the panel and the text takes the dark panel colour
    // to stand out on its light gradient; without the panel the children sit on the dialog itself.
    QWidget* host = this;
    QColor textColor = palette().color(QPalette::WindowText);
    if (style.Panel) {
        auto* panel = new TGradientPanel(kPanelTop, kPanelBottom, this);
        panel->setObjectName("ThePanel");
        host = panel;
        textColor = kPanelDark;
    }
    if (!style.DialogBorder) setWindowFlag(Qt::FramelessWindowHint);

    // Sizes from the average character of the font, as dialog units.
    const QFontMetrics fm(font());
    // The average width of these 52 letters counts as one character. A horizontal dialog unit is a
    // quarter of it and a vertical one an eighth of the line height. With charW 6 and charH 16,
    // the margins come out at 12 and 16 pixels and the buttons at least 75 by 28.
    const int charW = fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 52;
    const int charH = fm.height();
    const int hMargin = 8 * charW / 4, vMargin = 8 * charH / 8;
    const int hSpacing = 10 * charW / 4, vSpacing = 10 * charH / 8;
    const int buttonGap = 4 * charW / 4, buttonH = 14 * charH / 8;
    int buttonW = 50 * charW / 4;
    // Every button shares one width: the 50-unit minimum, or the widest caption plus four
    // characters when that is larger.
    for (TMessDlgBtn b : Buttons) buttonW = std::max(buttonW, fm.horizontalAdvance(Info(b).Caption) + 4 * charW);

    const QString text = ShownText(Text);
    int screenW = 1024;
    if (QScreen* screen = QGuiApplication::primaryScreen()) screenW = screen->availableGeometry().width();
    // The text is wrapped at half the available screen width, or at 512 pixels when no screen is
    // reported.
    QRect textRect = fm.boundingRect(QRect(0, 0, screenW / 2, 0), Qt::TextWordWrap, text);
    const QIcon icon = TypeIcon(Type);
    int textLeft = 0;
    int textH = textRect.height();
    // A 32-pixel icon moves the text right by its width plus a spacing, and makes the text block
    // at least as tall as the icon.
    if (!icon.isNull()) {
        textLeft = 32 + hSpacing;
        textH = std::max(textH, 32);
    }
    const int n = static_cast<int>(Buttons.size());
    const int buttonsW = n * buttonW + std::max(0, n - 1) * buttonGap;
    // The width is whichever is wider, the text (with its icon) or the button row, plus a margin
    // on each side; the height stacks text, spacing and button row between the two margins.
    const int clientW = std::max(textLeft + textRect.width(), buttonsW) + 2 * hMargin;
    const int clientH = textH + buttonH + vSpacing + 2 * vMargin;
    setFixedSize(clientW, clientH);
    if (host != this) host->setGeometry(0, 0, clientW, clientH);

    if (!icon.isNull()) {
        auto* image = new QLabel(host);
        image->setObjectName("Image");
        image->setPixmap(icon.pixmap(32, 32));
        image->setGeometry(hMargin, vMargin, 32, 32);
    }
    auto* message = new QLabel(text, host);
    message->setObjectName("Message");
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    message->setAttribute(Qt::WA_TranslucentBackground);
    QPalette labelPalette = message->palette();
    labelPalette.setColor(QPalette::WindowText, textColor);
    message->setPalette(labelPalette);
    message->setGeometry(hMargin + textLeft, vMargin, textRect.width() + 2, textRect.height());

    // The default is OK, else Yes, else Retry; when none of these is offered, no button becomes
    // the default.
    const TMessDlgBtn defaultButton = Has(Buttons, TMessDlgBtn::mbOK)    ? TMessDlgBtn::mbOK
                                      : Has(Buttons, TMessDlgBtn::mbYes) ? TMessDlgBtn::mbYes
                                                                         : TMessDlgBtn::mbRetry;
    // The Escape answer is Cancel, else No, else OK, and it is stored only when that button is
    // offered; otherwise FCancelResult keeps the value it starts with.
    const TMessDlgBtn cancelButton = Has(Buttons, TMessDlgBtn::mbCancel) ? TMessDlgBtn::mbCancel
                                     : Has(Buttons, TMessDlgBtn::mbNo)   ? TMessDlgBtn::mbNo
                                                                         : TMessDlgBtn::mbOK;
    if (Has(Buttons, cancelButton)) FCancelResult = Info(cancelButton).Result;

    // Buttons are centred in the client width and placed below the text block.
    int x = (clientW - buttonsW) / 2;
    const int y = vMargin + textH + vSpacing;
    for (const TButtonInfo& info : kButtons) {
        if (!Has(Buttons, info.Button)) continue;
        auto* button = new QPushButton(QString::fromUtf8(info.Caption), host);
        button->setObjectName(info.Name);
        button->setGeometry(x, y, buttonW, buttonH);
        if (style.GradientButtons)
            button->setStyleSheet(
                "QPushButton { border: 1px solid #5b6f9e; border-radius: 3px; color: #19285a;"
                " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #fdfdff, stop:1 #c6d3f5); }"
                "QPushButton:default { border: 2px solid #34508c; }"
                "QPushButton:pressed { background: #b4c4ee; }");
        if (info.Button == defaultButton) {
            button->setDefault(true);
            button->setFocus();
        }
        const int result = info.Result;
        if (result != mrNone) QObject::connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
        x += buttonW + buttonGap;
    }

    // The rounded mask is applied only without the panel, and it also removes the window frame.
    if (style.RoundedRegion && !style.Panel) {
        setWindowFlag(Qt::FramelessWindowHint);
        QPainterPath path;
        path.addRoundedRect(QRectF(0, 0, clientW, clientH), style.CornerDiameter / 2.0, style.CornerDiameter / 2.0);
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
    // Comes after setFixedSize, so the centring uses the final size.
    CentreOnScreen(this);
}

void TMessDlgForm::paintEvent(QPaintEvent* Event) {
    const TMessDlgStyle& style = MessDlgStyle();
    // The whole dialog gets the style gradient only when no panel covers it; the panel paints its
    // own.
    if (style.Gradient && !style.Panel) {
        QPainter painter(this);
        GradientFillMulti(painter, rect(), false, {style.GradientTop, style.GradientBottom});
        return;
    }
    QDialog::paintEvent(Event);
}

void TMessDlgForm::keyPressEvent(QKeyEvent* Event) {
    if (Event->key() == Qt::Key_Escape) {
        done(FCancelResult);
        return;
    }
    QDialog::keyPressEvent(Event);
}

int ShowMessDlg(const std::string& Text, TMessDlgType Type, const TMessDlgButtons& Buttons, int, int Left, int Top) {
    // Without Qt dialogs, a box offering both Yes and No becomes a yes/no question. Any other box
    // is shown as a message and answers mrOk when OK is offered, else the first given button's
    // result, or mrNone when no buttons were given.
    if (!UseQtDialogs()) {
        if (Has(Buttons, TMessDlgBtn::mbYes) && Has(Buttons, TMessDlgBtn::mbNo))
            return MessageService().AskYesNo(Text) ? mrYes : mrNo;
        MessageService().ShowMessage(ServiceKind(Type), Text);
        if (Has(Buttons, TMessDlgBtn::mbOK)) return mrOk;
        return Buttons.empty() ? mrNone : Info(Buttons.front()).Result;
    }
    TMessDlgForm form(Text, Type, Buttons, MessDlgStyle().Language, QApplication::activeWindow());
    // The form is moved only when both coordinates are non-negative; otherwise it stays centred.
    if (Left >= 0 && Top >= 0) form.move(Left, Top);
    return form.exec();
}

// False only when Qt dialogs are not in use and the service is the console one.
bool CanAskUser() { return UseQtDialogs() || dynamic_cast<TConsoleMessageService*>(&MessageService()) == nullptr; }

void ShowInformation(const std::string& Text) { ShowMessDlg(Text, TMessDlgType::mtInformation, {TMessDlgBtn::mbOK}); }

bool AskYesNo(const std::string& Text) {
    return ShowMessDlg(Text, TMessDlgType::mtConfirmation, {TMessDlgBtn::mbYes, TMessDlgBtn::mbNo}) == mrYes;
}

TGradientPanel::TGradientPanel(QWidget* Parent) : QFrame(Parent) {}

TGradientPanel::TGradientPanel(const QColor& Top, const QColor& Bottom, QWidget* Parent)
    : QFrame(Parent), FStyleColors(false), FTop(Top), FBottom(Bottom) {}

void TGradientPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (FStyleColors) {
        const TMessDlgStyle& style = MessDlgStyle();
        GradientFillMulti(painter, rect(), false, {style.GradientTop, style.GradientBottom});
    } else {
        GradientFillMulti(painter, rect(), false, {FTop, FBottom});
    }
}

void GradientFillMulti(QPainter& Painter, const QRect& Rect, bool Vertical, const std::vector<QColor>& Colors) {
    // At least two colours are needed, because each segment blends one colour into the next.
    if (Colors.size() < 2) throw Exception("Please specify at least two colors");
    const int length = Vertical ? Rect.width() : Rect.height();
    const int segments = static_cast<int>(Colors.size()) - 1;
    // With a length of 101 and three colours there are two segments: the first gets 50 lines and
    // the last takes the remaining 51.
    const int segment = length / segments;
    int start = 0;
    for (int s = 0; s < segments; ++s) {
        const int size = s == segments - 1 ? length - start : segment;  // the last takes the remainder
        const QColor a = Colors[static_cast<size_t>(s)], b = Colors[static_cast<size_t>(s) + 1];
        for (int i = 0; i < size; ++i) {
            // t runs from 0 to 1 across the segment, so its first line has exactly colour a and
            // its last exactly b; a one-line segment gets a. Channel values are truncated toward
            // zero.
            const double t = size > 1 ? static_cast<double>(i) / (size - 1) : 0.0;
            const QColor c(static_cast<int>(a.red() + (b.red() - a.red()) * t),
                           static_cast<int>(a.green() + (b.green() - a.green()) * t),
                           static_cast<int>(a.blue() + (b.blue() - a.blue()) * t));
            Painter.setPen(c);
            // Vertical draws vertical lines stepping across the width, so the colour changes from
            // left to right; otherwise horizontal lines step down the height.
            if (Vertical)
                Painter.drawLine(Rect.left() + start + i, Rect.top(), Rect.left() + start + i, Rect.bottom());
            else
                Painter.drawLine(Rect.left(), Rect.top() + start + i, Rect.right(), Rect.top() + start + i);
        }
        start += size;
    }
}

namespace {

int RunIdBox(QMessageBox::Icon Icon, const std::string& Caption, const std::string& Text,
             QMessageBox::StandardButtons Buttons, QMessageBox::StandardButton Default) {
    QMessageBox box(Icon, QString::fromStdString(Caption), ShownText(Text), Buttons);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(Default);
    // adjustSize comes before centring so that CentreOnScreen sees the box's final size.
    box.adjustSize();
    CentreOnScreen(&box);
    return box.exec();
}

}  // namespace

void ShowIdInformation(const std::string& Id, const std::string& Text) {
    // Without Qt dialogs the ID is not shown; only the text goes through the message service.
    if (!UseQtDialogs()) return MessageService().ShowMessage(TMsgDlgType::mtInformation, Text);
    RunIdBox(QMessageBox::Information, "Information - Message ID: " + Id, Text, QMessageBox::Ok, QMessageBox::Ok);
}

bool AskIdConfirm(const std::string& Id, const std::string& Text) {
    if (!UseQtDialogs()) return MessageService().AskYesNo(Text);
    return RunIdBox(QMessageBox::Question, "Confirm - Message ID: " + Id, Text, QMessageBox::Yes | QMessageBox::No,
                    QMessageBox::Yes) == QMessageBox::Yes;
}

void ShowIdWarning(const std::string& Id, const std::string& Text) {
    if (!UseQtDialogs()) return MessageService().ShowMessage(TMsgDlgType::mtWarning, Text);
    RunIdBox(QMessageBox::Warning, "Warning - Message ID: " + Id, Text, QMessageBox::Ok, QMessageBox::Ok);
}
