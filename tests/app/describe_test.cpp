/*
 * Holds the generated component reference to the type registry: registered fields must each carry
 * a meaning, and the text must keep its table rows, method list and name order.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/game_types.h"
#include "app/tools/describe.h"
#include "platform/type_registry.h"

namespace finlines {
namespace {

TEST(DescribeTest, EveryFieldOfEveryTypeSaysWhatItMeans) {
  // Without this the registry would lack the game's types, and the loop would pass without having
  // looked at them.
  RegisterGameTypes();
  for (const TypeInfo* type : TypeRegistry::Get().All()) {
    for (const FieldDesc& field : type->fields)
      EXPECT_FALSE(field.meaning.empty()) << type->name << "." << field.name << " has no meaning";
  }
}

TEST(DescribeTest, RowsShowTypeDefaultAndMeaningAndMethodsAreListed) {
  const std::string text = DescribeComponents();
  const char* expected[] = {
      "\n## NavAgent\n",
      "| `speed` | float | `1.0` | top speed along the path, units per second |\n",
      "| `colors` | list | `[[1.0,1.0,1.0,1.0]]` | main colour of each material slot |\n",
      "| `pathsystem` | enum | `\"CatmullRom\"` |",
      "| `LevelUpFish` | list | `[]` |",
      "| `shark` | object | `null` |",
      "Methods a button or a deferred call may name: `NextLevel`, `ReloadLevel`.\n",
  };
  for (const char* part : expected) EXPECT_NE(text.find(part), std::string::npos) << part;
  // The newlines make each pattern match a whole heading line, not a longer name with the same
  // beginning.
  EXPECT_LT(text.find("\n## Ai\n"), text.find("\n## Animator\n")) << "types in name order";
}

}  // namespace
}  // namespace finlines
