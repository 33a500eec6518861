// Rating value lists registered per line of business.
#include <gtest/gtest.h>

#include "foundation/Sortlist.h"
#include "foundation/kvyDataStorage.h"
#include "ratingmodel/kvyValuesObj.h"

namespace {

// The two types are added out of key order, and GetByIndex(1) returns key 4, so the list is sorted
// by key rather than kept in insertion order.
TEST(ValuesManager, TypesAreKeyedByLineAndTheLoaderFollowsTheFileName) {
    TkvyValuesManager values("/data/RatingDef.xml");
    values.AddValuesType(4, "RatingDef/DwellingFire/RatingValues/");
    values.AddValuesType(0, "RatingDef/Homeowners/RatingValues/");
    ASSERT_EQ(values.Count(), 2);
    EXPECT_EQ(values.GetValuesType(0)->NodePath(), "RatingDef/Homeowners/RatingValues/");
    EXPECT_EQ(static_cast<TkvyValuesType*>(values.GetByIndex(1))->Key(), 4);
    EXPECT_EQ(values.GetValuesType(2), nullptr);
    // A second type under a key already present raises ESortedListError and adds nothing, so the
    // count stays at two.
    EXPECT_THROW(values.AddValuesType(0, "again"), ESortedListError);
    EXPECT_EQ(values.Count(), 2);

    EXPECT_EQ(values.Loader().Storage().StorageName(), "/data/RatingDef.xml");
    // The loader compares file names ignoring letter case: a name that differs only in case keeps
    // the stored spelling, while a different file replaces the storage's name.
    values.Loader().SetFileName("/DATA/ratingdef.XML");  // the same file: kept as it was
    EXPECT_EQ(values.Loader().FileName(), "/data/RatingDef.xml");
    values.Loader().SetFileName("/other/Values.xml");
    EXPECT_EQ(values.Loader().Storage().StorageName(), "/other/Values.xml");
}

}  // namespace
