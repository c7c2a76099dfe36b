#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace finlines {

using ServiceFields = std::vector<std::pair<std::string, std::string>>;

struct ServiceEvent {
  double time = 0;  // game clock, seconds
  std::string service;
  std::string kind;
  ServiceFields fields;
  friend bool operator==(const ServiceEvent&, const ServiceEvent&) = default;
};

class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void Record(const ServiceEvent& event) = 0;
};

// Keeps every event, for tests and the state dump.
class MemoryEventSink final : public EventSink {
 public:
  void Record(const ServiceEvent& event) override { events.push_back(event); }
  std::vector<ServiceEvent> events;
};

// Thrown when a sink's file cannot be opened; the message names the file and the reason.
struct SinkError : std::runtime_error {
  using runtime_error::runtime_error;
};

// Appends one JSON object a line, {"time":..,"service":..,"kind":..,"fields":{..}}, flushed per event.
// Recording never throws, so a full disk cannot stop the game: the first failure is kept in error() and
// later events are dropped.
class JsonLinesEventSink final : public EventSink {
 public:
  explicit JsonLinesEventSink(std::filesystem::path file);  // throws SinkError
  void Record(const ServiceEvent& event) override;
  const std::filesystem::path& path() const { return path_; }
  const std::string& error() const { return error_; }

 private:
  struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::filesystem::path path_;
  std::unique_ptr<std::FILE, FileCloser> file_;
  std::string error_;
};

// Records each event into every sink it was given, in order; the sinks must outlive it.
class FanOutSink final : public EventSink {
 public:
  FanOutSink() = default;
  FanOutSink(std::initializer_list<std::reference_wrapper<EventSink>> sinks) : sinks_(sinks) {}
  void Add(EventSink& sink) { sinks_.emplace_back(sink); }
  void Record(const ServiceEvent& event) override;

 private:
  std::vector<std::reference_wrapper<EventSink>> sinks_;
};

// One JSON Lines line, without the newline.
std::string ToJsonLine(const ServiceEvent& event);

enum class ProgressionStatus { Start, Complete };

// Service "analytics"; events are stamped with `clock()`.
class Analytics {
 public:
  Analytics(EventSink& sink, std::function<double()> clock);
  void Initialize();  // kind "initialize"
  // kind "progression", fields status=start|complete and name
  void Progression(ProgressionStatus status, std::string_view name);

 private:
  EventSink& sink_;
  std::function<double()> clock_;
};

// Service "attribution"; events are stamped with `clock()`.
class Attribution {
 public:
  Attribution(EventSink& sink, std::function<double()> clock);
  void TrackEvent(std::string_view name, const ServiceFields& params);  // kind = name, fields = params

 private:
  EventSink& sink_;
  std::function<double()> clock_;
};

}  // namespace finlines
