// Long random play of the real game through the executable; the run checks its own invariants after
// every frame (src/app/tools/monkey.h) and fails with a message naming the broken one.
#include <gtest/gtest.h>

#include <string>

#include "app/app_test_support.h"
#include "support/portable_test.h"

namespace finlines::testing {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Ten simulated minutes where the sanitizers watch; the plain build runs a shorter soak.
constexpr int kSoakSeconds = kSanitized ? 600 : 120;

struct Soak {
  const char* name;
  int seed;
  const char* startMoney;  // preset in the store; empty for a fresh store
};
void PrintTo(const Soak& c, std::ostream* os) {
  *os << c.name;
}

class MonkeySoakTest : public ::testing::TestWithParam<Soak> {};

TEST_P(MonkeySoakTest, PlaysWithoutBreakingAnInvariant) {
  FINLINES_SKIP_UNDER_NODE("starts the executable as a process");
  const Soak& soak = GetParam();
  TempDir dir;
  std::string save = Quote(dir / "save.db");
  if (*soak.startMoney) {
    finlines::testing::Run preset =
        RunFinlines(std::string("store set money ") + soak.startMoney + " --save " + save, dir.path());
    ASSERT_EQ(preset.code, 0) << preset.err;
  }
  finlines::testing::Run run =
      RunFinlines("--headless --monkey " + std::to_string(soak.seed) + " --seconds " +
                      std::to_string(kSoakSeconds) + " --save " + save,
                  dir.path());
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("no invariant broken"), std::string::npos) << run.out << run.err;
}

// A rich store finishes level after level, so every level scene and the Next button are played.
INSTANTIATE_TEST_SUITE_P(Seeds, MonkeySoakTest,
                         ::testing::Values(Soak{"FreshStore1", 1, ""}, Soak{"FreshStore2", 2, ""},
                                           Soak{"FreshStore3", 3, ""}, Soak{"RichStore", 4, "2147483000"},
                                           Soak{"NearlyAtTheLimit", 5, "2147483647"}),
                         [](const ::testing::TestParamInfo<Soak>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace finlines::testing
