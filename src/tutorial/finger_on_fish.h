#pragma once
#include "platform/behaviour.h"

namespace finlines {

// Keeps a pointing hand's fingertip where the camera sees it just under a fish's level label. The hand
// is placed over the fish (or where the fish was when the hand set off, while the fish swims on), and
// only in the middle of the screen does a fixed place on the hand show under the label: near a fish the
// finger (this object, a child of the hand) leans so that its tip lies on the camera's line of sight
// through a point `below` nearer than the fish, the nearer the hand the more; away from fish it stays
// where it was designed. The hand is placed without turning or scaling, so a shift in the world is the
// same shift of this object's place. A hand setting off from a fish it rested on takes its finger along.
class FingerOnFish : public Behaviour {
 public:
  Vec3 fingertip{0.0f};       // from this object's place to its fingertip, as the object is turned
  float below = 0.27f;        // from the fish towards the camera, across the water, where the tip shows
  float reach = 0.5f;         // a hand this near a fish leans towards it, fully from a quarter nearer
  float easeSeconds = 0.03f;  // so that a change of fish does not jump

  void Start();
  void Update();

 private:
  Vec3 TargetShift(Vec3 hand);
  Vec3 TipFor(Vec3 fish, float height) const;

  Vec3 home{0.0f};
  Vec3 shift{0.0f};
  ObjectRef restedOn;  // the fish the hand last rested on, still or riding along with it
  Vec3 lastHand{0.0f};
};

}  // namespace finlines
