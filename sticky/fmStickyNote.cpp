/*
 * Implements the note window and the helpers it needs. The constructor builds the panel, the
 * editor, the status bar and the options menu. ShowStickyNoteWindow ties a note to a new window
 * and loads the stored text into the editor, turning the stored CR LF line ends into LF. Changes
 * are tracked in FModified, which combines a colour change with the editor document's own modified
 * flag. On close, the window checks which characters Windows-1252 cannot hold, stores the text
 * back with CR LF, and hands the note to the close callback, which frees it; the window then
 * deletes itself. Menu commands run through Guarded, so a command's error is shown and the window
 * stays open.
 */
#include "sticky/fmStickyNote.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFontDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>
#include <QToolButton>
#include <QVBoxLayout>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>

#include "platform/QtProgram.h"
#include "platform/CodePage.h"
#include "platform/MessageService.h"
#include "platform/PathText.h"
#include "platform/Paths.h"
#include "platform/Exceptions.h"
#include "platform/FileWrite.h"
#include "foundation/WinUIGen.h"
#include "sticky/Printgen.h"
#include "sticky/RtfWriter.h"

// Each Value goes through WindowsColorToQColor for its menu swatch and, once chosen, is written
// into the note's FNoteColor.
const TNoteColorEntry kNoteColors[9] = {
    {"Note Yellow", 12451839}, {"Mustard", 5299183},   {"Blue", 14468205},
    {"Green", 9429348},        {"Purple", 13538250},   {"Pink", 13732860},
    {"White", 16777215},       {"New Blue", 14866437}, {"New Green", 9358859},
};

// The value is read as unsigned so the shifts bring in no sign bits. Red comes from the low byte,
// green from the next and blue from the third; the top byte is ignored, so 0x0000FF gives (255, 0,
// 0).
QColor WindowsColorToQColor(int32_t Value) {
    const auto v = static_cast<uint32_t>(Value);
    return QColor(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>((v >> 16) & 0xFF));
}

namespace {

// The window's starting size in pixels, applied by resize in the constructor.
constexpr int kClientWidth = 319;
constexpr int kClientHeight = 222;
// 1440 twips make an inch, so 720 twips is the half-inch print margin.
constexpr int kTwipsPerInch = 1440;
constexpr int kHalfInchTwips = 720;

// Each "\r\n" pair and each lone "\r" becomes a single "\n", so "a\r\nb\rc" turns into "a\nb\nc"
// for the editor.
std::string CrLfToLf(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r') {
            out += '\n';
            if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Every "\n" gets a "\r" in front, the stored form of the note; the reserve allows for about one
// line break per 16 characters.
std::string LfToCrLf(const std::string& s) {
    std::string out;
    out.reserve(s.size() + s.size() / 16);
    for (char c : s) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

bool HasTextExtension(const std::string& FileName) {
    std::string ext = PathExtension(FileName);
    // Only ASCII letters are lowered, which is enough for ".TXT" to match as well.
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return ext == ".txt";
}

// Rounds to the nearest unit: 4961 pixels at 600 dpi give 4961 * 1440 / 600 = 11906.4, so 11906
// twips.
int PixelsToTwips(int Pixels, int Dpi) { return static_cast<int>(std::lround(double(Pixels) * kTwipsPerInch / Dpi)); }
int TwipsToPixels(int Twips, int Dpi) { return static_cast<int>(std::lround(double(Twips) * Dpi / kTwipsPerInch)); }

}  // namespace

TStickyNoteForm::TStickyNoteForm(QWidget* Owner)
    : QWidget(Owner, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint) {
    setObjectName("TStickyNoteForm");
    // Without this, closing the last note window could end the application.
    setAttribute(Qt::WA_QuitOnClose, false);
    setAutoFillBackground(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    FPanel1 = new QFrame(this);
    FPanel1->setObjectName("Panel1");
    FPanel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    FPanel1->setFixedHeight(25);
    auto* top = new QHBoxLayout(FPanel1);
    top->setContentsMargins(0, 0, 4, 0);
    top->setSpacing(4);
    FBtnOptions = new QToolButton(FPanel1);
    FBtnOptions->setObjectName("btnOptions");
    FBtnOptions->setFixedSize(25, 25);
    FBtnOptions->setAutoRaise(true);
    FBtnOptions->setArrowType(Qt::DownArrow);
    FBtnOptions->setToolTip("Options");
    top->addWidget(FBtnOptions);
    FLblLinkDesc = new QLabel("Link Description", FPanel1);
    FLblLinkDesc->setObjectName("lblLinkDesc");
    FLblLinkDesc->setTextFormat(Qt::PlainText);
    FLblLinkDesc->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    top->addWidget(FLblLinkDesc, 1);
    layout->addWidget(FPanel1);

    FRichEdit = new QTextEdit(this);
    FRichEdit->setObjectName("RichEdit");
    FRichEdit->setFrameStyle(QFrame::NoFrame);
    FRichEdit->setAcceptRichText(true);
    FRichEdit->document()->setDocumentMargin(2);
    FRichEdit->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(FRichEdit, 1);

    FStatusBar = new QStatusBar(this);
    FStatusBar->setObjectName("StatusBar");
    FStatusBar->setSizeGripEnabled(false);
    // Panel 0 shows the last change time and panel 1 the owner; LoadNote fills both.
    for (int i = 0; i < 2; ++i) {
        FStatusPanels[i] = new QLabel(FStatusBar);
        FStatusPanels[i]->setObjectName(QString("StatusPanel%1").arg(i));
        FStatusPanels[i]->setTextFormat(Qt::PlainText);
        FStatusPanels[i]->setFixedWidth(150);
        FStatusBar->addWidget(FStatusPanels[i]);
    }
    layout->addWidget(FStatusBar);

    // BuildMenu creates FPopOptions and the style actions that the lambdas below and
    // UpdateStyleActions use.
    BuildMenu();
    connect(FBtnOptions, &QToolButton::clicked, this,
            [this] { FPopOptions->popup(FBtnOptions->mapToGlobal(QPoint(FBtnOptions->width(), 0))); });
    connect(FRichEdit, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { FPopOptions->popup(FRichEdit->viewport()->mapToGlobal(p)); });
    // Every text change re-evaluates FModified through EditorChanged.
    connect(FRichEdit->document(), &QTextDocument::contentsChanged, this, [this] { EditorChanged(); });
    connect(FRichEdit, &QTextEdit::currentCharFormatChanged, this, [this] { UpdateStyleActions(); });
    connect(FRichEdit, &QTextEdit::selectionChanged, this, [this] { UpdateStyleActions(); });

    resize(kClientWidth, kClientHeight);
    setWindowTitle("Sticky Note");
    // No note is attached yet, so this paints the default colour.
    ApplyNoteColor();
}

TStickyNoteForm::~TStickyNoteForm() {
    // The back reference is cleared only while the note still points at this window. closeEvent
    // sets FSticky to null before the note is freed, so a closed window never touches it.
    if (FSticky && FSticky->FUIReference == this) FSticky->FUIReference = nullptr;
}

void TStickyNoteForm::BuildMenu() {
    FPopOptions = new QMenu(this);
    FPopOptions->setObjectName("popOptions");

    QMenu* editing = FPopOptions->addMenu("&Editing");
    editing->setObjectName("miEditing");
    // The Editing submenu's entry is hidden, so its style and font actions are not offered in the
    // popup.
    editing->menuAction()->setVisible(false);
    FActBold = editing->addAction("&Bold", this, [this] { ToggleStyle(0); });
    FActItalic = editing->addAction("&Italics", this, [this] { ToggleStyle(1); });
    FActUnderline = editing->addAction("&Underline", this, [this] { ToggleStyle(2); });
    // Checkable so UpdateStyleActions can show the style found at the cursor.
    for (QAction* a : {FActBold, FActItalic, FActUnderline}) a->setCheckable(true);
    FActBold->setObjectName("actBold");
    FActItalic->setObjectName("actItalic");
    FActUnderline->setObjectName("actUnderline");
    editing->addSeparator();
    editing->addAction("&Font", this, [this] { Guarded([this] { ChooseFont(); }); })->setObjectName("actFont");

    QMenu* colors = FPopOptions->addMenu("&Note Color");
    colors->setObjectName("miNoteColor");
    for (const TNoteColorEntry& entry : kNoteColors) {
        QPixmap swatch(16, 16);
        swatch.fill(WindowsColorToQColor(entry.Value));
        QAction* a = colors->addAction(QIcon(swatch), entry.Caption);
        // The object name is the caption without spaces, e.g. "Note Yellow" becomes
        // "actColorNoteYellow".
        a->setObjectName(QString("actColor%1").arg(QString(entry.Caption).remove(' ')));
        a->setData(entry.Value);
        // The value is copied into the lambda so it does not refer to the loop's entry.
        const int32_t value = entry.Value;
        connect(a, &QAction::triggered, this, [this, value] { Guarded([this, value] { SetNoteColor(value); }); });
    }
    FPopOptions->addAction("Add Date &Time Stamp", this, [this] { Guarded([this] { InsertDateTimeStamp(); }); })
        ->setObjectName("actDateTimeStamp");
    FPopOptions->addSeparator();
    // These three slots wrap their own work in Guarded.
    FPopOptions->addAction("Save As...", this, &TStickyNoteForm::SaveAsClicked)->setObjectName("actSaveAs");
    FPopOptions->addAction("&Delete", this, &TStickyNoteForm::DeleteClicked)->setObjectName("actDelete");
    FPopOptions->addSeparator();
    FPopOptions->addAction("&Print", this, &TStickyNoteForm::PrintClicked)->setObjectName("actPrint");
    FPopOptions->addAction("&Close", this, [this] { close(); })->setObjectName("actClose");
}

// Catches std::exception and anything else, so no error leaves a menu command or reaches Qt's
// event loop.
void TStickyNoteForm::Guarded(const std::function<void()>& Command) {
    try {
        Command();
    } catch (const std::exception& e) {
        ShowErrorMessage(e.what());
    } catch (...) {
        ShowErrorMessage("Unknown error in the note window.");
    }
}

void TStickyNoteForm::SetSticky(TStickyNote* Note) {
    FSticky = Note;
    // Sets the note's back pointer, which the destructor checks.
    if (Note) Note->FUIReference = this;
}

void TStickyNoteForm::SetCallbacks(TStickyDeleteEvent OnDelete, TStickyCloseEvent OnClose) {
    FOnStickyDelete = std::move(OnDelete);
    FOnStickyClose = std::move(OnClose);
}

void TStickyNoteForm::SetModified(bool Value) {
    FModified = Value;
    // Clearing also resets the colour flag and the document flag. Otherwise the next EditorChanged
    // would mark the note modified again. Setting true touches neither flag.
    if (!Value) {
        FColorChanged = false;
        FRichEdit->document()->setModified(false);
    }
}

void TStickyNoteForm::SetLinkDescription(const std::string& Text) {
    // Shown as plain text: an ampersand is itself, never an accelerator.
    FLblLinkDesc->setText(QString::fromStdString(Text));
}

void TStickyNoteForm::LoadNote() {
    if (!FSticky) return;
    // FLoading stops EditorChanged from reacting to setPlainText; SetModified(false) at the end
    // then starts the note as unchanged.
    FLoading = true;
    SetLinkDescription(FSticky->FLinkDescription);
    FRichEdit->setPlainText(QString::fromStdString(CrLfToLf(FSticky->FNotes)));
    FStatusPanels[0]->setText(QString::fromStdString(NoteShortDateTime(FSticky->FModified)));
    FStatusPanels[1]->setText(QString::fromStdString("Owned By: " + FSticky->FModifiedBy));
    FStatusPanels[1]->setToolTip(FStatusPanels[1]->text());
    // A note without a colour (-1) gets the default written into it.
    if (FSticky->FNoteColor == -1) FSticky->FNoteColor = kDefaultNoteColor;
    ApplyNoteColor();
    FLoading = false;
    SetModified(false);
}

void TStickyNoteForm::StoreNoteText() {
    if (!FSticky) return;
    FSticky->FNotes = LfToCrLf(FRichEdit->toPlainText().toStdString());
    // The change time is taken only here, when the text is stored.
    FSticky->FModified = Now();
}

void TStickyNoteForm::EditorChanged() {
    if (FLoading) return;
    // Undoing every text edit clears the document flag, but a changed colour still keeps the note
    // modified.
    FModified = FColorChanged || FRichEdit->document()->isModified();
}

void TStickyNoteForm::SetNoteColor(int32_t Value) {
    // Choosing the note's current colour changes nothing and does not mark the note modified.
    if (!FSticky || Value == FSticky->FNoteColor) return;
    FModified = true;
    FColorChanged = true;
    FSticky->FNoteColor = Value;
    ApplyNoteColor();
}

void TStickyNoteForm::ApplyNoteColor() {
    // With no note, or a colour of -1, the default colour is painted.
    const int32_t value = FSticky && FSticky->FNoteColor != -1 ? FSticky->FNoteColor : kDefaultNoteColor;
    const QColor c = WindowsColorToQColor(value);
    QPalette pal = palette();
    // Background roles take the note colour and the text roles stay black on every colour.
    for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button}) pal.setColor(role, c);
    pal.setColor(QPalette::Text, Qt::black);
    pal.setColor(QPalette::WindowText, Qt::black);
    pal.setColor(QPalette::ButtonText, Qt::black);
    setPalette(pal);
    // These child widgets paint their own background, so each needs the palette and auto-fill to
    // show the colour.
    for (QWidget* w : {static_cast<QWidget*>(FPanel1), static_cast<QWidget*>(FStatusBar),
                       static_cast<QWidget*>(FRichEdit->viewport())}) {
        w->setPalette(pal);
        w->setAutoFillBackground(true);
    }
    FRichEdit->setPalette(pal);
    update();
}

void TStickyNoteForm::InsertDateTimeStamp() {
    // The stamp goes at the very start, followed by a new block, so it sits on its own first line.
    QTextCursor cursor(FRichEdit->document());
    cursor.movePosition(QTextCursor::Start);
    cursor.insertText(QString::fromStdString(NoteLongDateTime(Now())));
    cursor.insertBlock();
}

void TStickyNoteForm::ApplyToCurrentAttributes(const QTextCharFormat& Format) {
    QTextCursor cursor = FRichEdit->textCursor();
    // A selection gets the attribute alone; otherwise the whole text and the typing format get it.
    if (cursor.hasSelection()) {
        cursor.mergeCharFormat(Format);
    } else {
        // Without a selection the whole note takes the attribute, and so does new text.
        QTextCursor all(FRichEdit->document());
        all.select(QTextCursor::Document);
        all.mergeCharFormat(Format);
        FRichEdit->mergeCurrentCharFormat(Format);
    }
}

void TStickyNoteForm::ToggleStyle(int Which) {
    const QTextCharFormat current = FRichEdit->textCursor().charFormat();
    QTextCharFormat f;
    // Which is 0 for bold, 1 for italics and 2 for underline. Any weight above Normal counts as
    // bold and is switched back to Normal.
    if (Which == 0) f.setFontWeight(current.fontWeight() > QFont::Normal ? QFont::Normal : QFont::Bold);
    if (Which == 1) f.setFontItalic(!current.fontItalic());
    if (Which == 2) f.setFontUnderline(!current.fontUnderline());
    ApplyToCurrentAttributes(f);
    UpdateStyleActions();
}

void TStickyNoteForm::ChooseFont() {
    bool ok = false;
    const QFont font = QFontDialog::getFont(&ok, FRichEdit->currentFont(), this, "Font");
    // Cancelling the dialog leaves the text as it was.
    if (!ok) return;
    QTextCharFormat f;
    f.setFont(font);
    ApplyToCurrentAttributes(f);
}

void TStickyNoteForm::UpdateStyleActions() {
    const QTextCharFormat f = FRichEdit->textCursor().charFormat();
    FActBold->setChecked(f.fontWeight() > QFont::Normal);
    FActItalic->setChecked(f.fontItalic());
    FActUnderline->setChecked(f.fontUnderline());
}

void TStickyNoteForm::SaveToFile(const std::string& FileName) {
    // A ".txt" name gets the plain text plus a final newline; any other name gets RTF from
    // DocumentToRtf.
    const std::string content = HasTextExtension(FileName) ? FRichEdit->toPlainText().toStdString() + "\n"
                                                           : DocumentToRtf(*FRichEdit->document());
    TFileReplacement file(FileName);
    if (!file.IsOpen() || !file.Write(content) || !file.Commit())
        throw Exception("Could not save the note to " + FileName + ": " + std::strerror(errno));
}

void TStickyNoteForm::SaveAsClicked() {
    Guarded([this] {
        QFileDialog dialog(this, "Save As");
        dialog.setObjectName("SaveDialog");
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilters({"Rich Text Files (*.RTF *.rtf)", "Text Files (*.TXT *.txt)", "All Files (*.*)"});
        // SaveAsFile asks about overwriting itself, so the dialog must not ask a second time.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        ShowFileColumnsWhole(dialog);
        // A cancelled dialog, or one with no file chosen, saves nothing.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
        SaveAsFile(dialog.selectedFiles().first().toStdString());
    });
}

bool TStickyNoteForm::SaveAsFile(const std::string& FileName) {
    // Returns false only when the user declines to overwrite. A write error from SaveToFile
    // propagates to the caller.
    if (PathExists(FileName) && !ConfirmYesNo("OK to overwrite " + FileName)) return false;
    SaveToFile(FileName);
    return true;
}

void TStickyNoteForm::DeleteClicked() {
    Guarded([this] {
        // If the delete callback throws, Guarded shows the error and CloseDiscarding is never
        // reached, so the window stays open.
        if (FOnStickyDelete && FSticky) FOnStickyDelete(FSticky->Key());
        CloseDiscarding();
    });
}

void TStickyNoteForm::CloseDiscarding() {
    // Clearing the modified state keeps closeEvent from storing text or asking about characters
    // for a deleted note.
    SetModified(false);
    close();
}

// close() returns false when closeEvent ignored the event, which happens on a refusal or an error.
bool TStickyNoteForm::CloseNormally() { return close(); }

// The characters of Text that the notes table (Windows-1252) cannot hold, each once, in the
// order they first appear.
static std::string CharactersNotStored(const QString& Text) {
    std::string missing;
    std::u32string seen;
    // Each code point is sent through a round trip, UTF-8 to Windows-1252 and back; if it does not
    // survive, it cannot be stored. Only reported characters enter seen, so each is listed once.
    for (const char32_t cp : Text.toStdU32String()) {
        if (seen.find(cp) != std::u32string::npos) continue;
        std::string one;
        AppendUtf8(one, cp);
        if (Cp1252ToUtf8(Utf8ToCp1252(one)) == one) continue;
        seen += cp;
        missing += one;
    }
    return missing;
}

void TStickyNoteForm::closeEvent(QCloseEvent* Event) {
    try {
        // A note is stored in the table's code page: the user decides before anything is lost.
        if (FModified) {
            const std::string missing = CharactersNotStored(FRichEdit->toPlainText());
            // Answering No ignores the event: the window stays open and nothing is stored.
            if (!missing.empty() &&
                !MessageService().AskYesNo("This note holds characters that notes cannot store: " + missing +
                                           "\n\nThey will be saved as \"?\". Save the note anyway?")) {
                Event->ignore();
                return;
            }
        }
        // The text and change time are stored only when something changed.
        if (FModified) StoreNoteText();
        TStickyNote* note = FSticky;
        // The callback frees the note, so FSticky is cleared right after it. If the callback
        // throws, the catch below keeps the window open with its text.
        if (FOnStickyClose && note) FOnStickyClose(note, FModified);  // frees the note
        FSticky = nullptr;
        Event->accept();
        // The window is freed once the event has been handled, not during it.
        deleteLater();
    } catch (const std::exception& e) {
        Event->ignore();
        ShowErrorMessage(e.what());
    } catch (...) {
        Event->ignore();
        ShowErrorMessage("Unknown error while closing the note.");
    }
}

void TStickyNoteForm::PrintClicked() {
    Guarded([this] {
        QPrinter printer(QPrinter::HighResolution);
        QPrintDialog dialog(&printer, this);
        dialog.setObjectName("PrintDialog");
        if (dialog.exec() != QDialog::Accepted) return;
        PrintTo(printer);
    });
}

int TStickyNoteForm::PrintHeader(QPrinter& Printer, QPainter& Canvas, const QRect& PageRect) {
    // X2 sits one inch to the right of the left edge: at 600 dpi, left + 600 pixels. The values
    // after the labels start there.
    const int dpiX = Printer.resolution();
    QFont font = FRichEdit->document()->defaultFont();
    font.setBold(true);
    Canvas.setFont(font);
    const int X = PageRect.left();
    int Y = PageRect.top();
    const int XR = PageRect.right();
    const int X2 = X + dpiX;
    const std::string caption = windowTitle().toStdString();
    if (!caption.empty()) {
        PrinterBoldFont(Canvas);
        PrinterTextOut(Canvas, X, Y, caption.c_str());
    }
    PrinterNextLine(Printer, Canvas, 1, Y, 3);
    QPen pen = Canvas.pen();
    // A 6-pixel pen draws the rule under the title.
    pen.setWidth(6);
    Canvas.setPen(pen);
    PrinterHorizontalRule(Canvas, X, XR, Y);
    PrinterNextLine(Printer, Canvas, 1, Y, 3);
    PrinterBoldFont(Canvas);
    PrinterTextOut(Canvas, X, Y, "Modified:");
    PrinterNormalFont(Canvas);
    PrinterTextOut(Canvas, X2, Y, NoteLongDateTime(FSticky ? FSticky->FModified : Now()).c_str());
    PrinterNextLine(Printer, Canvas, 1, Y, 3);
    if (FSticky && !FSticky->FModifiedBy.empty()) {
        PrinterBoldFont(Canvas);
        PrinterTextOut(Canvas, X, Y, "Modified By:");
        PrinterNormalFont(Canvas);
        PrinterTextOut(Canvas, X2, Y, FSticky->FModifiedBy.c_str());
        PrinterNextLine(Printer, Canvas, 1, Y, 3);
    }
    PrinterNormalFont(Canvas);
    PrinterNextLine(Printer, Canvas, 1, Y, 3);
    return Y;
}

void TStickyNoteForm::PrintTo(QPrinter& Printer) {
    Printer.setDocName(windowTitle());
    // Full-page mode measures from the paper's corner, so the margins below are all computed here.
    Printer.setFullPage(true);
    QPainter canvas;
    if (!canvas.begin(&Printer)) throw Exception("The printer could not be started.");
    const int dpiX = Printer.resolution();
    const int dpiY = Printer.resolution();

    // The page less half an inch on every side, in twips and then in printer pixels.
    const int pageWidthTwips = PixelsToTwips(Printer.width(), dpiX);
    const int pageHeightTwips = PixelsToTwips(Printer.height(), dpiY);
    // For example, an A4 page of 4961 x 7016 pixels at 600 dpi is 11906 x 16838 twips. The text
    // area then runs from 720 to 11186 and from 720 to 16118, which is pixels 300 to 4661 and 300
    // to 6716.
    QRect twips(QPoint(kHalfInchTwips, kHalfInchTwips),
                QPoint(pageWidthTwips - kHalfInchTwips, pageHeightTwips - kHalfInchTwips));
    // On a page narrower or shorter than an inch, the whole page is used.
    if (twips.width() <= 0 || twips.height() <= 0) twips = QRect(0, 0, pageWidthTwips, pageHeightTwips);
    const QRect pagePixels(QPoint(TwipsToPixels(twips.left(), dpiX), TwipsToPixels(twips.top(), dpiY)),
                           QPoint(TwipsToPixels(twips.right(), dpiX), TwipsToPixels(twips.bottom(), dpiY)));

    // The header is on the first page; every page starts its text at the header's depth.
    const int textTop = PrintHeader(Printer, canvas, pagePixels);
    // The body runs from the header's end to the page's foot and has the same height on every
    // page.
    const QRectF body(pagePixels.left(), textTop, pagePixels.width(), pagePixels.bottom() - textTop);
    if (body.height() <= 0) {
        canvas.end();
        throw Exception("The page is too small to print the note.");
    }

    // The clone is laid out for the printer's metrics, so the editor's own layout stays untouched.
    std::unique_ptr<QTextDocument> doc(FRichEdit->document()->clone());
    doc->documentLayout()->setPaintDevice(&Printer);
    QTextFrameFormat frame = doc->rootFrame()->frameFormat();
    // No frame margin, padding or border, so the text starts exactly at the body's corner.
    frame.setMargin(0);
    frame.setPadding(0);
    frame.setBorder(0);
    doc->rootFrame()->setFrameFormat(frame);
    // The page size makes the layout break the text at body height, which gives pageCount.
    doc->setPageSize(body.size());

    // Each page gets the lines whose top lies on it. The layout moves a line that would
    // cross the foot of a page onto the next one; drawing by line (rather than clipping
    // the whole text) keeps such a line off the page it left, also for text extraction.
    const int pages = doc->pageCount();
    canvas.setPen(Qt::black);
    for (int page = 0; page < pages; ++page) {
        if (page > 0) Printer.newPage();
        // Page k holds layout y from k * height up to (k + 1) * height; the translation puts
        // pageTop at the body's top.
        const qreal pageTop = page * body.height();
        const qreal pageBottom = pageTop + body.height();
        canvas.save();
        canvas.translate(body.left(), body.top() - pageTop);
        canvas.setClipRect(QRectF(0, pageTop, body.width(), body.height()));
        for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
            const QTextLayout* layout = block.layout();
            if (!layout) continue;
            const QPointF origin = layout->position();
            for (int i = 0; i < layout->lineCount(); ++i) {
                const QTextLine line = layout->lineAt(i);
                const qreal top = origin.y() + line.y();
                if (top >= pageTop && top < pageBottom) line.draw(&canvas, origin);
            }
        }
        canvas.restore();
    }
    // An exception raised here reaches Guarded in PrintClicked, which shows it.
    if (!canvas.end() || Printer.printerState() == QPrinter::Error) throw Exception("Printing the note failed.");
}

TStickyNoteForm* ShowStickyNoteWindow(TStickyNote* Note, const std::string& Caption, QWidget* Owner,
                                      TStickyDeleteEvent DeleteCallback, TStickyCloseEvent CloseCallback) {
    auto* form = new TStickyNoteForm(Owner);
    // The note must be attached before LoadNote, which does nothing without one.
    form->SetSticky(Note);
    form->SetCallbacks(std::move(DeleteCallback), std::move(CloseCallback));
    if (!Caption.empty()) form->setWindowTitle(QString::fromStdString(Caption));
    form->LoadNote();
    // Centred on the owner (on the screen without one).
    QRect area;
    if (Owner)
        area = Owner->frameGeometry();
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    // Without an owner or a screen, the area is invalid and the window system chooses the
    // position.
    if (area.isValid()) form->move(area.center() - QPoint(form->width() / 2, form->height() / 2));
    form->show();
    return form;
}
