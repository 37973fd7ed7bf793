// Which service a toast is filed under, from the owners of the notification service's name learnt
// before and while its Notify call was out.

#include "platform/linux/notify/service_owners.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace lumenfold::linux_notify {
namespace {

struct Case {
    const char* what;
    std::vector<std::string> owners; // learnt in this order
    std::uint64_t before;            // learnt() when the Notify call went out
    std::optional<std::string> answered;
};

TEST(ServiceOwners, AToastIsFiledUnderTheOnlyServiceThatCanHaveAnsweredIt) {
    const std::vector<Case> cases{
        {"the same service all along", {":1.4"}, 1, ":1.4"},
        {"sent before the first owner was learnt", {":1.4"}, 0, ":1.4"},
        {"the service was started for the call", {"", ":1.4"}, 1, ":1.4"},
        {"a service that came and went before the call", {":1.4", "", ":1.9"}, 3, ":1.9"},
        {"nothing learnt", {}, 0, std::nullopt},
        {"nobody owns the name", {""}, 1, std::nullopt},
        {"the name changed hands during the call", {":1.4", ":1.9"}, 1, std::nullopt},
        {"the service left and another came during the call", {":1.4", "", ":1.9"}, 1, std::nullopt},
        {"the service left after answering", {":1.4", ""}, 1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ServiceOwners owners;
        for (const auto& owner : c.owners) owners.learn(owner);
        EXPECT_EQ(owners.learnt(), c.owners.size());
        EXPECT_EQ(owners.answered(c.before), c.answered);
    }
}

// Only the last owners are kept: a call older than them cannot be told, whatever came since.
TEST(ServiceOwners, ACallOlderThanTheKeptOwnersIsNotFiled) {
    ServiceOwners owners;
    for (int i = 0; i < 40; ++i) owners.learn(":1.4");
    EXPECT_EQ(owners.answered(1), std::nullopt);
    EXPECT_EQ(owners.answered(40), ":1.4");
}

} // namespace
} // namespace lumenfold::linux_notify
