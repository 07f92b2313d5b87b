#pragma once
// A private session bus (dbus-daemon) and a StatusNotifier host's watcher on it, for tray tests.
// The watcher answers from the main context of the thread that built it, while that context turns.

#include <gio/gio.h>

#include <string>
#include <utility>
#include <vector>

#include "support/child_process.h"

namespace qz::testing {

class PrivateSessionBus {
 public:
  PrivateSessionBus();
  const std::string& address() const { return address_; }  // empty when the daemon did not start

 private:
  ChildProcess daemon_;
  std::string address_;
};

// A new connection to the bus at `address`; null (and a test failure) when it fails.
GDBusConnection* connect_bus(const std::string& address);

// Owns the watcher's name and records the items that register.
class FakeWatcher {
 public:
  explicit FakeWatcher(const std::string& address);
  ~FakeWatcher();
  FakeWatcher(const FakeWatcher&) = delete;
  FakeWatcher& operator=(const FakeWatcher&) = delete;

  bool owned() const { return owned_; }
  GDBusConnection* bus() const { return bus_; }

  struct Item {
    std::string sender;
    std::string service;  // an object path or a bus name
  };
  std::vector<Item> items;

 private:
  GDBusConnection* bus_ = nullptr;
  GDBusNodeInfo* info_ = nullptr;
  bool owned_ = false;
};

// Where a panel reaches the item: its bus name and object path.
std::pair<std::string, std::string> item_address(const FakeWatcher::Item& item);

}  // namespace qz::testing
