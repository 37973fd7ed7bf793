/*
 * Checks StateStore, which keeps at most one shared object per type. manage registers the first
 * object of a type and refuses later ones. try_get answers null for an unmanaged type. get_or_make
 * makes a default object once, or returns an object already registered.
 */
#include "platform/shell/state.hpp"

#include <gtest/gtest.h>

namespace lumenfold::shell {
namespace {

struct Counter {
    int value = 0;
};
struct Other {};

TEST(ManagedState, KeepsTheFirstObjectOfEachType) {
    StateStore store;
    EXPECT_EQ(store.try_get<Counter>(), nullptr);
    auto first = std::make_shared<Counter>(Counter{1});
    EXPECT_TRUE(store.manage(first));
    // The refused second object is dropped, so the stored value stays 1.
    EXPECT_FALSE(store.manage(std::make_shared<Counter>(Counter{2})));
    EXPECT_EQ(store.try_get<Counter>(), first.get());
    EXPECT_EQ(store.get<Counter>("Counter").value, 1);
    EXPECT_EQ(store.try_get<Other>(), nullptr);
}

TEST(ManagedState, GetOrMakeMakesOneObjectAndKeepsARegisteredOne) {
    StateStore store;
    Counter& made = store.get_or_make<Counter>();
    EXPECT_EQ(made.value, 0);
    made.value = 3;
    EXPECT_EQ(&store.get_or_make<Counter>(), &made);
    EXPECT_EQ(store.try_get<Counter>(), &made);
    EXPECT_FALSE(store.manage(std::make_shared<Counter>(Counter{4})));

    auto registered = std::make_shared<Other>();
    ASSERT_TRUE(store.manage(registered));
    EXPECT_EQ(&store.get_or_make<Other>(), registered.get());
}

TEST(ManagedStateDeathTest, LookingUpAnUnmanagedTypeStopsNamingIt) {
    StateStore store;
    // The message names the text passed to get, not the type itself: Other sits in an unnamed
    // namespace, yet the message shows lumenfold::Other.
    EXPECT_DEATH((void)store.get<Other>("lumenfold::Other"), "You must call `.manage\\(\\)`.*lumenfold::Other");
}

} // namespace
} // namespace lumenfold::shell
