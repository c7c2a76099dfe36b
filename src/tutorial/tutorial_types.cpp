#include "tutorial/tutorial_types.h"

#include <fmt/format.h>

#include "tutorial/tutorials.h"

namespace finlines {

void RegisterTutorialTypes() {
  RegisterType<Tutorials>("Tutorials")
      .Field("fristHandIcon", &Tutorials::fristHandIcon,
             "the first hand: moves between the drop point and the first fish until a fish is pressed")
      .Field("AddFishHandIcon", &Tutorials::AddFishHandIcon, "hand pointing at the add-fish button")
      .Field("IncomBTNClickIcon", &Tutorials::IncomBTNClickIcon, "hand pointing at the income button")
      .Field("drawMsgUI", &Tutorials::drawMsgUI, "the tutorial message label")
      .Field("objectOnscreen", &Tutorials::objectOnscreen,
             "the tutorial's fish census, refreshed every 0.5 s")
      .Field("M_Hand1", &Tutorials::M_Hand1, "merge hand over the first fish")
      .Field("M_Hand2", &Tutorials::M_Hand2, "merge hand over the second fish")
      .Field("Game_Buttons", &Tutorials::Game_Buttons,
             "the add-fish button, the income button, and the button shown when the level completes")
      .Field("dropPos", &Tutorials::dropPos, "the drop point the first hand points at")
      .Field("isFristFishAdded", &Tutorials::isFristFishAdded, "the \"ADD FISH\" prompt has been given")
      .Validate([](const Tutorials& t) {
        if (t.Game_Buttons.size() != 3)
          throw FieldError(fmt::format("expected 3 buttons (add fish, income, end of level), got {}",
                                       t.Game_Buttons.size()),
                           "Game_Buttons");
      });
}

}  // namespace finlines
