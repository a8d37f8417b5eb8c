// The write transactions of one database file in this process take turns, in the
// order they asked. SQLite's lock alone is not fair: a connection that commits and at
// once begins again (a sync import, page after page) finds the lock free first, while
// one that waits for it (the user's edit) only tries again every millisecond, and can
// wait for as long as the other goes on. A turn is held from a transaction's begin to
// its end; its holder can see that another transaction waits for the file, and end
// its own early to let it in. Connections of other processes still meet only
// SQLite's lock.
// Safe from any thread. A turn belongs to one transaction.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace corvanite {

// The queue of one file's turns; shared by every connection to that file.
class WriteTurnQueue;

// The queue of the file at `path` (as SQLite names the file of a connection); none
// for a database without a file, whose connections share nothing.
std::shared_ptr<WriteTurnQueue> write_turn_queue(const std::string& path);

// A held turn, given back when it goes. An empty one holds nothing.
class WriteTurn {
 public:
  WriteTurn() = default;
  // Waits until it is the file's turn, at most `wait`: past it the turn is empty, and
  // the transaction waits on SQLite's lock as it would without turns (two transactions
  // of one thread on one file would otherwise wait on each other for good).
  static WriteTurn take(std::shared_ptr<WriteTurnQueue> queue, std::chrono::milliseconds wait);

  WriteTurn(WriteTurn&& other) noexcept;
  WriteTurn& operator=(WriteTurn&& other) noexcept;
  WriteTurn(const WriteTurn&) = delete;
  WriteTurn& operator=(const WriteTurn&) = delete;
  ~WriteTurn() { release(); }

  // Whether another transaction waits for this file's turn.
  bool others_waiting() const;
  void release();

 private:
  explicit WriteTurn(std::shared_ptr<WriteTurnQueue> queue) : queue_(std::move(queue)) {}
  std::shared_ptr<WriteTurnQueue> queue_;  // null: no turn held
};

}  // namespace corvanite
