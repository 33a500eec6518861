/*
 * Shows the suite's messages and yes/no questions in Qt message boxes and reports or sets the wait
 * cursor through Qt's override cursor. Both kinds of box go through RunBox: BoxTextOf drops an
 * engine's error code that a worded cause follows, the untouched message goes to standard error
 * whenever something was dropped, and BoxWordsOf moves a library's failure tag into the box's
 * title after the program's display name. RegisterQtMessageService installs a factory that hands
 * out one static service, but only while the application object is a QApplication.
 */
#include "platform/QtMessageService.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QString>
#include <cstdio>
#include <regex>

namespace {

QMessageBox::Icon IconOf(TMsgDlgType kind) {
    switch (kind) {
        case TMsgDlgType::mtWarning:
            return QMessageBox::Warning;
        case TMsgDlgType::mtError:
            return QMessageBox::Critical;
        case TMsgDlgType::mtInformation:
            return QMessageBox::Information;
        case TMsgDlgType::mtConfirmation:
            return QMessageBox::Question;
    }
    // Reached only for a value outside the four enumerators, which then gets a box without an
    // icon.
    return QMessageBox::NoIcon;
}

int RunBox(TMsgDlgType kind, const std::string& text, QMessageBox::StandardButtons buttons,
           QMessageBox::StandardButton defaultButton) {
    const std::string shown = BoxTextOf(text);
    // For "Write failed - error code: -60. The disk is full." the box shows "Write failed. The
    // disk is full."; a code ending the message ("... error code: -60.") is kept, as no word
    // follows its full stop.
    if (shown != text)
        std::fprintf(stderr, "%s: %s\n", QCoreApplication::applicationName().toLocal8Bit().constData(), text.c_str());
    const TBoxWords words = BoxWordsOf(shown);
    QString title = QApplication::applicationDisplayName();
    if (!words.Source.empty()) title += QString::fromStdString(" - " + words.Source);
    QMessageBox box(IconOf(kind), title, QString::fromStdString(DialogDisplayText(words.Text)), buttons,
                    QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(defaultButton);
    return box.exec();
}

IMessageService* QtServiceWhenApplicationExists() {
    static TQtMessageService service;
    // A bare QCoreApplication or QGuiApplication fails the cast, so no box is attempted without
    // widgets.
    return qobject_cast<QApplication*>(QCoreApplication::instance()) ? &service : nullptr;
}

}  // namespace

std::string BoxTextOf(const std::string& text) {
    // The code is followed by the end of its sentence and then more words: the cause.
    static const std::regex engineCode(R"( - error code: -?[0-9]+(?=\.\s*\S))");
    return std::regex_replace(text, engineCode, "");
}

TBoxWords BoxWordsOf(const std::string& text) {
    // "Dremmet.DLL Error: " and the like: a library's name for its failure, not what happened.
    static const std::regex tag(R"(^([A-Za-z][A-Za-z0-9_]*\.DLL Error): +(\S[\s\S]*)$)", std::regex::icase);
    std::smatch m;
    if (!std::regex_match(text, m, tag)) return {std::string(), text};
    return {m[1].str(), m[2].str()};
}

void TQtMessageService::ShowMessage(TMsgDlgType kind, const std::string& text) {
    RunBox(kind, text, QMessageBox::Ok, QMessageBox::Ok);
}

bool TQtMessageService::AskYesNo(const std::string& text) {
    // Yes is the default button, so Enter answers true.
    return RunBox(TMsgDlgType::mtConfirmation, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) ==
           QMessageBox::Yes;
}

TScreenCursor TQtMessageService::Cursor() const {
    const QCursor* cursor = QGuiApplication::overrideCursor();
    // Any override cursor other than the wait shape reads as the default cursor.
    return (cursor && cursor->shape() == Qt::WaitCursor) ? TScreenCursor::crHourGlass : TScreenCursor::crDefault;
}

void TQtMessageService::SetCursor(TScreenCursor cursor) {
    // The screen cursor is one setting, not a stack: drop every override, then set the new one.
    while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
    if (cursor == TScreenCursor::crHourGlass) QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

void RegisterQtMessageService() { SetGuiMessageServiceFactory(&QtServiceWhenApplicationExists); }
