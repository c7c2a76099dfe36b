/*
 * Loads the template files and the listed scenes through a scratch engine and gathers faults as
 * errors and likely mistakes as warnings. CheckAssets takes the templates first, then each scene,
 * whose raw JSON adds the template names it uses to one shared set; that set is needed complete
 * before unused template files can be told. Findings collects the results, and RunAssetCheck
 * prints them and derives the exit code from the number of errors.
 */
#include "app/tools/asset_check.h"

#include <algorithm>
#include <map>
#include <ostream>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/game_types.h"
#include "app/probe_engine.h"
#include "app/save_location.h"
#include "app/session.h"
#include "platform/engine.h"
#include "platform/game_data_file.h"
#include "platform/json_limits.h"
#include "platform/scene.h"
#include "platform/scene_file.h"
#include "platform/ui.h"

namespace finlines {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

class Findings {
 public:
  void Error(const std::string& text) { Add(true, text); }
  void Warning(const std::string& text) { Add(false, text); }
  void Errors(const std::vector<SceneError>& errors) {
    for (const SceneError& e : errors) Error(e.what());
  }
  std::vector<CheckFinding> list;

 private:
  // A broken template is met again by every file that uses it; it is reported once.
  void Add(bool error, const std::string& text) {
    // The text alone is the key, whichever severity it comes with, and the list keeps the order of
    // first reports.
    if (seen_.insert(text).second) list.push_back({error, text});
  }
  std::set<std::string> seen_;
};

// Parsed for its references only; a file that cannot be read or parsed has already been reported.
Json ReadJsonQuietly(const fs::path& file, const fs::path& assets) {
  // A failure gives a null Json, which WarnUnusedInlineTemplates turns away with its is_object
  // test.
  try {
    return ParseBoundedJson(ReadGameDataFile(file, &assets)).value_or(Json());
  } catch (const SceneError&) {
    return Json();
  }
}

std::vector<fs::path> TemplateFiles(const fs::path& assets) {
  std::vector<fs::path> files;
  // With the error code, a missing templates folder yields an empty list and not an exception.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(assets / "templates", ec)) {
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  }
  // Directory order is unspecified; sorting keeps the report the same from run to run.
  std::sort(files.begin(), files.end());
  return files;
}

// Every "@Path" the scene's components hold once loaded, read through the descriptors.
std::set<std::string> ReferencedPaths(const Scene& scene) {
  std::set<std::string> paths;
  for (const auto& object : scene.objects()) {
    for (const auto& c : object->components()) {
      for (const FieldDesc& field : c->type().fields) CollectReferences(field.dump(*c), '@', paths);
    }
  }
  return paths;
}

// An object switched off that nothing refers to (neither it nor an object above it) can never be
// switched on again: it is dead weight, or a reference was forgotten.
void WarnUnreachable(const Scene& scene, const std::string& file, Findings& findings) {
  std::set<std::string> referenced = ReferencedPaths(scene);
  for (const auto& object : scene.objects()) {
    // Tests the object's own switch, so a child left on under a switched-off parent is not
    // reported, only the parent.
    if (object->activeSelf()) continue;
    bool reachable = false;
    // Climbs from the object to its root. If "A/B/C" is off and something refers to "A/B", the
    // second step finds it and no warning is given.
    for (const SceneObject* o = object.get(); o && !reachable; o = o->transform().parent())
      reachable = referenced.count(o->path()) > 0;
    if (!reachable)
      findings.Warning(
          fmt::format("{}: object \"{}\" is switched off and nothing refers to it", file, object->path()));
  }
}

void WarnUnboundButtons(const Scene& scene, const std::string& file, Findings& findings) {
  for (const auto& object : scene.objects()) {
    const Button* button = object->GetComponent<Button>();
    // A binding needs both a target and a method name; lacking either one is enough for the
    // warning.
    if (button && (!button->onClick.target.get() || button->onClick.method.empty()))
      findings.Warning(
          fmt::format("{}: object \"{}\": the button is bound to nothing", file, object->path()));
  }
}

// Inline templates the scene never names.
void WarnUnusedInlineTemplates(const Json& sceneJson, const std::string& file, Findings& findings) {
  // The file may be null or wrongly shaped here, and operator[] on a const Json must not be given
  // a missing key, so each level is tested before it is indexed.
  if (!sceneJson.is_object() || !sceneJson.contains("templates") || !sceneJson["templates"].is_array())
    return;
  std::set<std::string> used;
  // Searches the whole document, the templates list included, so a template named only by another
  // inline template counts as used.
  CollectReferences(sceneJson, '#', used);
  const Json& list = sceneJson["templates"];
  for (size_t i = 0; i < list.size(); ++i) {
    if (!list[i].is_object() || !list[i].contains("name") || !list[i]["name"].is_string()) continue;
    std::string name = list[i]["name"].get<std::string>();
    if (!used.count(name))
      findings.Warning(fmt::format("{}: /templates/{}: template \"{}\" is never used", file, i, name));
  }
}

// Template files no scene reaches, directly or through other templates.
void WarnUnusedTemplateFiles(const fs::path& assets, const std::vector<fs::path>& files,
                             std::set<std::string> reached, Findings& findings) {
  // Template files are known by their stem: "templates/Rock.json" is "Rock". Maps each to the
  // templates it names itself.
  std::map<std::string, std::set<std::string>> refsOf;
  for (const fs::path& f : files)
    CollectReferences(ReadJsonQuietly(f, assets), '#', refsOf[f.stem().string()]);
  std::vector<std::string> todo(reached.begin(), reached.end());
  // Spreads `reached` along those references: if a scene names A, A names B and B names C, all
  // three end up in it. A name is queued only when newly inserted, so templates that name each
  // other do not loop. A name without a file gets an empty set from refsOf and ends its branch.
  while (!todo.empty()) {
    std::string name = todo.back();
    todo.pop_back();
    for (const std::string& next : refsOf[name]) {
      if (reached.insert(next).second) todo.push_back(next);
    }
  }
  for (const fs::path& f : files) {
    if (!reached.count(f.stem().string()))
      findings.Warning(fmt::format("{}: template \"{}\" is used by no scene", f.string(), f.stem().string()));
  }
}

}  // namespace

std::vector<CheckFinding> CheckAssets(const fs::path& assets) {
  RegisterGameTypes();
  Findings findings;
  AssetLibrary library(assets);
  int sceneCount = 0;
  // A broken build list is recorded and leaves sceneCount at 0; the template files are still
  // checked.
  try {
    sceneCount = library.sceneCount();
    if (sceneCount == 0) findings.Error(fmt::format("{}: no such file", library.buildFile().string()));
  } catch (const SceneError& e) {
    findings.Error(e.what());
  }
  ProbeEngine engine(assets);
  Engine& probe = *engine;

  std::vector<fs::path> templates = TemplateFiles(assets);
  for (const fs::path& file : templates) findings.Errors(CheckTemplateFile(probe, file));

  std::set<std::string> usedTemplates;
  for (int i = 0; i < sceneCount; ++i) {
    fs::path file = library.ScenePath(i);
    SceneCheck check = CheckSceneFile(probe, file, i);
    findings.Errors(check.errors);
    // Read apart from the check above, so that a scene that fails to load, but still parses, has
    // its template references counted.
    Json json = ReadJsonQuietly(file, assets);
    CollectReferences(json, '#', usedTemplates);
    WarnUnusedInlineTemplates(json, file.string(), findings);
    // The two checks below need the loaded objects; without a scene, its errors are already
    // listed.
    if (!check.scene) continue;
    WarnUnreachable(*check.scene, file.string(), findings);
    WarnUnboundButtons(*check.scene, file.string(), findings);
  }
  WarnUnusedTemplateFiles(assets, templates, usedTemplates, findings);
  return findings.list;
}

int RunAssetCheck(const AppOptions& options, std::ostream& out, std::ostream& err) {
  return ExitCodeOf(err, [&] {
    fs::path assets = ResolveAssetsDir(options);
    std::vector<CheckFinding> findings = CheckAssets(assets);
    size_t errors = 0;
    for (const CheckFinding& f : findings) {
      out << (f.error ? "error: " : "warning: ") << PrintableText(f.text) << '\n';
      errors += f.error ? 1 : 0;
    }
    size_t warnings = findings.size() - errors;
    out << fmt::format("{}: {} error{}, {} warning{}\n", assets.string(), errors, errors == 1 ? "" : "s",
                       warnings, warnings == 1 ? "" : "s");
    // Warnings alone do not fail the run.
    return errors ? kExitFailure : kExitOk;
  });
}

}  // namespace finlines
