/*
 * Turns analytics and attribution calls into events stamped with the clock's reading at the call,
 * and hands them synchronously to a sink. The sink is held by reference, so it must outlive both
 * services. The file sink opens its log on construction and afterwards reports trouble only
 * through its stored error.
 */
#include "platform/services.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace finlines {

namespace {

std::FILE* OpenForAppend(const std::filesystem::path& file) {
  // O_APPEND puts each write at the current end of the file, so earlier events survive a restart.
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  std::FILE* stream = ::fdopen(fd, "a");
  if (!stream) ::close(fd);
  return stream;
}

}  // namespace

std::string ToJsonLine(const ServiceEvent& event) {
  nlohmann::ordered_json fields = nlohmann::ordered_json::object();
  // A repeated name keeps its first position but takes the last value: a=1, b=2, a=3 gives
  // {"a":"3","b":"2"}.
  for (const auto& [name, value] : event.fields) fields[name] = value;
  const nlohmann::ordered_json line = {
      {"time", event.time}, {"service", event.service}, {"kind", event.kind}, {"fields", std::move(fields)}};
  // Parameters come from game data; invalid UTF-8 must not make the line unwritable.
  return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// path_ is declared before file_, so it is already set when the file is opened from it.
JsonLinesEventSink::JsonLinesEventSink(std::filesystem::path file)
    : path_(std::move(file)), file_(OpenForAppend(path_)) {
  if (!file_) {
    throw SinkError(fmt::format("cannot open event log \"{}\": {}", path_.string(), std::strerror(errno)));
  }
}

void JsonLinesEventSink::Record(const ServiceEvent& event) {
  if (!error_.empty()) return;
  const std::string line = ToJsonLine(event) + '\n';
  // Flushing here makes a failed write of buffered data show up with this event.
  if (std::fputs(line.c_str(), file_.get()) < 0 || std::fflush(file_.get()) != 0) {
    error_ = fmt::format("cannot write event log \"{}\": {}", path_.string(), std::strerror(errno));
  }
}

void FanOutSink::Record(const ServiceEvent& event) {
  // An exception from one sink keeps the later ones from getting the event.
  for (EventSink& sink : sinks_) sink.Record(event);
}

Analytics::Analytics(EventSink& sink, std::function<double()> clock)
    : sink_(sink), clock_(std::move(clock)) {}

void Analytics::Initialize() {
  sink_.Record({clock_(), "analytics", "initialize", {}});
}

void Analytics::Progression(ProgressionStatus status, std::string_view name) {
  const char* status_name = status == ProgressionStatus::Start ? "start" : "complete";
  sink_.Record(
      {clock_(), "analytics", "progression", {{"status", status_name}, {"name", std::string(name)}}});
}

Attribution::Attribution(EventSink& sink, std::function<double()> clock)
    : sink_(sink), clock_(std::move(clock)) {}

void Attribution::TrackEvent(std::string_view name, const ServiceFields& params) {
  sink_.Record({clock_(), "attribution", std::string(name), params});
}

}  // namespace finlines
