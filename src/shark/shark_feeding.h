#pragma once
#include <vector>

#include "platform/behaviour.h"
#include "platform/render_data.h"

namespace finlines {

class CharacterController;
class ButtonManager;

// The shark's bite: an unprotected fish entering the shark body's trigger volume is drawn in and
// shrunk, with the eat animation, a blast, a pulse of the body and a comic popup; the bite halves the
// next fish's price and has the fish census saved 0.7 s later.
class SharkScripts : public Behaviour {
 public:
  ObjectRef shark;  // carries the animation controller with "isEat"
  TemplateRef blastPrefab;
  ObjectRef ComicSpwanPos;
  std::vector<TemplateRef> ComicPrefabs;

  void Start();
  void OnTriggerEnter(const Collision& other);
  Task PlayEatAnimation();
  Task PlayComic();
  void ResetData();
  void OnDestroy();

 private:
  void Bite(SceneObject& fish);
  void Blast(Vec3 at);
  const TemplateRef* DrawComic();

  Handle<Animator> S_Animator;
  Handle<CharacterController> _characterController;
  Handle<ButtonManager> _butonManager;
};

}  // namespace finlines
