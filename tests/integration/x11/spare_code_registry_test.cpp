// The binding turn of the spare-code registry between controllers on several threads: one holder
// at a time, handed over while its holder waits for codes to come back.

#include <gtest/gtest.h>

#include "platform/linux/x11/spare_code_registry.hpp"

#include <atomic>
#include <chrono>
#include <thread>

namespace lumenfold::x11 {
namespace {

using namespace std::chrono_literals;

TEST(BindingTurn, HasOneHolderAtATime) {
    SpareCodeRegistry registry;
    std::atomic<bool> handed_back = false;
    BindingTurn first(registry);
    std::thread other([&] {
        BindingTurn second(registry);
        EXPECT_TRUE(handed_back.load());
    });
    // However long the other thread has tried, it holds the turn only after this.
    handed_back = true;
    first.unlock();
    other.join();
}

TEST(BindingTurn, IsHandedOverWhileItsHolderWaitsForCodes) {
    SpareCodeRegistry registry;
    const std::vector<KeyCode> codes = registry.claim({200, 201}, 2);
    ASSERT_EQ(codes.size(), 2u);
    registry.set_idle(codes);
    BindingTurn turn(registry);
    std::thread giver([&] {
        // It gets the turn only because the waiter hands it over.
        BindingTurn second(registry);
        registry.give_back(codes);
    });
    EXPECT_TRUE(registry.wait_for_return(turn, std::chrono::steady_clock::now() + 30s));
    giver.join();
    EXPECT_FALSE(registry.any_idle());
    EXPECT_EQ(registry.claim({200, 201}, 2), codes);
    // The waiter holds the turn again once it has answered.
    std::atomic<bool> waiter_done = false;
    std::thread next([&] {
        BindingTurn third(registry);
        EXPECT_TRUE(waiter_done.load());
    });
    waiter_done = true;
    turn.unlock();
    next.join();
}

TEST(BindingTurn, WaitForCodesEndsAtItsTimeWithTheTurnHeld) {
    SpareCodeRegistry registry;
    BindingTurn turn(registry);
    EXPECT_FALSE(registry.wait_for_return(turn, std::chrono::steady_clock::now() + 20ms));
    std::atomic<bool> released = false;
    std::thread other([&] {
        BindingTurn second(registry);
        EXPECT_TRUE(released.load());
    });
    released = true;
    turn.unlock();
    other.join();
}

} // namespace
} // namespace lumenfold::x11
