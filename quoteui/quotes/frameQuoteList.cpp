#include "quoteui/quotes/frameQuoteList.h"

#include <QHeaderView>
#include <QTreeWidgetItem>
#include <QVBoxLayout>

#include "foundation/GenRoutines.h"
#include "quotedb/Custlob.h"
#include "quoteui/controls/ListViewSorted.h"

namespace {
constexpr int kItemRole = Qt::UserRole + 1;
}

TItemListFrame::TItemListFrame(QWidget* Parent) : QWidget(Parent) {}

void TItemListFrame::GetColumnText(void* Item, int Col, std::string& Text) {
    if (OnGetColData) OnGetColData(Item, Col, Text);
}

void TItemListFrame::BuildRowText(void* Item, std::string& Text) {
    Text.clear();
    for (int col = 1; col <= GetColumnCount(); ++col) {
        std::string part;
        GetColumnText(Item, col, part);
        Text += part;
    }
}

void TItemListFrame::Add(void* oItem) {
    std::string text;
    if (OnGetColData)
        BuildRowText(oItem, text);
    else
        GetItemText(oItem, text);
    if (!text.empty()) AddRow(text, oItem);
}

TItemListGridFrame::TItemListGridFrame(QWidget* Parent) : TItemListFrame(Parent) {
    lstItems = new TListViewSorted(this);
    lstItems->setObjectName("lstItems");
    lstItems->setRootIsDecorated(false);
    lstItems->setUniformRowHeights(true);
    lstItems->setStyleSheet("QTreeView::item { height: 18px; }");
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(lstItems);
}

int TItemListGridFrame::GetColumnCount() const { return lstItems->columnCount(); }

void TItemListGridFrame::AddRow(const std::string& Text, void* Item) {
    auto* row = new QTreeWidgetItem(lstItems);
    QStringList cells = QString::fromStdString(Text).split('\t');
    for (int i = 0; i < cells.size() && i < lstItems->columnCount(); ++i) row->setText(i, cells[i]);
    row->setData(0, kItemRole, QVariant::fromValue(reinterpret_cast<quintptr>(Item)));
    // A column is never narrower than its widest text (a date must show whole).
    for (int i = 0; i < lstItems->columnCount(); ++i) {
        const int needed = lstItems->fontMetrics().horizontalAdvance(row->text(i)) + 16;
        if (needed > lstItems->columnWidth(i)) lstItems->setColumnWidth(i, needed);
    }
}

void TItemListGridFrame::ClearRows() { lstItems->clear(); }

void* TItemListGridFrame::GetSelectedItem() const {
    QTreeWidgetItem* row = lstItems->currentItem();
    if (!row || !row->isSelected()) return nullptr;
    return reinterpret_cast<void*>(row->data(0, kItemRole).value<quintptr>());
}

bool TItemListGridFrame::GetItemSelected() const { return !lstItems->selectedItems().isEmpty(); }

void TItemListGridFrame::GetColumnText(void* Item, int Col, std::string& Text) {
    TItemListFrame::GetColumnText(Item, Col, Text);
    Text += '\t';
}

void TItemListGridFrame::SetShowColumnHeaders(bool Value) { lstItems->setHeaderHidden(!Value); }

TQuoteListFrame::TQuoteListFrame(QWidget* Parent) : TItemListGridFrame(Parent) {
    setObjectName("frameQuoteList");
    const std::pair<const char*, int> cols[] = {{"State", 50},         {"LOB", 80},        {"Description", 150},
                                                {"Effective", 75},     {"Expiration", 75}, {"Save Date", 75},
                                                {"Policy Number", 100}};
    QStringList headers;
    for (const auto& c : cols) headers << c.first;
    lstItems->setColumnCount(static_cast<int>(headers.size()));
    lstItems->setHeaderLabels(headers);
    for (int i = 0; i < static_cast<int>(std::size(cols)); ++i) lstItems->setColumnWidth(i, cols[i].second);
}

void TQuoteListFrame::GetItemText(void* Item, std::string& Text) {
    Text.clear();
    auto* q = static_cast<TQuoteInfo*>(Item);
    if (!q) return;
    auto date = [](TDateTime d) {
        std::string s = d == 0 ? std::string() : DateToStr(d);
        return s == "00/00/0000" ? std::string() : s;
    };
    // Each line break (CR LF, CR or LF) becomes one blank.
    std::string desc;
    const std::string& src = q->Description();
    for (size_t i = 0; i < src.size(); ++i) {
        if (src[i] == '\r' && i + 1 < src.size() && src[i + 1] == '\n') continue;
        desc += (src[i] == '\r' || src[i] == '\n') ? ' ' : src[i];
    }
    Text = std::string(q->State()) + '\t' + LineOfBusinessName(q->LOB()) + '\t' + desc + '\t' + date(q->Effective()) +
           '\t' + date(q->Expiration()) + '\t' + date(q->SaveDate()) + '\t' + q->PolicyNum() + '\t';
}
