#include "context/capability.h"

#include "context/window_command_names.h"
#include "net/url_parts.h"

namespace qz::context {
namespace {

struct PluginCommands {
  const char* plugin;
  std::vector<const char*> commands;
};

// Plugin commands are granted only when listed here; build turns each entry into a key such as
// "plugin:event|listen".
const std::vector<PluginCommands>& plugin_commands() {
  static const std::vector<PluginCommands> table = {
      {"app", {"bundle_type", "identifier", "name", "ostrel_version", "register_listener", "remove_listener",
               "supports_multiple_windows", "version"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
                "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
                "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
                "set_text", "text"}},
      {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
      {"resources", {"close"}},
      {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
                "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
                "set_visible"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window", {"activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
                  "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
                  "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
                  "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point",
                  "outer_position", "outer_size", "primary_monitor", "scale_factor", "scene_identifier",
                  "start_dragging", "start_resize_dragging", "theme", "title"}},
  };
  return table;
}

ResolvedCapability build() {
  const std::vector<std::string> windows = {"bubble", "main", "memo"};
  ResolvedCapability capability;
  // Each pair is one local and one remote grant, both for all the windows above. Adding a key a
  // second time would append to its grants, not replace them.
  auto add = [&](const std::string& key, int pairs) {
    auto& grants = capability.allowed[key];
    for (int i = 0; i < pairs; ++i) {
      grants.push_back(CommandGrant{true, windows});
      grants.push_back(CommandGrant{false, windows});
    }
  };
  for (const std::string_view name : kWindowCommandNames) add(std::string(name), 1);
  for (const auto& group : plugin_commands()) {
    // Event commands get two pairs, so a local call of "plugin:event|listen" from "main" matches
    // two grants where other plugin commands listed once match one.
    const bool event = std::string_view(group.plugin) == "event";
    for (const char* command : group.commands) {
      add(std::string("plugin:") + group.plugin + "|" + command, event ? 2 : 1);
    }
  }
  return capability;
}

bool remote_page_matches(const std::string& url_text, std::uint16_t local_port) {
  const auto url = net::parse_url(url_text);
  if (!url || url->scheme != "http" || url->host != "127.0.0.1") return false;
  return url->port.value_or(80) == local_port;
}

}  // namespace

// The static is initialised once, even if threads arrive together, and is const from then on; the
// pointers that grants_for_call returns rely on that.
const ResolvedCapability& window_capability() {
  static const ResolvedCapability capability = build();
  return capability;
}

// An empty result means that no grant covers the call. The webview label plays no part in the
// choice.
std::vector<const CommandGrant*> grants_for_call(std::string_view key, std::string_view window_label,
                                                 std::string_view /*webview_label*/, const Caller& caller,
                                                 std::uint16_t local_port) {
  std::vector<const CommandGrant*> matching;
  const auto& allowed = window_capability().allowed;
  const auto it = allowed.find(std::string(key));
  if (it == allowed.end()) return matching;
  for (const CommandGrant& grant : it->second) {
    if (grant.local != caller.local) continue;
    // The URL is examined only for remote callers; a local caller is matched by its flag and
    // window label alone.
    if (!grant.local && !remote_page_matches(caller.url, local_port)) continue;
    for (const std::string& pattern : grant.window_patterns) {
      // Labels are compared whole, without wildcards: "main" does not cover "main2". The break
      // keeps a grant from being listed twice.
      if (pattern == window_label) {
        matching.push_back(&grant);
        break;
      }
    }
  }
  return matching;
}

std::string acl_refusal(std::string_view key) { return "Command " + std::string(key) + " not allowed by ACL"; }

}  // namespace qz::context
