/*
 * Turns key presses into type-ahead search input and selects the first row whose text begins with
 * what has been typed. ClassifyTypeAheadKey sorts a key into modifier, backspace, typed text or
 * other. keyPressEvent feeds that result to the TTypeAheadSearch; when the search returns true,
 * keyPressEvent scans rows from the top with the upper-cased search text. The key is then handed
 * on to the list's own handling.
 */
#include "quoteui/controls/Listtype.h"

#include "foundation/GenRoutines.h"
#include "quoteui/controls/kvyForm.h"

TTypeAheadKey ClassifyTypeAheadKey(const QKeyEvent& E, std::string* Typed) {
    switch (E.key()) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Alt:
        case Qt::Key_Meta:
        case Qt::Key_AltGr:
        case Qt::Key_CapsLock:
        case Qt::Key_NumLock:
            return TTypeAheadKey::Modifier;
        case Qt::Key_Backspace:
            return TTypeAheadKey::Backspace;
        default:
            break;
    }
    // A key held with Ctrl, Alt or Meta, or from the numeric pad, is not typing and returns Other
    // even if it carries text.
    if (E.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::KeypadModifier))
        return TTypeAheadKey::Other;
    const QString text = E.text();
    if (text.isEmpty()) return TTypeAheadKey::Other;
    for (const QChar c : text)
        if (!c.isPrint() || c.isSpace()) return TTypeAheadKey::Other;
    if (Typed) *Typed = text.toStdString();
    return TTypeAheadKey::Typed;
}

TKVYListViewTypeSearch::TKVYListViewTypeSearch(QWidget* Parent) : TPZListView(Parent) {}

// Replaces the whole search object, so any text typed so far is dropped.
void TKVYListViewTypeSearch::SetClock(TMonotonicClock Clock) { FSearch = TTypeAheadSearch(std::move(Clock)); }

void* TKVYListViewTypeSearch::GetActiveObject() const {
    const int i = ItemIndex();
    return i >= 0 ? Model().Object(i) : nullptr;
}

void TKVYListViewTypeSearch::keyPressEvent(QKeyEvent* E) {
    RunGuarded([&] {
        std::string typed;
        const TTypeAheadKey kind = ClassifyTypeAheadKey(*E, &typed);
        // The first row whose text matches wins and fires OnClick once; an empty list skips the
        // scan.
        if (FSearch.Key(kind, typed) && Items().Count() > 0) {
            const std::string upper = UpperCase(FSearch.Text());
            for (int i = 0; i < Items().Count(); ++i) {
                if (TTypeAheadSearch::BeginsWith(Model().Row(i).FItem, upper)) {
                    SetItemIndex(i);
                    if (OnClick) OnClick();
                    break;
                }
            }
        }
    });
    // Runs for every key, matched or not, so navigation keys keep working.
    TPZListView::keyPressEvent(E);
}
