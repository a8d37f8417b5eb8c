/*
 * Keeps a whole sync service in memory behind two catch-all routes, one for GET and one for POST.
 * Each request passes through handle(), which records it, waits out a scripted delay and then
 * answers with 404, a scripted failure or the work of serve(). Tests script and inspect the same
 * maps that the server threads use, so one mutex guards them all. Events are kept as sorted JSON
 * text, which lets a pull find its cursor by binary search and join stored strings into a page.
 */
#include "support/fake_cloud_server.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <tuple>

namespace corvanite::testing {
namespace {

// Skips the leading "/" and cuts at each later one: "/projects/p1/events/push" gives "projects",
// "p1", "events", "push". A trailing "/" adds an empty last part, and an empty path gives no
// parts.
std::vector<std::string> split_path(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 1;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Tuples compare field by field, so a later field decides only when the earlier ones are equal:
// (5, 0, "b", "x") sorts before (5, 1, "a", "x"). All four fields must be present, as operator[]
// on a const JSON value does not handle a missing key.
auto merge_key(const nlohmann::json& event) {
  return std::make_tuple(event["hlcWall"].get<std::int64_t>(), event["hlcCounter"].get<std::int64_t>(),
                         event["replicaId"].get<std::string>(), event["id"].get<std::string>());
}

using MergeKey = decltype(merge_key(std::declval<const nlohmann::json&>()));

constexpr std::size_t kMaxBody = 64 << 20;

// When the request this thread serves was read, and the delay slow() added to it.
thread_local std::chrono::steady_clock::time_point handling_started;
thread_local std::chrono::milliseconds handling_delay{0};

// With a charset the server library leaves the reply uncompressed: its brotli, at
// the highest quality, would cost more than everything a test or benchmark measures.
void reply_json(httplib::Response& response, int status, const nlohmann::json& body) {
  response.status = status;
  response.set_content(body.dump(), "application/json; charset=utf-8");
}

}  // namespace

FakeCloudServer::FakeCloudServer(std::string path_prefix) : prefix_(std::move(path_prefix)) {
  server_.set_payload_max_length(kMaxBody);
  // A client's kept connection serves a whole sync cycle rather than five requests,
  // and a short reply goes out at once instead of waiting for the client's delayed
  // acknowledgement of the headers (as servers set it up).
  server_.set_keep_alive_max_count(100'000);
  server_.set_tcp_nodelay(true);
  server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    handle(request, {}, response);
  });
  // The body is read into one string of its announced length, which the record then
  // keeps: no growing copies, and no second one.
  server_.Post(".*", [this](const httplib::Request& request, httplib::Response& response,
                            const httplib::ContentReader& read) {
    std::string body;
    // The announced length is capped, so that a large Content-Length cannot reserve more than
    // kMaxBody up front.
    body.reserve(std::min<std::size_t>(request.get_header_value<std::uint64_t>("Content-Length"), kMaxBody));
    const bool whole = read([&](const char* data, std::size_t length) {
      body.append(data, length);
      // Returning false stops the read and makes it report failure, which leads to the 413 below.
      // Such a request never reaches handle() and so is not in requests().
      return body.size() <= kMaxBody;
    });
    if (!whole) {
      response.status = 413;
      return;
    }
    handle(request, std::move(body), response);
  });
  // A request's handling time runs from its headers read to its reply written; each
  // connection has a thread of its own, which serves its requests one at a time.
  server_.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
    handling_started = std::chrono::steady_clock::now();
    // Reset for each request, because a request refused before handle() sets no delay and would
    // otherwise have the previous one on this thread subtracted from its time.
    handling_delay = std::chrono::milliseconds{0};
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server_.set_logger([this](const httplib::Request& http, const httplib::Response&) {
    const auto spent = std::chrono::steady_clock::now() - handling_started - handling_delay;
    std::lock_guard<std::mutex> hold(mutex_);
    handling_times_[route_of(http)] += spent;
  });
  // Comes after all settings and handlers, so that the server is fully set up before serving_
  // takes it.
  serving_.emplace(server_);
}

FakeCloudServer::~FakeCloudServer() = default;

std::string FakeCloudServer::url() const { return serving_->origin() + prefix_; }

std::vector<FakeCloudServer::Request> FakeCloudServer::requests(const std::string& route) const {
  std::lock_guard<std::mutex> hold(mutex_);
  std::vector<Request> chosen;
  for (const Request& request : requests_) {
    if (route.empty() || request.method + " " + request.path == route) chosen.push_back(request);
  }
  return chosen;
}

void FakeCloudServer::clear_requests() {
  std::lock_guard<std::mutex> hold(mutex_);
  requests_.clear();
}

// Replaces an earlier failure of the route together with its remaining count. With `after` 2, the
// next two requests that get as far as the failure check are served and the third fails, as do
// later ones until heal().
void FakeCloudServer::fail(const std::string& route, int status, std::string body, int after) {
  std::lock_guard<std::mutex> hold(mutex_);
  failures_[route] = {status, std::move(body), after};
}

void FakeCloudServer::heal(const std::string& route) {
  std::lock_guard<std::mutex> hold(mutex_);
  failures_.erase(route);
}

void FakeCloudServer::slow(const std::string& route, std::chrono::milliseconds delay) {
  std::lock_guard<std::mutex> hold(mutex_);
  delays_[route] = delay;
}

std::vector<nlohmann::json> FakeCloudServer::events(const std::string& cloud_project_id) const {
  std::lock_guard<std::mutex> hold(mutex_);
  std::vector<nlohmann::json> values;
  // Looked up with find, so asking about an unknown project gives an empty list and creates no
  // log.
  if (const auto found = events_.find(cloud_project_id); found != events_.end()) {
    for (const StoredEvent& event : found->second) values.push_back(nlohmann::json::parse(event.text));
  }
  return values;
}

// After every event that sorts before it or equal to it.
void FakeCloudServer::store_event(EventLog& log, const nlohmann::json& pulled_event) {
  insert_in_order(log, {merge_key(pulled_event), pulled_event.dump()});
}

void FakeCloudServer::insert_in_order(EventLog& log, StoredEvent stored) {
  // Finds the first event whose key is greater than the new one, which needs the log to be sorted
  // already. With keys 1, 2, 2, 3 a new 2 goes to index 3, behind its equals.
  const auto position = std::partition_point(log.begin(), log.end(),
                                             [&](const StoredEvent& other) { return !(stored.key < other.key); });
  log.insert(position, std::move(stored));
}

void FakeCloudServer::add_event(const std::string& cloud_project_id, nlohmann::json pulled_event) {
  std::lock_guard<std::mutex> hold(mutex_);
  // Noting the id makes a later push of the same event count as already stored. The event itself
  // is added here without a check for duplicates.
  event_ids_[cloud_project_id].insert(pulled_event["id"].get<std::string>());
  store_event(events_[cloud_project_id], pulled_event);
}

void FakeCloudServer::add_event_text(const std::string& cloud_project_id,
                                     std::tuple<std::int64_t, std::int64_t, std::string, std::string> key,
                                     std::string text) {
  std::lock_guard<std::mutex> hold(mutex_);
  insert_in_order(events_[cloud_project_id], {std::move(key), std::move(text)});
}

void FakeCloudServer::add_project(const std::string& id, const std::string& name, const std::string& key,
                                  std::int64_t next_number) {
  std::lock_guard<std::mutex> hold(mutex_);
  // An existing project with this id is replaced, which also forgets its allocated numbers.
  // "allocated" maps task ids to numbers for the server's own use and is erased from the project
  // replies.
  projects_[id] = {{"id", id}, {"name", name}, {"key", key}, {"nextNumber", next_number},
                   {"createdAt", 1}, {"updatedAt", 2}, {"allocated", nlohmann::json::object()}};
}

std::int64_t FakeCloudServer::next_number(const std::string& cloud_project_id) const {
  std::lock_guard<std::mutex> hold(mutex_);
  // at() throws for an unknown project instead of inventing a counter.
  return projects_.at(cloud_project_id)["nextNumber"].get<std::int64_t>();
}

std::chrono::nanoseconds FakeCloudServer::handling_time(const std::string& route) const {
  std::lock_guard<std::mutex> hold(mutex_);
  const auto found = handling_times_.find(route);
  return found == handling_times_.end() ? std::chrono::nanoseconds{0} : found->second;
}

// The pointer leads into failures_, so it may be used only while mutex_ stays held: heal() could
// erase the entry. Once the count is down to 0 it stays there, and the failure repeats.
const FakeCloudServer::Failure* FakeCloudServer::failure_now(const std::string& route) {
  const auto found = failures_.find(route);
  if (found == failures_.end()) return nullptr;
  if (found->second.served_before > 0) {
    --found->second.served_before;
    return nullptr;
  }
  return &found->second;
}

std::string FakeCloudServer::path_of(const httplib::Request& http) const {
  // substr throws when its start lies past the end, hence the min. Under the prefix "/api",
  // "/api/projects" becomes "/projects", while the shorter "/x" becomes an empty path.
  return http.path.substr(std::min(prefix_.size(), http.path.size()));
}

std::string FakeCloudServer::route_of(const httplib::Request& http) const { return http.method + " " + path_of(http); }

void FakeCloudServer::handle(const httplib::Request& http, std::string body, httplib::Response& response) {
  Request request;
  request.method = http.method;
  request.path = path_of(http);
  for (const auto& [key, value] : http.params) request.query.emplace(key, value);
  if (const auto mark = http.target.find('?'); mark != std::string::npos) request.raw_query = http.target.substr(mark + 1);
  request.has_authorization = http.has_header("Authorization");
  request.authorization = http.get_header_value("Authorization");
  request.remote_port = http.remote_port;
  const std::string route = route_of(http);
  // Copied, because request is moved into the record before serve() needs the path.
  const std::string path = request.path;
  // Parsed before the body moves into the record, which is its only copy.
  nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
  request.body = std::move(body);

  std::chrono::milliseconds delay{0};
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // Recorded before the delay, so that a test can see a slowed request while it is still waiting
    // for its answer.
    requests_.push_back(std::move(request));
    if (const auto found = delays_.find(route); found != delays_.end()) delay = found->second;
  }
  handling_delay = delay;
  // Slept without the lock, so that other requests and the test's own calls go on meanwhile.
  std::this_thread::sleep_for(delay);
  // Held until the reply is filled in: the failure pointer stays valid, and the changes serve()
  // makes appear to others as one step.
  std::lock_guard<std::mutex> hold(mutex_);
  // True when the path does not begin with the prefix; an empty prefix fits every path. These
  // requests are recorded too, and do not use up a failure's count.
  if (http.path.rfind(prefix_, 0) != 0) {
    response.status = 404;
  } else if (const Failure* failure = failure_now(route)) {
    response.status = failure->status;
    response.set_content(failure->body, "text/plain");
  } else {
    serve(route, split_path(path), http, path, parsed, response);
  }
}

// Must be called with mutex_ held. The order of the checks matters: account routes come first
// because a client has no token yet, then the token, then the project list and creation, and last
// the routes that need an existing project.
void FakeCloudServer::serve(const std::string& route, const std::vector<std::string>& parts,
                            const httplib::Request& http, const std::string& path, nlohmann::json& body,
                            httplib::Response& response) {
  if (parts.size() == 2 && parts[0] == "auth") {
    const nlohmann::json account = {{"token", kToken}, {"userId", "user-1"}};
    if (parts[1] == "login" && body.value("password", "") != "right") {
      response.status = 401;
      response.set_content("bad credentials", "text/plain");
      return;
    }
    return reply_json(response, 200, account);
  }
  if (http.get_header_value("Authorization") != std::string("Bearer ") + kToken) {
    response.status = 401;
    response.set_content("unauthorized", "text/plain");
    return;
  }
  if (route == "GET /projects") {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [id, project] : projects_) {
      nlohmann::json shown = project;
      shown.erase("allocated");
      list.push_back(shown);
    }
    return reply_json(response, 200, list);
  }
  if (route == "POST /projects") {
    const std::string id = "cloud-" + std::to_string(++project_counter_);
    // The counter starts just past the highest number already in use: a seed of 41 gives 42, no
    // seed gives 1.
    const std::int64_t next = body.contains("seedMaxNumber") ? body["seedMaxNumber"].get<std::int64_t>() + 1 : 1;
    projects_[id] = {{"id", id}, {"name", body["name"]}, {"key", body["key"]}, {"nextNumber", next},
                     {"createdAt", 1}, {"updatedAt", 2}, {"allocated", nlohmann::json::object()}};
    // A copy, so that erasing "allocated" for the reply leaves the stored project whole.
    nlohmann::json shown = projects_[id];
    shown.erase("allocated");
    return reply_json(response, 200, shown);
  }
  // Past this point parts[1] names an existing project, which the lookups below rely on. A bare
  // "/projects/p1" has only two parts and ends here as well.
  if (parts.size() < 3 || parts[0] != "projects" || !projects_.contains(parts[1])) {
    response.status = 404;
    response.set_content("no such project", "text/plain");
    return;
  }
  nlohmann::json& project = projects_[parts[1]];
  // What follows the project id: for "/projects/p1/events/push" the first 12 characters go,
  // leaving "/events/push".
  const std::string action = path.substr(std::string("/projects/").size() + parts[1].size());
  if (http.method == "POST" && action == "/seed-number") {
    const std::int64_t seeded = body["seedMaxNumber"].get<std::int64_t>() + 1;
    // The counter never moves back, which would hand out numbers twice. At 10, a seed of 4 leaves
    // it at 10, and a seed of 20 raises it to 21.
    project["nextNumber"] = std::max(project["nextNumber"].get<std::int64_t>(), seeded);
    return reply_json(response, 200, {{"nextNumber", project["nextNumber"]}});
  }
  if (http.method == "POST" && action == "/numbers/allocate") {
    const std::string task_id = body["taskId"];
    nlohmann::json& allocated = project["allocated"];
    // A repeated request gets the number the task already has, so a client may retry. With the
    // counter at 7, t1 gets 7, t2 gets 8, and t1 asking again gets 7.
    if (!allocated.contains(task_id)) {
      allocated[task_id] = project["nextNumber"];
      project["nextNumber"] = project["nextNumber"].get<std::int64_t>() + 1;
    }
    return reply_json(response, 200, {{"taskId", task_id}, {"permanentNumber", allocated[task_id]}});
  }
  auto& log = events_[parts[1]];
  if (http.method == "POST" && action == "/events/push") {
    std::int64_t inserted = 0;
    auto& ids = event_ids_[parts[1]];
    // Each event is changed in place in the parsed body, not copied: its payload
    // becomes the text a pull serves.
    for (nlohmann::json& event : body["events"]) {
      // Skips ids already known, including repeats within the same push: a, b, a into an empty
      // project inserts 2. Retrying a push therefore stores nothing twice.
      if (!ids.insert(event["id"].get<std::string>()).second) continue;
      nlohmann::json& payload = event["payload"];
      payload = payload.dump();
      store_event(log, event);
      ++inserted;
    }
    return reply_json(response, 200, {{"inserted", inserted}});
  }
  if (http.method == "GET" && action == "/events/pull") {
    const auto param = [&](const char* key) { return http.get_param_value(key); };
    std::size_t first = 0;
    if (http.has_param("afterHlcWall")) {
      // A cursor needs its counter along with the wall value, as stoll throws on empty text.
      const MergeKey after{std::stoll(param("afterHlcWall")), std::stoll(param("afterHlcCounter")),
                           param("afterReplicaId"), param("afterId")};
      // Skips the events with keys up to and including the cursor. With keys 1, 2, 3 and a cursor
      // at 2, the page starts at index 2; a cursor past the last key gives an empty page.
      first = static_cast<std::size_t>(
          std::partition_point(log.begin(), log.end(), [&](const StoredEvent& stored) { return !(after < stored.key); }) -
          log.begin());
    }
    const std::size_t limit = http.has_param("limit") ? std::stoul(param("limit")) : log.size();
    // With five events, first 2 and limit 2, the page holds indexes 2 and 3 and says more follow;
    // a cursor at index 3 then yields the last one with hasMore false.
    const std::size_t end = std::min(log.size(), first + limit);
    // Joined as plain text rather than built as JSON, so that bytes given to add_event_text go out
    // unchanged; dump() would throw on invalid UTF-8.
    std::string page = R"({"events":[)";
    for (std::size_t i = first; i < end; ++i) {
      if (i > first) page.push_back(',');
      page += log[i].text;
    }
    page += end < log.size() ? R"(],"hasMore":true})" : R"(],"hasMore":false})";
    response.status = 200;
    response.set_content(page, "application/json; charset=utf-8");
    return;
  }
  response.status = 404;
}

}  // namespace corvanite::testing
