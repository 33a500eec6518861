/*
 * The query builder and the editor for one of its search items. TLdrItemRules takes a field's
 * ConditionType, pick list and range flag and derives the conditions it offers. It also checks a
 * condition with its values and writes them into a query item. TfrmLdrQueryItem edits a copy of
 * one item through those rules and writes the copy back only when the rules accept it.
 * TfrmLdrQuery shows the report's tables as a tree of searchable fields and keeps its own copies
 * of the report's query items in FItems, one grid row per item in the same order. It hands them to
 * the report only on Done, so Cancel leaves the report as it was.
 */
#include "reports/ui/fLdrQuery.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

#include "foundation/GenRoutines.h"
#include "platform/MessageService.h"
#include "platform/QtProgram.h"
#include "reports/LdrPickLists.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Every refusal text, from the item rules or from AddField, reaches the user as this warning.
void Refuse(const std::string& Text) { MessageService().ShowMessage(TMsgDlgType::mtWarning, Text); }

}  // namespace

// ---------------------------------------------------------------- rules

TLdrItemRules::TLdrItemRules(const TLdrField& Field, TLdrPickListManager& PickLists) : FField(Field) {
    // FList stays null when the field names no pick list; values are then free text, and lcOneOf
    // is dropped by the filter below.
    FList = Field.Picklist ? PickLists.GetPickList(Field.Picklist) : nullptr;
    FRange = Field.IsRangeField(PickLists);
    std::vector<int> offered;
    // ConditionType picks the candidates: 1 gives equal, not equal and one-of; 2 gives only
    // "applied"; 3 gives equal and from/to; any other type gives every condition from 0 to
    // kLdrConditionCount - 1.
    switch (Field.ConditionType) {
        case 1:
            offered = {lcEqual, lcNotEqual, lcOneOf};
            break;
        case 2:
            offered = {lcApplied};
            break;
        case 3:
            offered = {lcEqual, lcFromTo};
            break;
        default:
            for (int c = 0; c < kLdrConditionCount; ++c) offered.push_back(c);
    }
    // The filter keeps conditions the field cannot honour out of every case, the catch-all
    // included: lcApplied stays only for type 2, lcOneOf only with a list that allows several
    // picks, and lcFromTo only for a range field. For example, a type 3 field that is not a range
    // field keeps only lcEqual.
    for (int c : offered) {
        if (c == lcApplied && Field.ConditionType != 2) continue;
        if (c == lcOneOf && !(FList && FList->AllowsMulti())) continue;
        if (c == lcFromTo && !FRange) continue;
        FConditions.push_back(c);
    }
}

// Matches case-insensitively against the list titles and returns the list's own spelling, so a
// typed "ohio" is stored as the title "Ohio". Without a list, or with no match, the value comes
// back as given.
std::string TLdrItemRules::ListSpelling(const std::string& Value) const {
    if (FList)
        for (const std::string& t : FList->Titles())
            if (SameText(t, Value)) return t;
    return Value;
}

// Returns an empty string when it accepts the values, and the refusal text otherwise. Item is
// changed only on acceptance, because every refusal returns before the assignments. Value1 and
// Value2 are passed by reference because date boxes that fail to parse are cleared here, so the
// caller can show them empty.
std::string TLdrItemRules::Set(TLdrQueryItem& Item, int Condition, std::string& Value1, std::string& Value2,
                               const std::vector<std::string>& Chosen) const {
    // These conditions search for no value, so any earlier params are dropped.
    if (Condition == lcBlank || Condition == lcNotBlank || Condition == lcApplied) {
        Item.Condition = Condition;
        Item.Params.clear();
        return {};
    }
    // Both boxes are checked before refusing, so each bad box is cleared, not only the first. This
    // check runs before the empty-value check, so an empty date box is refused with the date
    // message.
    if (Condition == lcFromTo && IsDateField()) {
        bool bad = false;
        for (std::string* box : {&Value1, &Value2}) {
            TDateTime d;
            if (!TryStrToDate(Trim(*box), d)) {
                box->clear();
                bad = true;
            }
        }
        if (bad)
            return "From/To Lookups require a valid Date (mm/dd/yyyy) in the box.  Items from the list cannot be used";
    }
    // One-of takes the items picked in the Select list and ignores both boxes.
    if (Condition == lcOneOf) {
        if (Chosen.empty()) return "Please provide the information you're searching for";
        Item.Condition = Condition;
        Item.Params = Chosen;
        return {};
    }
    // A box holding only spaces counts as empty.
    if (Trim(Value1).empty()) return "Please provide the information you're searching for";
    // When the list does not allow other values, the trimmed first value must match a title,
    // ignoring case. The second box is not checked here.
    if (FList && !FList->CanDefy) {
        const bool known = std::any_of(FList->Titles().begin(), FList->Titles().end(),
                                       [&](const std::string& t) { return SameText(t, Trim(Value1)); });
        if (!known) return "This Query Item requires that you select from the list of Value choices";
    }
    Item.Condition = Condition;
    // Stored values are trimmed and in the list's spelling. Only from/to on a range field gets a
    // second param; every other condition stores one.
    Item.Params = {ListSpelling(Trim(Value1))};
    if (Condition == lcFromTo && FRange) Item.Params.push_back(ListSpelling(Trim(Value2)));
    return {};
}

// ---------------------------------------------------------------- item editor

TfrmLdrQueryItem::TfrmLdrQueryItem(TLdrPickListManager& PickLists, QWidget* Parent)
    : QDialog(Parent), FPickLists(PickLists) {
    setObjectName("frmLdrQueryItem");
    setWindowTitle("Search a Field for a Value");
    auto* layout = new QVBoxLayout(this);
    auto* fieldBox = new QGroupBox("The Field you're Searching", this);
    auto* fl = new QVBoxLayout(fieldBox);
    lblFieldName = new QLabel("Field Name", fieldBox);
    lblFieldName->setObjectName("lblFieldName");
    QFont bold = lblFieldName->font();
    bold.setBold(true);
    lblFieldName->setFont(bold);
    fl->addWidget(lblFieldName);
    layout->addWidget(fieldBox);
    auto* condBox = new QGroupBox("Type of Search you want to do", this);
    auto* cl = new QVBoxLayout(condBox);
    lstCondition = new QComboBox(condBox);
    lstCondition->setObjectName("lstCondition");
    cl->addWidget(lstCondition);
    layout->addWidget(condBox);
    auto* valueBox = new QGroupBox("The Value(s) to Search for", this);
    auto* vl = new QVBoxLayout(valueBox);
    auto* note = new QLabel("(Select from List or Type if Blank)", valueBox);
    vl->addWidget(note);
    cboValue1 = new QComboBox(valueBox);
    cboValue1->setObjectName("cboValue1");
    cboValue1->setEditable(true);
    cboValue2 = new QComboBox(valueBox);
    cboValue2->setObjectName("cboValue2");
    cboValue2->setEditable(true);
    vl->addWidget(cboValue1);
    vl->addWidget(cboValue2);
    lblMulti = new QLabel("Click the Select button to add items to your Lookup", valueBox);
    lblMulti->setObjectName("lblMulti");
    lblMulti->setWordWrap(true);
    btnSelect = new QPushButton("Select", valueBox);
    btnSelect->setObjectName("btnSelect");
    vl->addWidget(lblMulti);
    vl->addWidget(btnSelect);
    layout->addWidget(valueBox);
    auto* buttons = new QHBoxLayout;
    auto* set = new QPushButton("&Set", this);
    set->setObjectName("btnSet");
    set->setDefault(true);
    auto* cancel = new QPushButton("&Cancel", this);
    cancel->setObjectName("btnCancel");
    btnRemove = new QPushButton("&Remove this Field from your Search", this);
    btnRemove->setObjectName("btnRemove");
    buttons->addWidget(btnRemove);
    buttons->addStretch(1);
    buttons->addWidget(set);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    // Set closes the dialog only when SetClick succeeded; after a refusal the dialog stays open
    // with the user's input.
    connect(set, &QPushButton::clicked, this, [this] {
        if (SetClick()) accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Remove accepts with irRemove without checking the values, and the item is left as it was.
    connect(btnRemove, &QPushButton::clicked, this, [this] {
        FResult = irRemove;
        accept();
    });
    connect(btnSelect, &QPushButton::clicked, this, &TfrmLdrQueryItem::SelectClick);
    // The combo's item data holds the condition id, and every handler reads currentData instead of
    // the index.
    connect(lstCondition, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { ConditionChanged(); });
}

// The dialog edits FCopy, so Cancel or a refused Set leaves Item untouched; FItem remembers where
// SetClick writes the copy back. FResult is reset so a reused dialog does not report an earlier
// result.
void TfrmLdrQueryItem::Load(TLdrQueryItem& Item, bool CanRemove) {
    FItem = &Item;
    FCopy = Item;
    FResult = irCancel;
    FRules = std::make_unique<TLdrItemRules>(*Item.Field, FPickLists);
    setWindowTitle(Q(Item.Field->Table ? Item.Field->Table->Title : std::string("Search a Field for a Value")));
    lblFieldName->setText(Q(Item.Field->Title));
    btnRemove->setVisible(CanRemove);
    cboValue1->clear();
    cboValue2->clear();
    if (TLdrPickList* list = FRules->PickList()) {
        for (const std::string& t : list->Titles()) {
            cboValue1->addItem(Q(t));
            cboValue2->addItem(Q(t));
        }
    }
    cboValue2->setEnabled(FRules->RangeField());
    // Signals stay blocked while the combo is filled, so ConditionChanged does not run on a
    // half-filled list or before FChosen is set; it runs once at the end instead.
    lstCondition->blockSignals(true);
    lstCondition->clear();
    // When Item.Condition is not among the offered conditions, as with a new item, the first
    // offered condition is selected.
    int selected = 0;
    for (size_t i = 0; i < FRules->Conditions().size(); ++i) {
        const int c = FRules->Conditions()[i];
        lstCondition->addItem(Q(ConditionName(c)), c);
        if (c == Item.Condition) selected = static_cast<int>(i);
    }
    lstCondition->setCurrentIndex(selected);
    lstCondition->blockSignals(false);
    cboValue1->setEditText(Q(Item.Param(1)));
    cboValue2->setEditText(FRules->RangeField() ? Q(Item.Param(2)) : QString());
    // The item's params count as picked list items only when its condition is one-of; otherwise
    // the Select list starts empty.
    FChosen = lstCondition->currentData().toInt() == lcOneOf ? Item.Params : std::vector<std::string>{};
    ConditionChanged();
}

// Closing with Cancel, Escape or the close box gives irCancel; an accepted dialog gives irSet or
// irRemove.
TfrmLdrQueryItem::TResult TfrmLdrQueryItem::Execute(TLdrQueryItem& Item, bool CanRemove) {
    Load(Item, CanRemove);
    if (exec() != QDialog::Accepted) return irCancel;
    return FResult;
}

// Shows only the value controls the chosen condition uses. One-of shows the label and Select;
// blank, not blank and applied show no box; from/to shows both boxes; any other condition shows
// the first box.
void TfrmLdrQueryItem::ConditionChanged() {
    const int c = lstCondition->currentData().toInt();
    const bool multi = c == lcOneOf;
    const bool none = c == lcBlank || c == lcNotBlank || c == lcApplied;
    lblMulti->setVisible(multi);
    btnSelect->setVisible(multi);
    cboValue1->setVisible(!multi && !none);
    cboValue2->setVisible(c == lcFromTo);
    if (multi) {
        std::string text;
        // The label lists the picked items as "a, b, c", or the hint when none are picked.
        for (const std::string& v : FChosen) text += (text.empty() ? "" : ", ") + v;
        lblMulti->setText(text.empty() ? "Click the Select button to add items to your Lookup" : Q(text));
    }
    // For a date field of ConditionType 3, a box holding text that is not a date is emptied each
    // time the condition changes.
    if (FRules && FRules->IsDateField() && FItem && FItem->Field->ConditionType == 3) {
        for (QComboBox* box : {cboValue1, cboValue2}) {
            TDateTime d;
            if (!box->currentText().isEmpty() && !TryStrToDate(box->currentText().toStdString(), d))
                box->setEditText(QString());
        }
    }
}

// Builds a throwaway checklist of the list's titles, ticking those already in FChosen (exact
// match). FChosen is replaced only when Done is pressed with at least one item ticked.
void TfrmLdrQueryItem::SelectClick() {
    TLdrPickList* list = FRules ? FRules->PickList() : nullptr;
    if (!list) return;
    QDialog dialog(this);
    dialog.setObjectName("frmMultiSelect");
    dialog.setWindowTitle("Select Items");
    auto* layout = new QVBoxLayout(&dialog);
    auto* items = new QListWidget(&dialog);
    items->setObjectName("lstItems");
    for (const std::string& t : list->Titles()) {
        auto* item = new QListWidgetItem(Q(t), items);
        item->setCheckState(std::find(FChosen.begin(), FChosen.end(), t) != FChosen.end() ? Qt::Checked
                                                                                          : Qt::Unchecked);
    }
    layout->addWidget(items);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText("&Done");
    buttons->button(QDialogButtonBox::Cancel)->setText("&Cancel");
    layout->addWidget(buttons);
    // Done with nothing ticked shows a warning and leaves the dialog open; the lambda returns
    // through accept as soon as it finds a ticked item.
    connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        for (int i = 0; i < items->count(); ++i)
            if (items->item(i)->checkState() == Qt::Checked) return dialog.accept();
        Refuse("Please select at least one item or click Cancel");
    });
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted) return;
    FChosen.clear();
    for (int i = 0; i < items->count(); ++i)
        if (items->item(i)->checkState() == Qt::Checked) FChosen.push_back(items->item(i)->text().toStdString());
    ConditionChanged();
}

// The boxes are written back before the refusal test because Set may have cleared bad dates. The
// edited copy replaces *FItem only on acceptance.
bool TfrmLdrQueryItem::SetClick() {
    if (!FItem || !FRules) return false;
    std::string v1 = cboValue1->currentText().toStdString();
    std::string v2 = cboValue2->currentText().toStdString();
    const std::string refusal = FRules->Set(FCopy, lstCondition->currentData().toInt(), v1, v2, FChosen);
    cboValue1->setEditText(Q(v1));
    cboValue2->setEditText(Q(v2));
    if (!refusal.empty()) {
        Refuse(refusal);
        return false;
    }
    *FItem = FCopy;
    FResult = irSet;
    return true;
}

// ---------------------------------------------------------------- query builder

TfrmLdrQuery::TfrmLdrQuery(TLdrReport& Report, QWidget* Parent) : QDialog(Parent), FReport(Report) {
    setObjectName("frmLdrQuery");
    setWindowTitle("Fields to Include in your Report");
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    auto* hint = new QLabel(
        "Click on the Fields below that you would like to perform a Search on.  Fields are separated by Categories.",
        this);
    hint->setWordWrap(true);
    left->addWidget(hint);
    tvFields = new QTreeWidget(this);
    tvFields->setObjectName("tvFields");
    tvFields->setHeaderHidden(true);
    left->addWidget(tvFields, 1);
    auto* treeButtons = new QHBoxLayout;
    auto* showAll = new QPushButton("Show All", this);
    showAll->setObjectName("btnShowAll");
    auto* hideAll = new QPushButton("Hide All", this);
    hideAll->setObjectName("btnHideAll");
    auto* clear = new QPushButton("Clear", this);
    clear->setObjectName("btnClear");
    treeButtons->addWidget(showAll);
    treeButtons->addWidget(hideAll);
    treeButtons->addWidget(clear);
    left->addLayout(treeButtons);
    layout->addLayout(left, 2);
    auto* right = new QVBoxLayout;
    auto* gridHint = new QLabel(
        "These are the Fields you've chosen to include in your Lookup Query.  Double-Click to edit or Right Click for "
        "more options",
        this);
    gridHint->setWordWrap(true);
    right->addWidget(gridHint);
    grdItems = new QTableWidget(0, 3, this);
    grdItems->setObjectName("grdItems");
    grdItems->setHorizontalHeaderLabels({"Field", "Search", "Value"});
    grdItems->horizontalHeader()->setStretchLastSection(true);
    grdItems->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdItems->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdItems->setContextMenuPolicy(Qt::CustomContextMenu);
    right->addWidget(grdItems, 1);
    chkSummary = new QCheckBox("Check here to only show a Summary for the Report", this);
    chkSummary->setObjectName("chkSummary");
    right->addWidget(chkSummary);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* done = new QPushButton("&Done", this);
    done->setObjectName("btnDone");
    auto* cancel = new QPushButton("&Cancel", this);
    cancel->setObjectName("btnCancel");
    buttons->addWidget(done);
    buttons->addWidget(cancel);
    right->addLayout(buttons);
    layout->addLayout(right, 3);
    PlaceOnScreen(*this, QSize(820, 520));

    connect(showAll, &QPushButton::clicked, tvFields, &QTreeWidget::expandAll);
    connect(hideAll, &QPushButton::clicked, tvFields, &QTreeWidget::collapseAll);
    // Clear empties only the dialog's own list; the report changes only on Done.
    connect(clear, &QPushButton::clicked, this, [this] {
        FItems.clear();
        grdItems->setRowCount(0);
    });
    connect(done, &QPushButton::clicked, this, &TfrmLdrQuery::DoneClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Category nodes carry no field pointer, so their data reads as 0 and a click on them does
    // nothing. Field leaves hold the pointer that LoadReport stored.
    connect(tvFields, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* node, int) {
        auto* field = reinterpret_cast<TLdrField*>(node->data(0, Qt::UserRole).value<quintptr>());
        if (!field) return;
        const std::string refusal = AddField(field);
        if (!refusal.empty()) Refuse(refusal);
    });
    connect(grdItems, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { EditRow(row); });
    // Delete removes the grid's current row, not necessarily the row under the right-click.
    connect(grdItems, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        QAction* del = menu.addAction("Delete");
        if (menu.exec(grdItems->viewport()->mapToGlobal(at)) == del && grdItems->currentRow() >= 0)
            DeleteRow(grdItems->currentRow());
    });
    LoadReport();
}

TfrmLdrQuery::~TfrmLdrQuery() = default;

// A table becomes a child of its ParentID's node only when that node was made earlier in the loop;
// otherwise it is placed at the top level, as a table listed before its parent is. Only child
// nodes get the "(Choose One)" suffix.
void TfrmLdrQuery::LoadReport() {
    tvFields->clear();
    std::map<int, QTreeWidgetItem*> nodes;  // the last node made for each table id
    for (TLdrTable* t : FReport.Tables()) {
        QTreeWidgetItem* node;
        if (t->ParentID == 0 || !nodes.count(t->ParentID)) {
            node = new QTreeWidgetItem(tvFields, QStringList(Q(t->Title)));
        } else {
            node = new QTreeWidgetItem(nodes[t->ParentID],
                                       QStringList(Q(t->Title + (t->OneQueryMax ? " (Choose One)" : ""))));
        }
        nodes[t->ID] = node;
        // Only fields marked Search become leaves; a table without such fields still gets its
        // node.
        for (const auto& f : t->Fields) {
            if (!f->Search) continue;
            auto* leaf = new QTreeWidgetItem(node, QStringList(Q(f->Title)));
            leaf->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(f.get())));
        }
    }
    tvFields->expandAll();
    if (tvFields->topLevelItemCount() > 0) tvFields->setCurrentItem(tvFields->topLevelItem(0));
    FItems.clear();
    grdItems->setRowCount(0);
    // Each report item is copied, so edits in the dialog do not reach the report before Done.
    for (const auto& item : FReport.QueryItems()) {
        FItems.push_back(std::make_unique<TLdrQueryItem>(*item));
        grdItems->setRowCount(static_cast<int>(FItems.size()));
        RefreshRow(static_cast<int>(FItems.size()) - 1);
    }
    chkSummary->setChecked(FReport.SummaryMode);
}

// Replaces the row's three cells from FItems[Row]; the grid must already have that row.
void TfrmLdrQuery::RefreshRow(int Row) {
    const TLdrQueryItem& item = *FItems[Row];
    grdItems->setItem(Row, 0, new QTableWidgetItem(Q(item.Field->Title)));
    grdItems->setItem(Row, 1, new QTableWidgetItem(Q(ConditionName(item.Condition))));
    grdItems->setItem(Row, 2, new QTableWidgetItem(Q(item.GetValueText())));
}

// A table marked OneQueryMax takes one item at a time. A new item goes through the editor without
// Remove and is appended only when the editor returns irSet. A cancel gives an empty string, so no
// warning is shown.
std::string TfrmLdrQuery::AddField(TLdrField* Field) {
    if (Field->Table && Field->Table->OneQueryMax) {
        for (const auto& item : FItems)
            if (item->Field->Table == Field->Table) return "This Category/Table only allows one lookup at a time";
    }
    auto item = std::make_unique<TLdrQueryItem>();
    item->Field = Field;
    TfrmLdrQueryItem editor(FReport.PickLists(), this);
    if (editor.Execute(*item, false) != TfrmLdrQueryItem::irSet) return {};
    FItems.push_back(std::move(item));
    grdItems->setRowCount(static_cast<int>(FItems.size()));
    RefreshRow(static_cast<int>(FItems.size()) - 1);
    return {};
}

// The editor works on the stored item and changes it only on Set; Remove deletes the row.
void TfrmLdrQuery::EditRow(int Row) {
    if (Row < 0 || Row >= static_cast<int>(FItems.size())) return;
    TfrmLdrQueryItem editor(FReport.PickLists(), this);
    const auto result = editor.Execute(*FItems[Row], true);
    if (result == TfrmLdrQueryItem::irRemove)
        DeleteRow(Row);
    else if (result == TfrmLdrQueryItem::irSet)
        RefreshRow(Row);
}

// FItems and the grid rows stay in step by index; callers pass a row that exists.
void TfrmLdrQuery::DeleteRow(int Row) {
    FItems.erase(FItems.begin() + Row);
    grdItems->removeRow(Row);
}

// The report's items are replaced by the dialog's, with ownership moved. FItems is then cleared
// because its moved-from pointers are null.
void TfrmLdrQuery::DoneClick() {
    FReport.ClearQueryItems();
    for (auto& item : FItems) FReport.AddQueryItem(std::move(item));
    FItems.clear();
    FReport.SummaryMode = chkSummary->isChecked();
    accept();
}

// True only after Done; Cancel and the close box leave the report's items and summary mode
// unchanged.
bool TfrmLdrQuery::Execute() { return exec() == QDialog::Accepted; }
