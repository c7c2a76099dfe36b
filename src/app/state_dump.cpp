/*
 * Turns a scene and the run's services into one JSON document and writes it to a file. The
 * document is built in two steps on the same object: DumpScene reads the live scene, then
 * AddServiceState adds the clock, the stored values, the events and the log. FinishSession shuts
 * the engine down between the two, so the scene is read while it still exists and the store after
 * its last saves. WriteDump formats the result and reports a failure as std::runtime_error.
 */
#include "app/state_dump.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <set>

#include <fmt/format.h>

#include "fish/fish_actor.h"
#include "input/fish_selection.h"
#include "level/game_manager.h"
#include "level/shop.h"
#include "platform/debug_log.h"
#include "platform/scene.h"
#include "platform/settings_store.h"
#include "platform/ui.h"

namespace finlines {
namespace {

using Json = nlohmann::json;

// Fixed decimal steps keep last-bit float noise out of the document; -0 prints as 0.
double Rounded(double value, double scale) {
  // `scale` is the inverse of the step: with 1e4, 1.23456 becomes 12345.6, rounds to 12346 and
  // returns 1.2346.
  double r = std::round(value * scale) / scale;
  // -0.00001 at scale 1e4 rounds to -0.0, which compares equal to 0.0 and so leaves as plain 0.0.
  return r == 0.0 ? 0.0 : r;
}

Json Position(const SceneObject& object) {
  Vec3 p = object.transform().position();
  return Json::array({Rounded(p.x, 1e4), Rounded(p.y, 1e4), Rounded(p.z, 1e4)});
}

// Takes the first match in the scene's object order, switched-off objects included. The pointer is
// borrowed from the scene; null means no object has the component.
template <class T>
const T* FirstInScene(const Scene& scene) {
  for (const auto& object : scene.objects()) {
    if (const T* c = object->GetComponent<T>()) return c;
  }
  return nullptr;
}

// Label texts by object name; a name seen before is keyed by its object's path instead (and numbered
// if that repeats too), so no label is lost.
Json Labels(const Scene& scene) {
  Json labels = Json::object();
  for (const auto& object : scene.objects()) {
    const Label* label = object->GetComponent<Label>();
    if (!label) continue;
    std::string key = object->name;
    // Three labels named "Text", all at path "A/Text", get the keys "Text", "A/Text" and
    // "A/Text#2".
    if (labels.contains(key)) key = object->path();
    for (int n = 2; labels.contains(key); ++n) key = fmt::format("{}#{}", object->path(), n);
    labels[key] = label->text;
  }
  return labels;
}

Json Objects(const Scene& scene) {
  Json objects = Json::array();
  for (const auto& object : scene.objects()) {
    objects.push_back({{"name", object->name},
                       {"tag", object->tag()},
                       {"active", object->activeInHierarchy()},
                       {"position", Position(*object)}});
  }
  return objects;
}

Json Level(const Scene& scene) {
  const GameManager* gm = FirstInScene<GameManager>(scene);
  // A scene without the component gives JSON null, so the "level" key is still present in the
  // dump.
  if (!gm) return nullptr;
  return {{"Money", gm->Money},
          {"levelNumber", gm->levelNumber},
          {"nextLvlPrice", gm->nextLvlPrice},
          {"isGameComplete", gm->isGameComplete},
          {"attemptNum", gm->attemptNum}};
}

Json Shop(const Scene& scene) {
  const ButtonManager* shop = FirstInScene<ButtonManager>(scene);
  if (!shop) return nullptr;
  return {{"AddFishPrice", shop->AddFishPrice},
          {"IncomePrice", shop->IncomePrice},
          {"IncomeValue", shop->IncomeValue}};
}

Json Fish(const Scene& scene) {
  Json fish = Json::array();
  for (const auto& object : scene.objects()) {
    // The tag alone decides what is listed. The component values below are added only when the
    // component is there, so entries can differ in their keys.
    if (object->tag() != "fish") continue;
    Json entry = {
        {"name", object->name}, {"active", object->activeInHierarchy()}, {"position", Position(*object)}};
    if (const MergeScripts* merge = object->GetComponent<MergeScripts>()) {
      entry["fishLevel"] = merge->fishLevel;
      entry["isSelected"] = merge->isSelected;
    }
    if (const CharacterController* actor = object->GetComponent<CharacterController>()) {
      entry["setWayPoint"] = actor->setWayPoint;
      entry["eatAible"] = actor->eatAible;
    }
    fish.push_back(std::move(entry));
  }
  return fish;
}

Json Events(const std::vector<ServiceEvent>& events) {
  Json list = Json::array();
  for (const ServiceEvent& e : events) {
    // Starts as an object so that an event without fields prints {} and not null.
    Json fields = Json::object();
    for (const auto& [name, value] : e.fields) fields[name] = value;
    list.push_back(
        {{"time", Rounded(e.time, 1e6)}, {"service", e.service}, {"kind", e.kind}, {"fields", fields}});
  }
  return list;
}

}  // namespace

Json DumpScene(const Scene& scene) {
  return {{"scene", scene.buildIndex()}, {"labels", Labels(scene)}, {"objects", Objects(scene)},
          {"level", Level(scene)},       {"shop", Shop(scene)},     {"fish", Fish(scene)}};
}

// `dump` must be an object (or null, which the first assignment turns into one). FinishSession
// passes an empty object when there was no scene, and the dump then holds just these four keys.
void AddServiceState(Json& dump, double time, const SettingsStore& store,
                     const std::vector<ServiceEvent>& events, const DebugLog& log) {
  dump["time"] = Rounded(time, 1e6);
  Json values = Json::object();
  for (const auto& [key, value] : store.All()) values[key] = value;
  dump["store"] = std::move(values);
  dump["events"] = Events(events);
  dump["log"] = log.lines();
}

// Json keeps object keys sorted, so the text does not depend on the order in which the keys were
// added.
std::string FormatDump(const Json& dump) {
  // Texts come from game data; bad UTF-8 must not make the dump unwritable.
  return dump.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// The dump holds the saved progress, so a new one is private like the store (0600).
void WriteDump(const Json& dump, const std::filesystem::path& file) {
  const auto fail = [&](int error) {
    return std::runtime_error(
        fmt::format("cannot write the dump \"{}\": {}", file.string(), std::strerror(error)));
  };
  // Formatted before the open below, which empties an existing file: if formatting throws, the old
  // dump is still intact.
  const std::string text = FormatDump(dump);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) throw fail(errno);
  size_t done = 0;
  int error = 0;
  // write() may take fewer bytes than offered: if 4096 of 10000 are written, the next call starts
  // at offset 4096 with 5904 left. An EINTR leaves both `done` and `error` unchanged, so the same
  // piece is tried again; a return of 0 becomes EIO, so the loop cannot spin forever.
  while (done < text.size() && error == 0) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n > 0) done += static_cast<size_t>(n);
    if (n < 0 && errno != EINTR) error = errno;
    if (n == 0) error = EIO;
  }
  // Runs after a failed write too, so the descriptor is not leaked. Some write errors surface only
  // at close; an earlier one takes precedence.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) throw fail(error);
}

}  // namespace finlines
