#pragma once
// What a player reads of a failure that the system describes: Russian. The system's own English
// text goes to standard error.

#include <string>
#include <string_view>

namespace qz {

// The description of a system error code for the player, such as "на диске нет места".
std::string russian_os_error(int code);

// `text` with every system error text of os_error_text ("<message> (os error N)") in it written
// as the player reads it: the Russian description and the same " (os error N)". When that
// changed the text, the text as it was goes to standard error after `where`.
std::string system_errors_for_player(std::string_view where, std::string_view text);

// A library's English `text`: goes to standard error after `where`; the player reads `russian`.
std::string library_error_for_player(std::string_view where, std::string_view text, std::string russian);

}  // namespace qz
