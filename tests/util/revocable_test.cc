// Revocable: taking the value back waits out the uses under way, uses run outside its
// lock, and once the value is taken back nothing uses it.
#include "util/revocable.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

namespace corvanite {
namespace {

using namespace std::chrono_literals;

TEST(Revocable, TakingTheValueBackWaitsForTheUseUnderWayAndNothingUsesItAfter) {
  int target = 0;
  Revocable<int*> shared(&target);
  std::promise<void> inside;
  std::promise<void> let_go;
  std::thread user([&] {
    shared.use([&](int* value) {
      inside.set_value();
      let_go.get_future().wait();
      ++*value;
    });
  });
  inside.get_future().wait();

  // A second use runs beside the first: no lock is held while a use runs.
  bool second_ran = false;
  shared.use([&](int*) { second_ran = true; });
  EXPECT_TRUE(second_ran);

  auto taken_back = std::async(std::launch::async, [&] { shared.set(nullptr); });
  EXPECT_EQ(taken_back.wait_for(100ms), std::future_status::timeout) << "returned while the value was in use";
  let_go.set_value();
  ASSERT_EQ(taken_back.wait_for(10s), std::future_status::ready);
  user.join();
  EXPECT_EQ(target, 1) << "the use under way ran to its end";

  shared.use([](int*) { ADD_FAILURE() << "used after it was taken back"; });
  EXPECT_EQ(shared.get(), nullptr);
}

TEST(Revocable, AUseThatThrowsStillEnds) {
  bool open = true;
  Revocable<bool*> shared(&open);
  EXPECT_THROW(shared.use([](bool*) { throw std::runtime_error("failed"); }), std::runtime_error);
  auto taken_back = std::async(std::launch::async, [&] { shared.set(nullptr); });
  EXPECT_EQ(taken_back.wait_for(10s), std::future_status::ready);
}

}  // namespace
}  // namespace corvanite
