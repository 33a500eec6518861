#pragma once
// The base of the quote-database forms: a modal dialog with the suite's colours, start-up
// and tear-down hooks that reach the most-derived form, a modal result, a close check, and
// handlers that never let an exception escape into the event loop.
//
// Building a form: MakeForm<TMyForm>(args...) constructs it and then runs the virtual
// FormCreate, so a descendant's hooks run as the form's start-up asks. The returned handle
// runs the virtual FormDestroy before the form is deleted. A form shown with ShowModal
// answers mrOk or mrCancel (mrNone while it is up).
//
// Handlers: connect controls with Connect(sender, &Signal, [this]{ ... }); a handler that
// raises shows the error box (ShowErrorMessage) and the form stays open. Event handlers of
// the form itself (keys, show, close, timers) are guarded by event().
#include <QColor>
#include <QDialog>

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

#include "foundation/WinUIGen.h"

class QHBoxLayout;
class QPushButton;

enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2 };

// The colour of every form of the quote-database user interface, and of a field the user
// must fill.
inline const QColor kFormColor(231, 236, 250);
inline const QColor kRequiredFieldColor(254, 247, 197);

// Shows what a handler raised the way the forms' own error box does.
void ShowHandlerException(const std::exception& e) noexcept;
void ShowHandlerException() noexcept;

// Runs F; an exception it raises is shown, never passed on. True when F finished.
template <class F>
bool RunGuarded(F&& f) noexcept {
    try {
        std::forward<F>(f)();
        return true;
    } catch (const std::exception& e) {
        ShowHandlerException(e);
    } catch (...) {
        ShowHandlerException();
    }
    return false;
}

// The control of Owner (at any depth) whose objectName is Name: how a form reaches the
// controls of a frame it holds, which keeps them to itself. No such control, or more than
// one, is a fault of the code, raised as a logic error.
QObject* FindNamedControl(const QObject* Owner, const char* Name, const QMetaObject& Meta);
template <class T>
T* NamedControl(const QObject* Owner, const char* Name) {
    return static_cast<T*>(FindNamedControl(Owner, Name, T::staticMetaObject));
}

// Sets a widget's background colour (the form colour, the required-field colour).
void SetWidgetColor(QWidget* Widget, const QColor& Color);

// Makes a form's OK button (the default one) and its Cancel button, named "btnOk" and
// "btnCancel", OK first so that it comes first in the tab order.
void MakeOkCancelButtons(QWidget* Parent, QPushButton*& Ok, QPushButton*& Cancel, const QString& OkCaption = "OK");
// The row that shows them at its right end.
QHBoxLayout* OkCancelRow(QPushButton* Ok, QPushButton* Cancel);

class TkvyForm : public QDialog {
    Q_OBJECT

public:
    explicit TkvyForm(QWidget* Owner = nullptr);
    ~TkvyForm() override;

    // Runs the form modally and answers its modal result (mrOk or mrCancel).
    int ShowModal();
    int ModalResult() const { return FModalResult; }
    // mrNone keeps the form open; any other value closes it with that result, unless
    // FormCloseQuery refuses.
    void SetModalResult(int Value);

    // Start-up and tear-down, run by MakeForm and by the form handle.
    virtual void FormCreate() {}
    virtual void FormDestroy() {}
    // Runs each time the form is shown (not when it comes back from being minimised).
    virtual void FormShow() {}
    // Asked before the form closes for any reason; false keeps it open.
    virtual bool FormCloseQuery() { return true; }

    void done(int Result) override;
    void reject() override;  // Esc and the like: mrCancel

    template <class Sender, class Signal, class Handler>
    QMetaObject::Connection Connect(Sender* S, Signal Sig, Handler H) {
        return QObject::connect(S, Sig, this, [H](auto&&... args) mutable {
            RunGuarded([&] {
                // A handler may take the signal's arguments or none of them.
                if constexpr (std::is_invocable_v<Handler&, decltype(args)...>)
                    H(std::forward<decltype(args)>(args)...);
                else
                    H();
            });
        });
    }

protected:
    bool event(QEvent* E) override;
    void showEvent(QShowEvent* E) override;
    void closeEvent(QCloseEvent* E) override;

    int FModalResult = mrNone;
};

// Destroys a form: FormDestroy first (guarded), then the widget.
struct TFormRelease {
    void operator()(TkvyForm* Form) const noexcept;
};
template <class T>
using TFormPtr = std::unique_ptr<T, TFormRelease>;

template <class T, class... Args>
TFormPtr<T> MakeForm(Args&&... args) {
    TFormPtr<T> form(new T(std::forward<Args>(args)...));
    form->FormCreate();
    return form;
}
