#include "tutorial/tutorial_types.h"

#include <fmt/format.h>

#include "tutorial/tutorials.h"

namespace finlines {

void RegisterTutorialTypes() {
  RegisterType<Tutorials>("Tutorials")
      .Field("fristHandIcon", &Tutorials::fristHandIcon)
      .Field("AddFishHandIcon", &Tutorials::AddFishHandIcon)
      .Field("IncomBTNClickIcon", &Tutorials::IncomBTNClickIcon)
      .Field("drawMsgUI", &Tutorials::drawMsgUI)
      .Field("objectOnscreen", &Tutorials::objectOnscreen)
      .Field("M_Hand1", &Tutorials::M_Hand1)
      .Field("M_Hand2", &Tutorials::M_Hand2)
      .Field("Game_Buttons", &Tutorials::Game_Buttons)
      .Field("dropPos", &Tutorials::dropPos)
      .Field("isFristFishAdded", &Tutorials::isFristFishAdded)
      .Validate([](const Tutorials& t) {
        if (t.Game_Buttons.size() != 3)
          throw FieldError(fmt::format("expected 3 buttons (add fish, income, end of level), got {}",
                                       t.Game_Buttons.size()),
                           "Game_Buttons");
      });
}

}  // namespace finlines
