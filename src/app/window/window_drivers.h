#pragma once

// Choosing SDL drivers: where a driver can be told not to work from the environment, leaving it out spares
// the player the lines its library prints on stderr while SDL tries it.

#include <SDL.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>

namespace finlines {

// SDL's drivers of one kind, in SDL's order, less those in `skip`: a list for SDL_VIDEODRIVER or
// SDL_AUDIODRIVER.
inline std::string SdlDriversWithout(int (*count)(), const char* (*name)(int),
                                     std::initializer_list<std::string_view> skip) {
  std::string list;
  for (int i = 0; i < count(); ++i) {
    std::string_view driver = name(i);
    if (std::find(skip.begin(), skip.end(), driver) != skip.end()) continue;
    if (!list.empty()) list += ',';
    list += driver;
  }
  return list;
}

}  // namespace finlines
