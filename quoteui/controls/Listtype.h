#pragma once
// The owner-drawn list that selects a row as the user types the beginning of its text, and
// keeps an object per row.
#include <QKeyEvent>

#include "foundation/Sortlist.h"
#include "quoteui/controls/PZLView.h"
#include "quoteui/controls/TypeAheadSearch.h"

// What a key press means to a typed search: the key's typed text counts, keys that type
// nothing (Insert, Delete, function keys) and keys of the numeric pad do not.
TTypeAheadKey ClassifyTypeAheadKey(const QKeyEvent& E, std::string* Typed);

class TKVYListViewTypeSearch : public TPZListView {
    Q_OBJECT

public:
    explicit TKVYListViewTypeSearch(QWidget* Parent = nullptr);

    // Frees the object of every row that has one (the rows then hold none). The objects
    // are records of the suite (TKeyItem descendants) unless another type is named.
    template <class T = TKeyItem>
    void DestroyObjects() {
        for (int i = 0; i < Items().Count(); ++i) {
            delete static_cast<T*>(Items().Objects(i));
            Items().SetObject(i, nullptr);
        }
    }
    // The object of the current row, nullptr when no row is current.
    void* GetActiveObject() const;

    const std::string& RunningString() const { return FSearch.Text(); }
    // Tests replace the clock.
    void SetClock(TMonotonicClock Clock);

protected:
    void keyPressEvent(QKeyEvent* E) override;

private:
    TTypeAheadSearch FSearch;
};
