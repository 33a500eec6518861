#include "foundation/Sortlist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// An item that sorts by Value and remembers its insertion order in Tag.
struct Probe {
    int Value;
    int Tag;
};

int32_t CompareProbes(const void* a, const void* b) {
    const int x = static_cast<const Probe*>(a)->Value;
    const int y = static_cast<const Probe*>(b)->Value;
    return x < y ? -1 : (x > y ? 1 : 0);
}

std::vector<int> Values(const TSortedList& list) {
    std::vector<int> out;
    for (void* p : list) out.push_back(static_cast<Probe*>(p)->Value);
    return out;
}

// Builds a list of the given size holding the even values 0, 2, 4, ...
struct EvenList {
    explicit EvenList(int n) : items(static_cast<size_t>(n)) {
        for (int i = 0; i < n; ++i) {
            items[static_cast<size_t>(i)] = {2 * i, 0};
            list.InsertItem(&items[static_cast<size_t>(i)]);
        }
    }
    std::vector<Probe> items;
    TSortedList list{&CompareProbes};
};

}  // namespace

TEST(SortedList, RaiseSortedListErrorMessages) {
    const std::pair<int, const char*> cases[] = {
        {0, "Compare function not assigned for sorted list."},
        {1, "Sorted list index is out of bounds."},
        {2, "Inserting item that already exists in sorted list."},
        {7, "An unknown sort list error has occurred"},
    };
    for (const auto& [code, text] : cases) {
        try {
            RaiseSortedListError(code);
            FAIL() << "code " << code << " did not raise";
        } catch (const ESortedListError& e) {
            EXPECT_EQ(e.Message(), text);
        }
    }
}

TEST(SortedList, EmptyListInsertAtFront) {
    TSortedList list(&CompareProbes);
    Probe a{5, 0};
    EXPECT_EQ(list.Current(), -1);
    EXPECT_FALSE(list.FindKey(&a));
    EXPECT_EQ(list.Add(&a), -1);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Items(0), &a);
    EXPECT_THROW(list.GetCurrent(), EListError);
}

TEST(SortedList, NoCompareFunctionRaisesAndLeavesListUnchanged) {
    TSortedList list;
    Probe a{1, 0};
    EXPECT_THROW(list.InsertItem(&a), ESortedListError);
    EXPECT_THROW(list.FindKey(&a), ESortedListError);
    EXPECT_EQ(list.Count(), 0);
    list.SetCompareFunction(&CompareProbes);
    list.InsertItem(&a);
    EXPECT_EQ(list.Count(), 1);
}

// Lists of 127 items take the linear path, 128 and more the binary one: both must agree
// on positions, finds and refused duplicates.
TEST(SortedList, LinearAndBinarySearchAgreeAtTheBoundary) {
    for (int n : {126, 127, 128, 200}) {
        SCOPED_TRACE(n);
        EvenList el(n);
        TSortedList& list = el.list;
        // every present value is found at its index
        for (int i = 0; i < n; ++i) {
            Probe p{2 * i, 0};
            ASSERT_TRUE(list.FindKey(&p));
            EXPECT_EQ(list.Current(), i);
            EXPECT_EQ(static_cast<Probe*>(list.GetCurrent())->Value, 2 * i);
        }
        // an absent value is not found and leaves Current alone
        list.SetCurrent(3);
        Probe odd{7, 0};
        EXPECT_FALSE(list.FindKey(&odd));
        EXPECT_EQ(list.Current(), 3);
        // a duplicate is refused and the list is unchanged
        Probe dup{10, 1};
        EXPECT_THROW(list.InsertItem(&dup), ESortedListError);
        EXPECT_EQ(list.Count(), n);
        EXPECT_EQ(list.IndexOf(&dup), -1);
        // an item before all, between two and after all lands in place
        Probe front{-1, 0}, mid{7, 0}, back{2 * n + 1, 0};
        EXPECT_EQ(list.Add(&front), -1);
        EXPECT_EQ(list.Items(0), &front);
        EXPECT_EQ(list.Add(&mid), 4);  // after -1, 0, 2, 4, 6
        EXPECT_EQ(list.Items(5), &mid);
        EXPECT_EQ(list.Add(&back), n + 1);
        EXPECT_EQ(list.Items(n + 2), &back);
        const auto v = Values(list);
        EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
    }
}

// Equal items: a short list puts a new one right after the first equal item, a long
// list after the last one.
TEST(SortedList, DuplicatesTieBreakDependsOnLength) {
    Probe a1{50, 1}, a2{50, 2}, a3{50, 3};
    {
        TSortedList list(&CompareProbes);
        list.SetAllowDuplicates(true);
        for (Probe* p : {&a1, &a2, &a3}) list.InsertItem(p);
        ASSERT_EQ(list.Count(), 3);
        EXPECT_EQ(list.Items(0), &a1);
        EXPECT_EQ(list.Items(1), &a3);
        EXPECT_EQ(list.Items(2), &a2);
        Probe key{50, 0};
        ASSERT_TRUE(list.FindKey(&key));
        EXPECT_EQ(list.Current(), 0);  // first equal item
    }
    {
        EvenList el(128);  // holds 50 at index 25
        el.list.SetAllowDuplicates(true);
        for (Probe* p : {&a1, &a2, &a3}) el.list.InsertItem(p);
        EXPECT_EQ(el.list.Items(26), &a1);
        EXPECT_EQ(el.list.Items(27), &a2);
        EXPECT_EQ(el.list.Items(28), &a3);
        Probe key{50, 0};
        ASSERT_TRUE(el.list.FindKey(&key));
        EXPECT_EQ(el.list.Current(), 28);  // last equal item
    }
}

TEST(SortedList, InsertItemsAndIndexErrors) {
    Probe a{3, 0}, b{1, 0}, c{2, 0};
    TList plain;
    plain.Add(&a);
    plain.Add(&b);
    plain.Add(&c);
    TSortedList list(&CompareProbes);
    list.InsertItems(plain);
    EXPECT_EQ(Values(list), (std::vector<int>{1, 2, 3}));
    EXPECT_THROW(list.Items(3), EListError);
    EXPECT_THROW(list.Items(-1), EListError);
    EXPECT_THROW(list.Delete(3), EListError);
}

// ---------------------------------------------------------------- TKeyItemsList

namespace {

// Counts live instances, so ownership faults show as a wrong count (and as leaks or
// double frees under the sanitizers).
struct Counted : TKeyItem {
    explicit Counted(int32_t k = 0) : TKeyItem(k) { ++live; }
    ~Counted() override { --live; }
    static inline int live = 0;
};

std::vector<int32_t> Keys(const TKeyItemsList& list) {
    std::vector<int32_t> out;
    for (int i = 0; i < list.Count(); ++i) out.push_back(list.GetByIndex(i)->Key());
    return out;
}

void AddOwned(TKeyItemsList& list, int32_t key) { list.Add(std::make_unique<Counted>(key)); }

}  // namespace

TEST(KeyItemsList, KeepsKeyOrderAndFindsByKey) {
    Counted::live = 0;
    {
        TKeyItemsList list;
        for (int32_t k : {40, -3, 7, 0, 12}) AddOwned(list, k);
        EXPECT_EQ(Keys(list), (std::vector<int32_t>{-3, 0, 7, 12, 40}));
        int pos = 99;
        EXPECT_TRUE(list.FindKey(12, pos));
        EXPECT_EQ(pos, 3);
        EXPECT_FALSE(list.FindKey(13, pos));
        EXPECT_EQ(pos, -1);
        EXPECT_EQ(list.GetByKey(7)->Key(), 7);
        EXPECT_EQ(list.ItemsByKey(99), nullptr);
        EXPECT_EQ(list.IndexOf(list.GetByKey(40)), 4);
        Counted stranger(40);  // same key, other object
        EXPECT_EQ(list.IndexOf(&stranger), -1);
        EXPECT_THROW(list.GetByIndex(5), EListError);
    }
    EXPECT_EQ(Counted::live, 0);  // the destructor freed the owned items
}

TEST(KeyItemsList, DuplicateKeyRefusedAndStaysWithCaller) {
    Counted::live = 0;
    TKeyItemsList list;
    AddOwned(list, 7);
    auto dup = std::make_unique<Counted>(7);
    try {
        list.Add(dup.get());
        FAIL() << "duplicate key accepted";
    } catch (const ESortedListError& e) {
        EXPECT_EQ(e.Message(), "Inserting item that already exists in sorted list.");
    }
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.IndexOf(dup.get()), -1);
    EXPECT_EQ(Counted::live, 2);  // the refused item was not freed
}

TEST(KeyItemsList, NextAvailableKeyFillsGaps) {
    struct Case {
        std::vector<int32_t> keys;
        int32_t next;
    };
    const Case cases[] = {
        {{}, 1}, {{1, 2, 4}, 3}, {{2, 3}, 1}, {{1, 2, 3}, 4}, {{-5, 0, 1}, 2}, {{-5, 0, 2}, 1},
    };
    for (const auto& c : cases) {
        TKeyItemsList list;
        for (int32_t k : c.keys) AddOwned(list, k);
        EXPECT_EQ(list.GetNextAvailableKey(), c.next);
    }
}

TEST(KeyItemsList, DefaultItemKeysAssignsOnlyZeroKeys) {
    TKeyItemsList list;
    for (int32_t k : {1, 2, 4}) AddOwned(list, k);
    AddOwned(list, 0);  // DefaultItemKeys off: key 0 stays 0
    EXPECT_EQ(Keys(list), (std::vector<int32_t>{0, 1, 2, 4}));
    list.Remove(0);
    list.SetDefaultItemKeys(true);
    auto fresh = std::make_unique<Counted>(0);
    Counted* raw = fresh.get();
    list.Add(fresh.release());
    EXPECT_EQ(raw->Key(), 3);
    AddOwned(list, 5);
    EXPECT_EQ(Keys(list), (std::vector<int32_t>{1, 2, 3, 4, 5}));
}

TEST(KeyItemsList, RemoveAndClearFreeOnlyWhenResponsible) {
    Counted::live = 0;
    {
        TKeyItemsList list;
        for (int32_t k : {1, 2, 3}) AddOwned(list, k);
        list.Remove(42);  // absent: nothing happens
        EXPECT_EQ(list.Count(), 3);
        list.Remove(2);
        EXPECT_EQ(Keys(list), (std::vector<int32_t>{1, 3}));
        EXPECT_EQ(Counted::live, 2);
        list.Clear();
        EXPECT_EQ(list.Count(), 0);
        EXPECT_EQ(Counted::live, 0);
    }
    std::vector<std::unique_ptr<Counted>> mine;
    for (int32_t k : {1, 2, 3}) mine.push_back(std::make_unique<Counted>(k));
    {
        TKeyItemsList list;
        list.SetResponsibleForMemory(false);
        for (auto& p : mine) list.Add(p.get());
        list.Remove(1);
        list.Clear();
        for (auto& p : mine) list.Add(p.get());
    }
    EXPECT_EQ(Counted::live, 3);  // Remove, Clear and the destructor left them alive
}

TEST(KeyItemsList, FactoryMakesDescendant) {
    Counted::live = 0;
    TKeyItemClass cls = &CreateKeyItem<Counted>;
    std::unique_ptr<TKeyItem> item = cls();
    EXPECT_NE(dynamic_cast<Counted*>(item.get()), nullptr);
    EXPECT_EQ(item->Key(), 0);
    item.reset();
    EXPECT_EQ(Counted::live, 0);
}
