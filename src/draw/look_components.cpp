/*
 * Makes the two look components known to the type registry, each with its one field, a help text
 * and a validator. A validator reports a bad value by throwing a FieldError that names the field.
 */
#include "draw/look_components.h"

#include <cmath>

#include <fmt/format.h>

#include "platform/type_registry.h"

namespace finlines::render {
namespace {

void ValidateFishLevel(const FishLevelLook& look) {
  if (look.level < 1 || look.level > FishLevelLook::kLevels)
    throw FieldError(fmt::format("fish level {} is not one of 1 to {}", look.level, FishLevelLook::kLevels),
                     "level");
}

void ValidateSharkJaw(const SharkJawLook& look) {
  // Written as a negated range test so that NaN, which fails both comparisons, is refused too;
  // testing for below 0 or above 90 would let it through.
  if (!(look.opening >= 0.0f && look.opening <= SharkJawLook::kWidest))
    throw FieldError(
        fmt::format("jaw opening {} is not 0 to {} degrees", look.opening, SharkJawLook::kWidest), "opening");
}

}  // namespace

void RegisterLookComponents() {
  RegisterType<FishLevelLook>("FishLevelLook")
      .Field("level", &FishLevelLook::level,
             "beside a fish MeshRenderer: the fish's level, 1 to 7; a white main colour takes the level's "
             "colour, and the fish shows its level unless it carries a text of its own")
      .Validate(ValidateFishLevel);
  RegisterType<SharkJawLook>("SharkJawLook")
      .Field("opening", &SharkJawLook::opening,
             "beside a shark MeshRenderer: the jaw's opening at rest, 0 to 90 degrees (eating opens it to "
             "at least 32)")
      .Validate(ValidateSharkJaw);
}

}  // namespace finlines::render
