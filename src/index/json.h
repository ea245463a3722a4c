// The index's texts: every byte of the input made UTF-8, and JSON strings.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rc {

// Turns bytes into UTF-8: what is valid UTF-8 already stays, and every other
// byte is taken as code page 437, the code page of the captures.
std::string asutf8(std::string_view bytes);

// The bytes of the character at the start of `s`, which is not empty: a
// valid UTF-8 sequence, or else one byte.
std::size_t charlength(std::string_view s);

// Appends `text`, which is UTF-8, as a JSON string.
void appendjson(std::string& out, std::string_view text);

}  // namespace rc
