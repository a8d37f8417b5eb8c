// PLACEHOLDER, to be deleted when the command surface lands: an application that
// knows no command (every call is answered "Command {name} not found") and sends
// no event, so that the hosts can be built and run on their own.
#include <memory>
#include <string>

#include "app/app.h"

namespace corvanite {
namespace {

class PlaceholderApp final : public HostedApp {
 public:
  void setup(Host&) override {}
  void dispatch(std::string name, nlohmann::json, CommandReply reply) override {
    reply(false, "Command " + name + " not found");
  }
  void on_exit() override {}
};

}  // namespace

std::unique_ptr<HostedApp> create_app() { return std::make_unique<PlaceholderApp>(); }

}  // namespace corvanite
