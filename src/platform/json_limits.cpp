/*
 * Scans raw JSON text for deep nesting and NUL bytes in a flat loop, so the check itself needs no
 * recursion, and keeps error messages short. The excerpt functions go through Cut, which applies
 * the byte limit and adds the dots. PrintableText stands apart: it escapes its input but does not
 * shorten it.
 */
#include "platform/json_limits.h"

#include <fmt/format.h>

namespace finlines {
namespace {

using Json = nlohmann::json;

// Cuts `text` to at most `bytes`, backing off so that no UTF-8 sequence is split.
size_t CutPoint(std::string_view text, size_t bytes) {
  if (text.size() <= bytes) return text.size();
  // text[cut] is the first byte dropped, so a continuation byte there means a split character:
  // with a limit of 40 and a two-byte character at 39 and 40, the cut moves back to 39.
  size_t cut = bytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

std::string Cut(std::string_view text) {
  size_t cut = CutPoint(text, kExcerptBytes);
  if (cut == text.size()) return std::string(text);
  return std::string(text.substr(0, cut)) + "...";
}

std::string DumpScalar(const Json& value) {
  // Strict dumping throws on invalid UTF-8; replacing the bad bytes lets the error message still
  // be built.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Appends at most a little past kExcerptBytes; containers stop as soon as the text is long enough.
void AppendExcerpt(std::string& out, const Json& value) {
  if (out.size() > kExcerptBytes) return;
  if (value.is_string()) {
    const std::string& s = value.get_ref<const std::string&>();
    out += DumpScalar(Json(s.substr(0, CutPoint(s, kExcerptBytes + 1))));
  } else if (value.is_array() || value.is_object()) {
    out += value.is_array() ? '[' : '{';
    bool first = true;
    // Stopping early leaves more than kExcerptBytes in out, so the closing bracket lands past the
    // cut and the excerpt ends in dots.
    for (auto it = value.begin(); it != value.end() && out.size() <= kExcerptBytes; ++it) {
      if (!first) out += ", ";
      first = false;
      if (value.is_object()) out += DumpScalar(Json(NameExcerpt(it.key()))) + ": ";
      AppendExcerpt(out, *it);
    }
    out += value.is_array() ? ']' : '}';
  } else {
    out += DumpScalar(value);
  }
}

}  // namespace

std::optional<JsonTextFault> FindJsonTextFault(std::string_view text) {
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\0') return JsonTextFault{i, "a NUL byte"};
    // Brackets inside strings do not nest, and skipping the byte after a backslash keeps an
    // escaped quote from ending the string.
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth)
        return JsonTextFault{i, fmt::format("nested deeper than {} levels", kMaxJsonDepth)};
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return std::nullopt;
}

std::string TextPosition(std::string_view text, size_t byte) {
  size_t line = 1, column = 1;
  for (size_t i = 0; i < byte && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return fmt::format("line {}, column {}", line, column);
}

std::string JsonExcerpt(const Json& value) {
  std::string out;
  AppendExcerpt(out, value);
  return Cut(out);
}

std::string QuotedExcerpt(std::string_view text) {
  return "\"" + Cut(text) + "\"";
}

std::string NameExcerpt(std::string_view text) {
  return Cut(text);
}

std::string ShortParserMessage(std::string_view message) {
  constexpr std::string_view kOpen = "last read: '";
  size_t start = message.find(kOpen);
  if (start == std::string_view::npos) return std::string(message);
  start += kOpen.size();
  size_t end = message.find("'; ", start);
  if (end == std::string_view::npos) end = message.rfind('\'');
  // With no closing quote, rfind lands on the opening one just before start, so everything to the
  // end counts as quoted.
  if (end == std::string_view::npos || end < start) end = message.size();
  return std::string(message.substr(0, start)) + Cut(message.substr(start, end - start)) +
         std::string(message.substr(end));
}

namespace {

// Bytes of the valid UTF-8 sequence at `i` (overlong forms and surrogates are not valid), else 0.
size_t Utf8Length(std::string_view text, size_t i) {
  const auto at = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = at(i);
  size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead <= 0xDF ? 2 : 0;
  if (length == 0 || i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k)
    if ((at(i + k) & 0xC0) != 0x80) return 0;
  // A lead byte can narrow its second byte: ED A0 80 would encode the surrogate U+D800, E0 80 80
  // an overlong NUL.
  if ((lead == 0xE0 && at(i + 1) < 0xA0) || (lead == 0xED && at(i + 1) >= 0xA0) ||
      (lead == 0xF0 && at(i + 1) < 0x90) || (lead == 0xF4 && at(i + 1) >= 0x90))
    return 0;
  return length;
}

}  // namespace

std::string PrintableText(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
      if (size_t length = Utf8Length(text, i)) {
        out.append(text.substr(i, length));
        i += length;
        continue;
      }
      // Only this one byte is consumed, so a valid character right after it is kept.
      out += fmt::format("\\x{:02x}", byte);
    } else if (c == '\\') {
      // Doubled so that a backslash followed by n in the input cannot be mistaken for an escaped
      // newline.
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7f) {
      out += fmt::format("\\x{:02x}", byte);
    } else {
      out += c;
    }
    ++i;
  }
  return out;
}

}  // namespace finlines
