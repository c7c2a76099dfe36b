#include <fmt/format.h>

int main() {
  fmt::print("finlines: not playable yet\n");
  return 0;
}
