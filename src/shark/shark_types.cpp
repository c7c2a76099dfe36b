/*
 * Registers the shark's three component types under string names, tying each name to a member
 * pointer and, for fields, a short description. The strings are separate from the C++ identifiers,
 * so renaming a member does not rename its registered entry.
 */
#include "shark/shark_types.h"

#include "shark/danger_indicator.h"
#include "shark/shark_feeding.h"
#include "shark/threat_mark.h"

namespace finlines {

void RegisterSharkTypes() {
  // Bite schedules ResetData by this string through Invoke, and OnDestroy flushes it the same way,
  // so the spellings must agree.
  RegisterType<SharkScripts>("SharkScripts")
      .Field("shark", &SharkScripts::shark, "the object whose Animator plays the eat animation (\"isEat\")")
      .Field("blastPrefab", &SharkScripts::blastPrefab, "blast effect made at every bite")
      .Field("ComicSpwanPos", &SharkScripts::ComicSpwanPos, "where the comic popup appears")
      .Field("ComicPrefabs", &SharkScripts::ComicPrefabs,
             "the comic popups, one drawn at random per bite (two or more)")
      .Method("ResetData", &SharkScripts::ResetData);
  RegisterType<Redius>("Redius")
      .Field("dangerImage", &Redius::dangerImage, "the warning image, switched on while the shark is near")
      .Field("D_shark", &Redius::D_shark, "replaced at start by the level controller's SharkObject")
      .Field("D_player", &Redius::D_player, "replaced at start by the indicator's own object");
  // lookAhead and holdSeconds are times in seconds, while reachMargin is a length.
  RegisterType<ThreatMark>("ThreatMark")
      .Field("mark", &ThreatMark::mark, "shown while the fish is in the shark's way")
      .Field("lookAhead", &ThreatMark::lookAhead, "seconds of the fish's and the shark's motion looked ahead")
      .Field("holdSeconds", &ThreatMark::holdSeconds, "a shown mark stays at least this long")
      .Field("reachMargin", &ThreatMark::reachMargin, "added to the two bodies' half lengths");
}

}  // namespace finlines
