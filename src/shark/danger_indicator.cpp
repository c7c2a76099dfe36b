/*
 * Switches a fish's warning image by its distance to the shark. Start resolves the objects
 * involved, and Update measures between them every frame, doing nothing while one is missing.
 */
#include "shark/danger_indicator.h"

#include <glm/geometric.hpp>

#include "fish/fish_actor.h"
#include "level/game_manager.h"

namespace finlines {

namespace {

constexpr float kWarningDistance = 2.5f;

}  // namespace

void Redius::Start() {
  _gameManager = FindFirst<GameManager>();
  SceneObject* fish = transform().parent();
  // The indicator sits under the fish, so the actor is looked up on the parent; without a parent
  // the handle stays empty.
  _characterController = fish ? fish->GetComponent<CharacterController>() : nullptr;
  D_shark = _gameManager ? _gameManager->SharkObject : ObjectRef{};
  D_player = &gameObject();
  SetActive(dangerImage, false);
}

void Redius::Update() {
  const CharacterController* fish = _characterController.get();
  const SceneObject* sharkObject = D_shark.get();
  const SceneObject* self = D_player.get();
  if (!fish || !sharkObject || !self) return;
  const float d = glm::distance(self->transform().position(), sharkObject->transform().position());
  // Exactly 2.5 units still counts as near.
  if (d > kWarningDistance) {
    SetActive(dangerImage, false);
    return;
  }
  // A fish about to leave on its route keeps its warning as it is.
  if (!fish->isfollowPath) SetActive(dangerImage, true);
  Log("shark is very close");
}

}  // namespace finlines
