#pragma once
// A URL as the transfer library reads it. The outgoing client sends to exactly this reading, and
// the rules that decide about a request (where a token may go) look at it too, so a text that two
// readers would take apart differently cannot be checked under one reading and sent under another.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qz::net {

class LibraryUrl {
 public:
  // Nothing for text the library does not take as an absolute URL.
  static std::optional<LibraryUrl> parse(std::string_view text);

  LibraryUrl(LibraryUrl&&) noexcept;
  LibraryUrl& operator=(LibraryUrl&&) noexcept;
  ~LibraryUrl();

  const std::string& scheme() const { return scheme_; }  // lower case
  const std::string& host() const { return host_; }      // an IPv6 address in brackets
  // The authority holds a user name, a password or login options besides host and port.
  bool has_user_info() const { return has_user_info_; }
  // The text spells the host as the library reads it: the library rewrites numeric hosts in
  // other spellings (127.1, 0x7f.0.0.1, 0177.0.0.01, 2130706433, [0:0::1]) into their usual form.
  bool host_as_written() const { return host_as_written_; }
  // The library's own handle, for the transfer.
  void* handle() const { return handle_.get(); }

 private:
  struct Free {
    void operator()(void* handle) const;
  };
  LibraryUrl() = default;

  std::unique_ptr<void, Free> handle_;
  std::string scheme_;
  std::string host_;
  bool has_user_info_ = false;
  bool host_as_written_ = false;
};

}  // namespace qz::net
