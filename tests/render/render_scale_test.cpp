/*
 * Drives a render scale with scripted frame times and checks the scale it ends at. Each case lists
 * runs of equal frames; FinalScale feeds them one by one to a fresh RenderScale, so no state
 * carries over between cases, and the parameterised test compares the last reported value. Frames
 * over the budget lower the scale in steps of 0.125 down to 0.5, and long runs of quick frames
 * raise it again.
 */
#include "render/render_scale.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace finlines::render {
namespace {

struct Phase {
  int frames;
  double ms;
};

struct Case {
  std::string name;
  std::vector<Phase> phases;
  float expected;
  float start = 1.0f;
};
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

float FinalScale(const std::vector<Phase>& phases, float start) {
  RenderScaleOptions options;
  options.start = start;
  RenderScale scale(options);
  // Read before the first report, so an empty phase list would yield the starting scale instead of
  // an unset value.
  float last = scale.scale();
  for (const Phase& phase : phases) {
    for (int i = 0; i < phase.frames; ++i) last = scale.Report(phase.ms);
  }
  return last;
}

// Frame times in simulated milliseconds, against the 16.7 ms budget.
const std::vector<Case> kCases = {
    {"QuickFramesKeepFullResolution", {{600, 6.0}}, 1.0f},
    {"OneHitchChangesNothing", {{100, 8.0}, {1, 80.0}, {100, 8.0}}, 1.0f},
    {"TwoHitchesInTenFramesDoLowerIt", {{100, 8.0}, {1, 80.0}, {1, 80.0}, {8, 8.0}}, 0.875f},
    {"SomewhatLongFramesLowerItAStep", {{10, 20.0}}, 0.875f},
    {"LongFramesLowerItSeveralStepsAtOnce", {{10, 24.0}}, 0.75f},
    {"FarTooLongFramesDropStraightToTheFloorAndNoFurther", {{10, 45.0}}, 0.5f},
    {"ThreeFramesInARowFarOverTheBudgetDropAtOnce", {{3, 45.0}}, 0.5f},
    {"ThreeFramesInARowAThirdOverDropAtOnceToo", {{3, 32.0}}, 0.625f},
    {"TwoFramesFarOverTheBudgetWaitForTheWindow", {{2, 45.0}}, 1.0f},
    {"LongFramesGoOnDownToTheFloorAndNoFurther", {{2000, 40.0}}, 0.5f},
    {"FramesJustInsideTheBudgetHoldTheScale", {{10, 20.0}, {600, 12.0}}, 0.875f},
    {"QuickFramesAfterwardsBringItBack", {{2000, 40.0}, {4 * 90, 6.0}}, 1.0f},
    {"RecoveryIsOneStepPerRunOfQuickFrames", {{2000, 40.0}, {90, 6.0}}, 0.625f},
    {"AStartAtTheFloorHoldsWhileFramesAreSlow", {{600, 20.0}}, 0.5f, 0.5f},
    {"AStartAtTheFloorClimbsAStepPerRunOfQuickFrames", {{2 * 90, 6.0}}, 0.75f, 0.5f},
    {"AStartBelowTheFloorBeginsAtTheFloor", {{1, 6.0}}, 0.5f, 0.25f},
};

class RenderScaleTable : public ::testing::TestWithParam<Case> {};

TEST_P(RenderScaleTable, EndsAt) {
  EXPECT_FLOAT_EQ(FinalScale(GetParam().phases, GetParam().start), GetParam().expected);
}

// The case name becomes the test name, which GoogleTest needs to be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(FrameTimes, RenderScaleTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace finlines::render
