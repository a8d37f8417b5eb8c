// A second start's question to the running program and its answer: what the host
// sets is what the asker hears (nothing set: not ready), a long data folder works as a
// short one, the socket a dead holder left is replaced, and neither side takes more
// from the other than its bounds: an asker that sends too much or nothing does not
// keep the next one out, and a holder whose answer is unknown, too long, late or
// names an address other than the loopback page is not believed.
#include "platform/running_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "support/temp_folder.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempFolder;

// A raw connection to the socket in `folder` (short paths only).
int connect_raw(const fs::path& folder) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = (folder / kInstanceSocketFile).string();
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
  return fd;
}

// A holder of the test's own that answers each question with `reply`, as it is.
class RawHolder {
 public:
  RawHolder(const fs::path& folder, std::string reply) : reply_(std::move(reply)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (folder / kInstanceSocketFile).string();
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(fd_, 4), 0);
    thread_ = std::thread([this] {
      const int connection = ::accept(fd_, nullptr, nullptr);
      if (connection < 0) return;
      char question[600];
      (void)::recv(connection, question, sizeof question, 0);
      if (!reply_.empty()) (void)::send(connection, reply_.data(), reply_.size(), MSG_NOSIGNAL);
      // Kept open, as a holder that says no more, until the test is done with it.
      done_.get_future().wait();
      ::close(connection);
    });
  }
  ~RawHolder() {
    done_.set_value();
    ::shutdown(fd_, SHUT_RDWR);  // ends a wait for a connection that never came
    thread_.join();
    ::close(fd_);
  }

 private:
  std::string reply_;
  int fd_ = -1;
  std::promise<void> done_;
  std::thread thread_;
};

TEST(RunningInstance, TheAskerHearsWhatTheHostAnswers) {
  TempFolder folder;
  EXPECT_FALSE(ask_running_instance(folder.path(), {}));  // nobody listens

  // A socket a dead holder left is replaced.
  { RawHolder left(folder.path(), ""); }
  auto listener = InstanceListener::listen(folder.path());
  ASSERT_TRUE(listener) << listener.error();

  auto reply = ask_running_instance(folder.path(), {});
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->kind, InstanceReply::Kind::kNotReady);

  std::vector<InstanceRequest> asked;
  (*listener)->answer_with([&](const InstanceRequest& request) {
    asked.push_back(request);
    return InstanceReply{.kind = InstanceReply::Kind::kBrowserHost, .presented = false,
                         .address = "http://127.0.0.1:4711/"};
  });
  reply = ask_running_instance(folder.path(), {.present = true, .startup_id = "launcher/Corvanite-42_TIME1234"});
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->kind, InstanceReply::Kind::kBrowserHost);
  EXPECT_EQ(reply->address, "http://127.0.0.1:4711/");
  // A startup id that is not plain is not passed on; the question still is.
  reply = ask_running_instance(folder.path(), {.present = true, .startup_id = "two words\nwhere"});
  ASSERT_TRUE(reply) << reply.error();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_TRUE(asked[0].present);
  EXPECT_EQ(asked[0].startup_id, "launcher/Corvanite-42_TIME1234");
  EXPECT_TRUE(asked[1].present);
  EXPECT_EQ(asked[1].startup_id, "");

  (*listener)->answer_with([](const InstanceRequest& request) {
    return InstanceReply{.kind = InstanceReply::Kind::kWindow, .presented = request.present, .address = {}};
  });
  reply = ask_running_instance(folder.path(), {.present = true, .startup_id = {}});
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->kind, InstanceReply::Kind::kWindow);
  EXPECT_TRUE(reply->presented);

  (*listener)->answer_with(nullptr);
  reply = ask_running_instance(folder.path(), {});
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->kind, InstanceReply::Kind::kNotReady);
}

TEST(RunningInstance, ALongDataFolderIsReachedAsAShortOne) {
  TempFolder base;
  const fs::path folder = base.make_folder(std::string(100, 'd') + "/" + std::string(100, 'e'));
  auto listener = InstanceListener::listen(folder);
  ASSERT_TRUE(listener) << listener.error();
  (*listener)->answer_with([](const InstanceRequest&) {
    return InstanceReply{.kind = InstanceReply::Kind::kWindow, .presented = false, .address = {}};
  });
  const auto reply = ask_running_instance(folder, {});
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->kind, InstanceReply::Kind::kWindow);
  EXPECT_TRUE(fs::exists(folder / kInstanceSocketFile));
}

TEST(RunningInstance, AnAskerThatSendsTooMuchOrNothingDoesNotKeepTheNextOneOut) {
  TempFolder folder;
  auto listener = InstanceListener::listen(folder.path());
  ASSERT_TRUE(listener) << listener.error();
  std::atomic<int> answered = 0;
  (*listener)->answer_with([&](const InstanceRequest&) {
    ++answered;
    return InstanceReply{};
  });
  const int flooding = connect_raw(folder.path());
  const std::string flood(4096, 'x');
  (void)::send(flooding, flood.data(), flood.size(), MSG_NOSIGNAL);
  const int unknown = connect_raw(folder.path());
  (void)::send(unknown, "hello\n", 6, MSG_NOSIGNAL);
  const int silent = connect_raw(folder.path());  // the listener waits its time for it
  const auto reply = ask_running_instance(folder.path(), {});
  EXPECT_TRUE(reply) << reply.error();
  EXPECT_EQ(answered, 1);
  for (const int fd : {flooding, unknown, silent}) ::close(fd);
}

TEST(RunningInstance, AnAnswerOutsideItsBoundsIsNotBelieved) {
  const struct {
    const char* name;
    std::string reply;
  } cases[] = {
      {"unknown", "tea please\n"},
      {"another address", "browser-host http://evil.example:80/\n"},
      {"a port out of range", "browser-host http://127.0.0.1:99999/\n"},
      {"the token along", "browser-host http://127.0.0.1:4711/#token=secret\n"},
      {"no line end", std::string(2000, 'w')},
      {"nothing in time", ""},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    TempFolder folder;
    RawHolder holder(folder.path(), each.reply);
    const auto started = std::chrono::steady_clock::now();
    const auto reply = ask_running_instance(folder.path(), {});
    EXPECT_FALSE(reply) << static_cast<int>(reply->kind) << " " << reply->address;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  }
}

}  // namespace
}  // namespace corvanite
