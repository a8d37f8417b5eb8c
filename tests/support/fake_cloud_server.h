// A small cloud sync server on 127.0.0.1 for the sync tests: accounts, cloud
// projects, number seeding and allocation, and an event log kept in merge order that
// stores unseen ids on push and serves pages strictly after a cursor on pull. It
// records every request, and a test can make any route answer with a status and body
// of its choosing. All members are safe from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "support/loopback_serving.h"

namespace corvanite::testing {

class FakeCloudServer {
 public:
  struct Request {
    std::string method;
    std::string path;                           // without the query
    std::multimap<std::string, std::string> query;  // decoded pairs
    std::string raw_query;                      // the pairs as sent, "" when none
    std::string authorization;                  // "" when the header was absent
    bool has_authorization = false;
    std::string body;
    int remote_port = 0;  // the client's end of the connection
  };

  // `path_prefix` is served under, like a server URL with a path ("/api").
  explicit FakeCloudServer(std::string path_prefix = "");
  ~FakeCloudServer();

  // The server URL to configure, without a trailing "/".
  std::string url() const;

  // Every request so far, in arrival order; optionally only those of one route,
  // named by method and path under the prefix ("POST /projects/p1/events/push").
  std::vector<Request> requests(const std::string& route = "") const;
  void clear_requests();

  // From now on `route` answers with this status and body instead of its work, once
  // `after` more of its requests have been served as usual.
  void fail(const std::string& route, int status, std::string body = "", int after = 0);
  void heal(const std::string& route);
  // From now on `route` waits this long before it answers (after it is recorded).
  void slow(const std::string& route, std::chrono::milliseconds delay);
  // The time the server has spent on `route` so far, from each request's headers
  // read to its reply written (reading the body, recording, parsing, storing; not
  // the delay of slow()), so that a benchmark can show the server's share apart
  // from the client's.
  std::chrono::nanoseconds handling_time(const std::string& route) const;

  // The stored events of a cloud project in merge order, in their pulled form.
  std::vector<nlohmann::json> events(const std::string& cloud_project_id) const;
  // Stores an event as another installation pushed it (pulled form: payload as text).
  void add_event(const std::string& cloud_project_id, nlohmann::json pulled_event);
  // Stores an element of a pull page as these bytes (what no JSON library writes:
  // bytes that are not UTF-8, numbers past 64 bits, nesting without end), served at
  // the place in merge order that `key` gives it.
  void add_event_text(const std::string& cloud_project_id,
                      std::tuple<std::int64_t, std::int64_t, std::string, std::string> key, std::string text);
  // A cloud project with this id and number counter.
  void add_project(const std::string& id, const std::string& name, const std::string& key,
                   std::int64_t next_number = 1);
  std::int64_t next_number(const std::string& cloud_project_id) const;
  // The token every project route accepts; others get 401.
  static constexpr const char* kToken = "tok-123";

 private:
  // The request's path under the prefix, and its route ("POST /projects").
  std::string path_of(const httplib::Request& http) const;
  std::string route_of(const httplib::Request& http) const;
  // `body` is the request's body as read (the server library leaves it unread).
  void handle(const httplib::Request& http, std::string body, httplib::Response& response);
  void serve(const std::string& route, const std::vector<std::string>& parts, const httplib::Request& http,
             const std::string& path, nlohmann::json& body, httplib::Response& response);

  std::string prefix_;
  httplib::Server server_;

  mutable std::mutex mutex_;
  std::vector<Request> requests_;                          // guarded by mutex_
  struct Failure {
    int status = 0;
    std::string body;
    int served_before = 0;  // requests still served as usual
  };
  std::map<std::string, Failure> failures_;                // guarded by mutex_
  // The failure `route` answers with now, if any; counts down the requests it lets
  // through first. Called with mutex_ held.
  const Failure* failure_now(const std::string& route);
  std::map<std::string, std::chrono::milliseconds> delays_;   // guarded by mutex_
  std::map<std::string, std::chrono::nanoseconds> handling_times_;  // guarded by mutex_
  std::map<std::string, nlohmann::json> projects_;         // guarded by mutex_
  // A stored event: its merge key and its pulled form as JSON text, which a pull
  // sends as it stands (so that serving a page costs little beside the client), and
  // which is all that is kept, so that storing costs little beside the pusher.
  struct StoredEvent {
    std::tuple<std::int64_t, std::int64_t, std::string, std::string> key;
    std::string text;
  };
  using EventLog = std::vector<StoredEvent>;
  void store_event(EventLog& log, const nlohmann::json& pulled_event);
  // After every event that sorts before it or equal to it.
  static void insert_in_order(EventLog& log, StoredEvent stored);

  std::map<std::string, EventLog> events_;                 // guarded by mutex_, merge order
  std::map<std::string, std::set<std::string>> event_ids_;     // guarded by mutex_, the ids in events_
  int project_counter_ = 0;                                // guarded by mutex_
  std::optional<LoopbackServing> serving_;  // last: it stops before the members its routes use
};

}  // namespace corvanite::testing
