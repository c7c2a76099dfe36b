/*
 * Builds one JSON value from a live scene and writes it to a file as text. The section helpers
 * walk the scene's objects and return fresh values without changing the scene; DumpScene joins
 * them, and AddServiceState then adds its own keys to that same top-level object. Positions,
 * angles, times and component fields go through the rounding helpers on the way in. FormatDump
 * makes the text, and WriteDump sends it through a raw descriptor so that it can control the file
 * mode and check every write.
 */
#include "app/tools/state_dump.h"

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
  // The scale is the number of steps per unit: at 1e4, 1.23456 becomes round(12345.6) / 1e4 =
  // 1.2346.
  double r = std::round(value * scale) / scale;
  // A small negative such as -0.00003 at 1e4 rounds to -0.0, which compares equal to 0.0 and so
  // leaves as plain zero.
  return r == 0.0 ? 0.0 : r;
}

Json Rounded(Vec3 v, double scale) {
  return Json::array({Rounded(v.x, scale), Rounded(v.y, scale), Rounded(v.z, scale)});
}

Json Position(const SceneObject& object) {
  return Rounded(object.transform().position(), 1e4);
}

// Every float inside a field's value (vectors, colours, lists of them) gets the same fixed step.
Json RoundedNumbers(Json value) {
  // Integers and booleans fail this test and keep their exact value and JSON type.
  if (value.is_number_float()) return Rounded(value.get<double>(), 1e4);
  // Iterating an object visits its values, so keys stay as they are while nested values are
  // replaced in place.
  if (value.is_structured()) {
    for (Json& item : value) item = RoundedNumbers(std::move(item));
  }
  return value;
}

// Written from the type's descriptor alone, so a new behaviour shows up without code here.
Json ComponentRecord(const Component& component) {
  const TypeInfo& type = component.type();
  Json fields = Json::object();
  // The JSON object sorts its keys, so the order in which a type declares its fields does not
  // affect the output.
  for (const FieldDesc& field : type.fields) fields[field.name] = RoundedNumbers(field.dump(component));
  return {{"type", type.name}, {"enabled", component.enabled()}, {"fields", std::move(fields)}};
}

// Takes the first match in the scene's object order without checking whether it is enabled. The
// result belongs to its scene object and is null when there is no match.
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
    // With labels at A/Text and B/Text, the first is keyed "Text" and the second "B/Text". If that
    // path is taken as well, the loop tries "B/Text#2", then "B/Text#3", until a key is free.
    std::string key = object->name;
    if (labels.contains(key)) key = object->path();
    for (int n = 2; labels.contains(key); ++n) key = fmt::format("{}#{}", object->path(), n);
    labels[key] = label->text;
  }
  return labels;
}

Json Objects(const Scene& scene) {
  Json objects = Json::array();
  for (const auto& object : scene.objects()) objects.push_back(DumpObject(*object));
  return objects;
}

Json Level(const Scene& scene) {
  const GameManager* gm = FirstInScene<GameManager>(scene);
  // A null pointer becomes JSON null, so the "level" key is present even in a scene without this
  // component.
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

// Inactive fish are listed too, told apart by "active". Keys that come from a component are
// absent, not null, when the object lacks it.
Json Fish(const Scene& scene) {
  Json fish = Json::array();
  for (const auto& object : scene.objects()) {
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
    Json fields = Json::object();
    for (const auto& [name, value] : e.fields) fields[name] = value;
    list.push_back(
        {{"time", Rounded(e.time, 1e6)}, {"service", e.service}, {"kind", e.kind}, {"fields", fields}});
  }
  return list;
}

}  // namespace

// The trace writes its objects through this function as well, so a change of keys or rounding here
// changes both outputs. Angles keep two decimals, while position and scale keep four.
Json DumpObject(const SceneObject& object) {
  const Transform& t = object.transform();
  Json components = Json::array();
  for (const auto& c : object.components()) components.push_back(ComponentRecord(*c));
  return {{"name", object.name},
          {"path", object.path()},
          {"tag", object.tag()},
          {"layer", object.layer},
          {"active", object.activeInHierarchy()},
          {"position", Position(object)},
          {"rotation", Rounded(EulerFromQuat(t.rotation()), 1e2)},
          {"scale", Rounded(t.lossyScale(), 1e4)},
          {"components", std::move(components)}};
}

Json DumpScene(const Scene& scene) {
  return {{"scene", scene.buildIndex()}, {"labels", Labels(scene)}, {"objects", Objects(scene)},
          {"level", Level(scene)},       {"shop", Shop(scene)},     {"fish", Fish(scene)}};
}

// Changes the dump in place, which must be a JSON object or null, because string keys on any other
// kind throw. Its four keys do not overlap those of DumpScene.
void AddServiceState(Json& dump, double time, const SettingsStore& store,
                     const std::vector<ServiceEvent>& events, const DebugLog& log) {
  dump["time"] = Rounded(time, 1e6);
  Json values = Json::object();
  for (const auto& [key, value] : store.All()) values[key] = value;
  dump["store"] = std::move(values);
  dump["events"] = Events(events);
  dump["log"] = log.lines();
}

std::string FormatDump(const Json& dump) {
  // Texts come from game data; bad UTF-8 must not make the dump unwritable.
  return dump.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// The dump holds the saved progress, so a new one is private like the store (0600).
void WriteDump(const Json& dump, const std::filesystem::path& file) {
  // Takes the error number as an argument because errno may be overwritten by later calls, such as
  // the close below.
  const auto fail = [&](int error) {
    return std::runtime_error(
        fmt::format("cannot write the dump \"{}\": {}", file.string(), std::strerror(error)));
  };
  // The text is complete before the open, since O_TRUNC empties an existing file at once.
  const std::string text = FormatDump(dump);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) throw fail(errno);
  // An existing dump keeps its mode through O_TRUNC; it is made private too (never a device's).
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) ::fchmod(fd, S_IRUSR | S_IWUSR);
  size_t done = 0;
  int error = 0;
  // One write may accept only part of the text: if 4096 of 10000 bytes go out, the next call
  // starts at offset 4096 with 5904 left. EINTR just repeats the call, and a zero result counts as
  // an error so the loop cannot spin forever.
  while (done < text.size() && error == 0) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n > 0) done += static_cast<size_t>(n);
    if (n < 0 && errno != EINTR) error = errno;
    if (n == 0) error = EIO;
  }
  // Some file systems report a failed write only at close, so its result counts, but an earlier
  // error is the one kept.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) throw fail(error);
}

}  // namespace finlines
