// Drives the back end as the front end does: this build's command table behind the
// real dispatcher, JSON arguments in, the reply's JSON text (and its parsed value)
// out. Create it inside a TestEnvironment so that the stores land in the test's data
// directory. One thread at a time.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/app.h"

namespace corvanite::testing {

class CommandDriver {
 public:
  struct Reply {
    bool ok = false;
    std::string text;      // the reply's JSON text, as the page receives it
    nlohmann::json value;  // the same, parsed
  };

  CommandDriver();

  // Dispatches one call and waits (at most ten seconds) for its answer.
  Reply call(std::string name, nlohmann::json args = nlohmann::json::object());
  // The result of a call that must succeed; a failure is reported with its text.
  nlohmann::json ok(std::string name, nlohmann::json args = nlohmann::json::object());
  // The error text of a call that must fail.
  std::string error(std::string name, nlohmann::json args = nlohmann::json::object());

  CorvaniteApp& app() { return *app_; }

  // Ends the app, which lets go of the data folder, which one program holds at a
  // time: for a test that goes on with hosts of its own there. No call may follow.
  void close() { app_.reset(); }
  bool is_open() const { return app_.has_value(); }

 private:
  std::optional<CorvaniteApp> app_;
};

}  // namespace corvanite::testing
