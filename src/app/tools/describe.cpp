/*
 * Writes a Markdown reference page from the type registry. DescribeComponents registers the game's
 * types, sorts them and adds a section for each through DescribeType, which tabulates the fields
 * and lists the callable methods. RunDescribe sends the page to a stream.
 */
#include "app/tools/describe.h"

#include <algorithm>
#include <ostream>

#include <fmt/format.h>

#include "app/game_types.h"
#include "app/options.h"
#include "platform/type_registry.h"

namespace finlines {
namespace {

// A table cell: the value as a scene file writes it, pipes escaped so the row stays one row.
std::string Cell(std::string text) {
  std::string out;
  for (char c : text) {
    if (c == '|') out += '\\';
    out += c;
  }
  return out;
}

std::string DefaultOf(const TypeInfo& type, const FieldDesc& field) {
  // The default is read from a newly created component through the field's own dump, so the page
  // shows what the code really starts with and needs no separate list of defaults.
  std::unique_ptr<Component> fresh = type.create();
  Json value = field.dump(*fresh);
  // Float fields print as the float they hold, not its double expansion (0.05, not 0.05000000074505806).
  std::function<void(Json&)> shorten = [&](Json& v) {
    // fmt prints the shortest text that gives the same float back: 0.05f held as
    // 0.05000000074505806 becomes "0.05", and the double parsed from that dumps as 0.05. Arrays
    // and objects are walked below, so vector elements are shortened too.
    if (v.is_number_float()) v = std::stod(fmt::format("{}", v.get<float>()));
    if (v.is_structured())
      for (Json& item : v) shorten(item);
  };
  shorten(value);
  // Indent -1 keeps the value on one line, as a table row requires; bad UTF-8 is replaced and does
  // not throw.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void DescribeType(const TypeInfo& type, std::string& out) {
  out += fmt::format("\n## {}\n\n", type.name);
  if (type.fields.empty()) {
    out += "No designer fields.\n";
  } else {
    out += "| field | type | default | meaning |\n|---|---|---|---|\n";
    for (const FieldDesc& field : type.fields)
      out += fmt::format("| `{}` | {} | `{}` | {} |\n", field.name, field.typeName,
                         Cell(DefaultOf(type, field)), Cell(field.meaning));
  }
  if (!type.methods.empty()) {
    std::string names;
    for (const MethodDesc& m : type.methods)
      names += fmt::format("{}`{}`", names.empty() ? "" : ", ", m.name);
    out += fmt::format("\nMethods a button or a deferred call may name: {}.\n", names);
  }
}

}  // namespace

std::string DescribeComponents() {
  RegisterGameTypes();
  std::vector<const TypeInfo*> types = TypeRegistry::Get().All();
  // Sorting by name makes the page independent of registration order, which matters because a test
  // compares it with the saved copy.
  std::sort(types.begin(), types.end(),
            [](const TypeInfo* a, const TypeInfo* b) { return a->name < b->name; });
  std::string out =
      "# Components\n\n"
      "Every component type a scene or template file may name in `\"type\"`, with its designer fields.\n"
      "Any component also takes `\"enabled\": false` to start switched off. Values are written as in\n"
      "docs/scene-files.md: `[x, y, z]` vectors, `[r, g, b, a]` colours, `\"@Path/To/Object\"`,\n"
      "`\"#Template\"`. This page is the output of `finlines describe`; a test keeps the two equal, so\n"
      "change the descriptions where the types are registered and run\n"
      "`finlines describe > docs/components.md`.\n";
  for (const TypeInfo* type : types) DescribeType(*type, out);
  return out;
}

int RunDescribe(std::ostream& out) {
  out << DescribeComponents();
  // The stream's state tells whether the write failed.
  return out ? kExitOk : kExitFailure;
}

}  // namespace finlines
