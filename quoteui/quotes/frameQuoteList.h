#pragma once
// Item list frames: an abstract list of objects shown as rows of tab-separated texts, the
// grid variant over the type-ahead list view, and the list of a client's quotes.
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class TKVYListViewTypeSearch;
class TQuoteInfo;

class TItemListFrame : public QWidget {
    Q_OBJECT

public:
    explicit TItemListFrame(QWidget* Parent = nullptr);

    // The text of one column of an item; when set, rows are built from it.
    std::function<void(void* Item, int Col, std::string& Text)> OnGetColData;

    // Adds a row for the item when its text is not empty.
    void Add(void* oItem);
    void Clear() { ClearRows(); }
    void* SelectedItem() const { return GetSelectedItem(); }
    bool ItemSelected() const { return GetItemSelected(); }

    virtual int GetColumnCount() const { return 0; }
    virtual void AddRow(const std::string& Text, void* Item) { (void)Text, (void)Item; }
    virtual void ClearRows() {}
    virtual void* GetSelectedItem() const { return nullptr; }
    virtual bool GetItemSelected() const { return false; }
    virtual void GetColumnText(void* Item, int Col, std::string& Text);
    virtual void BuildRowText(void* Item, std::string& Text);
    virtual void GetItemText(void* Item, std::string& Text) { (void)Item, Text.clear(); }
};

class TItemListGridFrame : public TItemListFrame {
    Q_OBJECT

public:
    explicit TItemListGridFrame(QWidget* Parent = nullptr);

    int GetColumnCount() const override;
    void AddRow(const std::string& Text, void* Item) override;
    void ClearRows() override;
    void* GetSelectedItem() const override;
    bool GetItemSelected() const override;
    void GetColumnText(void* Item, int Col, std::string& Text) override;
    bool ShowColumnHeaders() const;
    void SetShowColumnHeaders(bool Value);

protected:
    // The rows: each a tab-separated text with its item as the row's object. The user picks
    // a row by clicking it or by typing the beginning of its text; a header click sorts.
    TKVYListViewTypeSearch* lstItems;

    // How a column's texts compare when its header is clicked (the lists' sort types; text
    // unless set).
    void SetColumnSortType(int Column, int SortType);

private:
    std::vector<int> FColumnSortTypes;
};

// A client's quotes: state, line of business, description, dates and policy number.
class TQuoteListFrame : public TItemListGridFrame {
    Q_OBJECT

public:
    explicit TQuoteListFrame(QWidget* Parent = nullptr);
    void AddQuote(TQuoteInfo* Quote) { Add(Quote); }
    TQuoteInfo* SelectedQuote() const { return static_cast<TQuoteInfo*>(GetSelectedItem()); }
    void GetItemText(void* Item, std::string& Text) override;
};
