#pragma once
// Which commands the pages of the three windows may call over the command channel.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qz::context {

struct Caller {
  bool local = false;  // a page of the program's own asset origin
  std::string url;     // the page's current address (remote callers)
};

struct CommandGrant {
  bool local = false;  // Local grant; otherwise Remote with the local server's page pattern
  std::vector<std::string> window_patterns;
};

struct ResolvedCapability {
  std::map<std::string, std::vector<CommandGrant>> allowed;
};

// The fixed table: every key granted to `bubble`, `main` and `memo`, to pages of the own
// origin and of the local HTTP server.
const ResolvedCapability& window_capability();

// The grants that admit the call; empty means refused. Remote pages match only when they are
// http pages of 127.0.0.1 on the port the local server is bound to.
std::vector<const CommandGrant*> grants_for_call(std::string_view key, std::string_view window_label,
                                                 std::string_view webview_label, const Caller& caller,
                                                 std::uint16_t local_port);

// The refusal text of a call that no grant admits.
std::string acl_refusal(std::string_view key);

}  // namespace qz::context
