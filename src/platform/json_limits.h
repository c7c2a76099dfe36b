#pragma once
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace finlines {

// Deeper JSON than this is refused before it is parsed: printing or walking a value recurses per level.
inline constexpr int kMaxJsonDepth = 256;
// Error messages quote at most this many bytes of a value or name.
inline constexpr size_t kExcerptBytes = 40;

// A fault found in JSON text before parsing it: where (a byte offset) and what.
struct JsonTextFault {
  size_t byte = 0;
  std::string reason;
};

// Finds nesting deeper than kMaxJsonDepth and NUL bytes (which the parser takes for the end of the text).
std::optional<JsonTextFault> FindJsonTextFault(std::string_view text);
// "line L, column C" of a byte offset.
std::string TextPosition(std::string_view text, size_t byte);

// A value as JSON text, cut to about kExcerptBytes ("..." marks the cut); never walks a whole large value.
std::string JsonExcerpt(const nlohmann::json& value);
// A name or text in double quotes, cut like JsonExcerpt.
std::string QuotedExcerpt(std::string_view text);
// The start of a name without quotes, for JSON paths and messages.
std::string NameExcerpt(std::string_view text);
// Text from outside (a key, a file name) fit for one terminal line: backslash, control bytes and bytes that
// are not valid UTF-8 are written as C escapes (\\, \n, \x1b); valid UTF-8 is kept.
std::string PrintableText(std::string_view text);
// The JSON parser's message with the text it quotes ("last read: '...'") cut like NameExcerpt.
std::string ShortParserMessage(std::string_view message);

}  // namespace finlines
