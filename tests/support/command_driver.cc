/*
 * Turns the app's asynchronous dispatch into a blocking call: the reply callback fulfils a promise
 * and call() waits on its future. ok() and error() both go through call() and add an expectation
 * about the outcome, returning the parsed value or the error text.
 */
#include "support/command_driver.h"

#include <chrono>
#include <future>
#include <memory>
#include <utility>

#include <gtest/gtest.h>

#include "support/held_data_dir.h"

namespace corvanite::testing {

CommandDriver::CommandDriver() { app_.emplace(hold_data_dir(), make_command_table()); }

CommandDriver::Reply CommandDriver::call(std::string name, nlohmann::json args) {
  // Shared with the callback, so that an answer arriving after the wait has given up still finds a
  // live promise.
  auto promise = std::make_shared<std::promise<Reply>>();
  auto reply = promise->get_future();
  if (!app_) {
    ADD_FAILURE() << "a call after the app was closed";
    return {};
  }
  app_->dispatch(std::move(name), std::move(args), [promise](bool ok, std::string text) {
    // Text that is not JSON gives a discarded value instead of throwing inside the callback.
    nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
    promise->set_value({ok, std::move(text), std::move(value)});
  });
  if (reply.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "no answer within ten seconds";
    return {};
  }
  return reply.get();
}

nlohmann::json CommandDriver::ok(std::string name, nlohmann::json args) {
  const std::string shown = name;
  Reply reply = call(std::move(name), std::move(args));
  EXPECT_TRUE(reply.ok) << shown << " failed: " << reply.text;
  return reply.value;
}

std::string CommandDriver::error(std::string name, nlohmann::json args) {
  const std::string shown = name;
  Reply reply = call(std::move(name), std::move(args));
  EXPECT_FALSE(reply.ok) << shown << " succeeded: " << reply.text;
  return reply.value.is_string() ? reply.value.get<std::string>() : reply.text;
}

}  // namespace corvanite::testing
