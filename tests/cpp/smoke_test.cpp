/*
 * Checks that Dictionary::get returns the last entry among duplicate keys, and null for an absent
 * key.
 */
#include <gtest/gtest.h>

#include "platform/pdf.h"

TEST(ObjectModel, DictionaryLookupTakesTheLastDuplicate) {
    lumret::pdf::Dictionary d;
    d.entries.push_back({"A", {int64_t{1}}});
    d.entries.push_back({"A", {int64_t{2}}});
    ASSERT_NE(d.get("A"), nullptr);
    EXPECT_EQ(*d.get("A")->as_integer(), 2);
    EXPECT_EQ(d.get("B"), nullptr);
}
