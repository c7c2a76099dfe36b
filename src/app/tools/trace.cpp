/*
 * Records a run as JSON, one line per sampled frame, holding the matching objects and the events
 * gathered since the line before. Engine callbacks and the wrapped settings store append to the
 * same event list and stamp from the same clock value, both owned by the recorder. Attach must
 * come before frames can be recorded, and Finish writes whatever events are left after the last
 * sampled frame.
 */
#include "app/tools/trace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include <fmt/format.h>

#include "app/tools/state_dump.h"
#include "platform/engine.h"
#include "platform/scene.h"

namespace finlines {
namespace {

using Json = nlohmann::json;

double RoundedTime(double t) {
  double r = std::round(t * 1e6) / 1e6;
  return r == 0.0 ? 0.0 : r;
}

// The trace holds the saved progress as it is written, so it is private like the store (0600) whatever
// the umask, and an existing file is made so too; a device or FIFO named as the trace is left as it is.
void MakePrivate(const std::filesystem::path& file) {
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no reader. Without O_TRUNC, old
  // content stays until the constructor's stream open clears it.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, S_IRUSR | S_IWUSR);
  if (fd < 0) return;  // the open below names the reason
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) ::fchmod(fd, S_IRUSR | S_IWUSR);
  ::close(fd);
}

Json TemplateOf(const SceneObject& object) {
  if (object.templateName.empty()) return nullptr;
  return "#" + object.templateName;
}

}  // namespace

void TracedSettingsStore::SetInt(std::string_view key, int32_t value) {
  // The real store goes first, so a write that throws leaves no event behind.
  inner_.SetInt(key, value);
  events_.push_back({{"kind", "store"}, {"time", RoundedTime(time_)}, {"key", key}, {"value", value}});
}

void TracedSettingsStore::SetInts(std::span<const StoreWrite> writes) {
  inner_.SetInts(writes);
  // Each pair gets its own event, in batch order, once the whole batch has been stored.
  for (const auto& [key, value] : writes)
    events_.push_back({{"kind", "store"}, {"time", RoundedTime(time_)}, {"key", key}, {"value", value}});
}

void TracedSettingsStore::Reset() {
  inner_.Reset();
  events_.push_back({{"kind", "storeReset"}, {"time", RoundedTime(time_)}});
}

TraceRecorder::TraceRecorder(TraceOptions options, SettingsStore& store)
    : options_(std::move(options)), store_(store, events_, time_) {
  // FrameEnded divides by this value, so zero must not reach it.
  if (options_.every < 1) options_.every = 1;
  // Runs before the stream opens, so the mode is set before any line is written.
  MakePrivate(options_.file);
  out_.open(options_.file, std::ios::binary | std::ios::trunc);
  if (!out_)
    throw std::runtime_error(
        fmt::format("cannot write the trace \"{}\": {}", options_.file.string(), std::strerror(errno)));
}

void TraceRecorder::Attach(Engine& engine) {
  engine_ = &engine;
  engine.AddObserver(*this);
}

// Filters are alternatives, and each must equal the whole tag, name or path; with no filters every
// object matches.
bool TraceRecorder::Matches(const SceneObject& object) const {
  if (options_.filters.empty()) return true;
  for (const std::string& f : options_.filters) {
    if (f == object.tag() || f == object.name || f == object.path()) return true;
  }
  return false;
}

Json TraceRecorder::Line(long long frame, double time, Json objects, std::vector<Json> events) {
  return {{"frame", frame},
          {"time", RoundedTime(time)},
          {"objects", std::move(objects)},
          {"events", std::move(events)}};
}

void TraceRecorder::FrameEnded() {
  if (!engine_) return;
  ++frame_;
  time_ = engine_->time();
  if (frame_ % options_.every != 0) return;
  Json objects = Json::array();
  if (engine_->hasScene()) {
    for (const auto& object : engine_->scene().objects()) {
      if (Matches(*object)) objects.push_back(DumpObject(*object));
    }
  }
  Write(Line(frame_, time_, std::move(objects), std::move(events_)));
}

// If every = 3 and the run stops after frame 7, events since frame 6 go out here under frame 7,
// marked "end" and without objects.
void TraceRecorder::Finish() {
  if (events_.empty()) return;
  Json line = Line(frame_, time_, Json::array(), std::move(events_));
  line["end"] = true;
  Write(line);
}

void TraceRecorder::Write(const Json& line) {
  // The callers have moved the list into the line, which leaves its content unspecified; clearing
  // makes it empty for the next events.
  events_.clear();
  // Streams need not set errno, so a stale value is cleared first and EIO stands in if it stays
  // zero.
  errno = 0;
  // Indent -1 keeps the record on one line, as newlines inside strings are escaped.
  out_ << line.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
  out_.flush();
  if (!out_)
    throw std::runtime_error(fmt::format("cannot write the trace \"{}\": {}", options_.file.string(),
                                         std::strerror(errno ? errno : EIO)));
}

void TraceRecorder::Note(Json event) {
  // Before Attach there is no engine to ask, so the last known time stands.
  time_ = engine_ ? engine_->time() : time_;
  event["time"] = RoundedTime(time_);
  events_.push_back(std::move(event));
}

void TraceRecorder::SceneLoaded(const Scene& scene) {
  Note({{"kind", "sceneLoaded"},
        {"scene", scene.buildIndex()},
        {"name", scene.name()},
        {"objects", scene.objects().size()}});
}

void TraceRecorder::ObjectCreated(const SceneObject& object) {
  Note({{"kind", "created"}, {"path", object.path()}, {"template", TemplateOf(object)}});
}

// Path and template are copied into the event now, so it stays valid after the object is gone.
void TraceRecorder::ObjectRemoved(const SceneObject& object) {
  Note({{"kind", "removed"}, {"path", object.path()}, {"template", TemplateOf(object)}});
}

void TraceRecorder::ContactBegan(const SceneObject& a, const SceneObject& b, bool trigger) {
  Note({{"kind", trigger ? "triggerEntered" : "collisionEntered"}, {"a", a.path()}, {"b", b.path()}});
}

}  // namespace finlines
