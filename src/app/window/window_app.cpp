#include "app/window/window_app.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "app/save_location.h"
#include "app/session.h"
#include "app/tools/level_watch.h"
#include "app/window/debug_panel.h"
#include "app/window/window_drivers.h"
#include "app/window/window_input.h"
#include "app/window/window_sound.h"
#ifdef __EMSCRIPTEN__
#include <emscripten.h>

#include "app/web/window_page.h"
#endif
#include "platform/runner.h"
#include "render/debug_overlay.h"
#include "render/gl_context.h"
#include "render/rebuildable_renderer.h"
#include "render/scene_renderer.h"

namespace finlines {
namespace {

using Clock = std::chrono::steady_clock;

// A slow frame runs at most this many game steps; beyond that the game slows down rather than spiral.
constexpr int kMaxCatchUpSteps = 4;
const glm::ivec2 kScreenshotSize{540, 960};
constexpr int kTitleBarAllowance = 48;  // pixels
// Over one and a half frames at 60 per second: the display's refresh was missed.
constexpr double kMissedRefreshMs = 25.0;

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Wayland's client library complains on stderr when it has no runtime directory to find a server in.
bool WaylandReachable() {
  const char* display = std::getenv("WAYLAND_DISPLAY");
  return std::getenv("XDG_RUNTIME_DIR") != nullptr || (display && display[0] == '/');
}

// SDL's video for the whole run, so "no display" is told apart from failures that come later.
class Video {
 public:
  Video() {
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");  // the first click on the window plays
    if (!std::getenv("SDL_VIDEODRIVER") && !WaylandReachable())
      SDL_SetHint(SDL_HINT_VIDEODRIVER,
                  SdlDriversWithout(SDL_GetNumVideoDrivers, SDL_GetVideoDriver, {"wayland"}).c_str());
    started_ = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    if (!started_) reason_ = SDL_GetError();
  }
  ~Video() {
    if (started_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  Video(const Video&) = delete;
  Video& operator=(const Video&) = delete;

  bool started() const { return started_; }
  const std::string& reason() const { return reason_; }

  // Without a display SDL falls back to drivers that draw nowhere: fine for a screenshot, useless for
  // play, unless the player asked for that driver by name.
  bool onScreen() const {
    if (!started_) return false;
    std::string driver = SDL_GetCurrentVideoDriver();
    bool invisible = driver == "offscreen" || driver == "dummy";
    return !invisible || std::getenv("SDL_VIDEODRIVER") != nullptr;
  }

 private:
  bool started_ = false;
  std::string reason_;
};

// Closing the window, or SIGINT / SIGTERM, which SDL turns into a quit event.
bool IsQuit(const SDL_Event& event) {
  return event.type == SDL_QUIT ||
         (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE);
}

bool QuitRequested() {
  SDL_PumpEvents();
  return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0;
}

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  size_t index = static_cast<size_t>(std::ceil(fraction * static_cast<double>(values.size()))) - 1;
  return values[std::min(index, values.size() - 1)];
}

// What the debug log tells about a window run: how long frames took to make and to follow each other.
struct FrameStats {
  double firstFrameMs = 0.0;       // from the start of the run to the first frame presented
  std::vector<double> workMs;      // steps, drawing and presenting
  std::vector<double> intervalMs;  // from one present to the next
  std::vector<double> stepsMs;     // the game's own work per step, without drawing
  std::vector<double> glCalls;     // the renderer's GL calls, per frame drawn

  // The mean, as a browser's clock may be too coarse for single steps to read as more than 0.
  double StepsMeanMs() const {
    double total = 0.0;
    for (double ms : stepsMs) total += ms;
    return stepsMs.empty() ? 0.0 : total / static_cast<double>(stepsMs.size());
  }

  std::string Summary() const {
    return fmt::format(
        "window: {} frames; frame work median {:.2f} ms, 99th percentile {:.2f} ms; interval median {:.2f} "
        "ms, 99th percentile {:.2f} ms; first frame after {:.0f} ms; game step mean {:.3f} ms; GL calls per "
        "frame median {:.0f}, most {:.0f}",
        workMs.size(), Percentile(workMs, 0.5), Percentile(workMs, 0.99), Percentile(intervalMs, 0.5),
        Percentile(intervalMs, 0.99), firstFrameMs, StepsMeanMs(), Percentile(glCalls, 0.5),
        Percentile(glCalls, 1.0));
  }
};

// Portrait 540 x 960, made smaller on a screen too short for it so the whole tank shows; --window-size
// as given.
render::ContextOptions PlayContextOptions(const AppOptions& app) {
  render::ContextOptions options;
  if (app.windowSize) {
    options.size = {app.windowSize->width, app.windowSize->height};
    return options;
  }
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.h > 0) {
    int height = std::min(options.size.y, usable.h - kTitleBarAllowance);
    options.size = {options.size.x * height / options.size.y, height};
  }
  return options;
}

bool IsSoftwareRasteriser() {
  const GLubyte* name = glGetString(GL_RENDERER);
  std::string renderer = name ? reinterpret_cast<const char*>(name) : "";
  for (const char* soft : {"llvmpipe", "softpipe", "swrast"}) {
    if (renderer.find(soft) != std::string::npos) return true;
  }
  return false;
}

// Only a hint, to spare making a context twice: Mesa told to draw in software, or a Linux machine with no
// GPU device to draw with (a container, a CI runner, a virtual display).
bool SoftwareRasteriserLikely() {
  const char* forced = std::getenv("LIBGL_ALWAYS_SOFTWARE");
  if (forced && *forced && std::string_view(forced) != "0") return true;
  const char* gallium = std::getenv("GALLIUM_DRIVER");
  if (gallium && (std::string_view(gallium) == "llvmpipe" || std::string_view(gallium) == "softpipe"))
    return true;
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
  std::error_code error;
  for (const char* device : {"/dev/dri", "/dev/nvidiactl"}) {
    if (std::filesystem::exists(device, error)) return false;
  }
  return true;
#else
  return false;
#endif
}

struct PlayContext {
  std::unique_ptr<render::GlContext> context;
  int made = 1;  // 2 when the first context was asked for the other kind of rasteriser
};

// Mesa's software rasteriser spends enough of a frame on multisampling to miss 60 frames per second, and
// takes longer to make a multisampled context (docs/performance.md, "First frame"); there the window
// draws without it. Which rasteriser answers is known only once a context exists, so the first is asked
// for as the machine suggests and made again only when that guess was wrong. The window stays hidden: it
// shows once the game is ready to play in it.
PlayContext OpenPlayContext(const AppOptions& app) {
  render::ContextOptions options = PlayContextOptions(app);
  options.hidden = true;
  const int wanted = options.samples;
  if (SoftwareRasteriserLikely()) options.samples = 0;
  PlayContext play{std::make_unique<render::GlContext>(options)};
  const int fitting = IsSoftwareRasteriser() ? 0 : wanted;
  if (fitting != options.samples) {
    play.context.reset();
    options.samples = fitting;
    play.context = std::make_unique<render::GlContext>(options);
    play.made = 2;
  }
  return play;
}

// When each step of opening the window was done, from the start of the run: what the time to the first
// frame is made of.
struct StartTimes {
  double videoMs = 0.0;
  double contextMs = 0.0;
  double sessionMs = 0.0;
  int contextsMade = 1;

  std::string Summary(const render::GlContext& context, double readyMs) const {
    return fmt::format(
        "window: SDL video after {:.0f} ms, GL context after {:.0f} ms ({} samples, made {}), game session "
        "after {:.0f} ms, renderer and sound after {:.0f} ms",
        videoMs, contextMs, context.Samples(), contextsMade == 1 ? "once" : "twice", sessionMs, readyMs);
  }
};

// On a software rasteriser a crowd still misses the frame at half the pixels (its cost follows the
// triangles and their pixels, and the upscale and UI at full resolution come on top); the world may go a
// step further down there. The UI stays sharp.
constexpr float kSoftwareScaleFloor = 0.375f;

// The window bakes its font atlas once per font and keeps it in the user's cache; a page has no disk to
// keep it on. A software rasteriser draws the world at the render scale's floor from the first frame and
// climbs from there when frames are quick: starting higher made its first frames slow (docs/performance.md),
// and the window's full-resolution depth buffer, which the scaled world does not use.
render::RenderSettings WindowRenderSettings() {
  render::RenderSettings settings;
#ifndef __EMSCRIPTEN__
  settings.fontCacheDir = DefaultCacheDir().string();
#endif
  if (IsSoftwareRasteriser()) {
    settings.renderScale.minimum = kSoftwareScaleFloor;
    settings.renderScale.start = settings.renderScale.minimum;
  }
  return settings;
}

#ifdef __EMSCRIPTEN__
bool GlContextLost() {
  return PageGlContextLost();
}
bool GlContextKnownLost() {
  return PageGlContextKnownLost();
}
glm::ivec2 DrawingBufferSize(render::GlContext&) {
  return FitPageCanvas();
}
ScreenInsets SafeInsets() {
  return PageSafeInsets();
}
bool GameHeld() {
  return PageAsksToTurnUpright();
}
// WebGL draws after the frame's JavaScript has returned, so the work a page measures leaves the GPU out;
// the time between animation frames shows it once the display's refresh is missed.
constexpr bool kFramesJudgedByInterval = true;
#else
// A desktop driver's reset comes as an SDL event instead.
bool GlContextLost() {
  return false;
}
bool GlContextKnownLost() {
  return false;
}
glm::ivec2 DrawingBufferSize(render::GlContext& context) {
  return context.DrawableSize();
}
// A desktop window has no notch.
ScreenInsets SafeInsets() {
  return {};
}
// A desktop window keeps its upright column in any shape and never stops the game for it.
bool GameHeld() {
  return false;
}
constexpr bool kFramesJudgedByInterval = false;
#endif

bool IsGlReset(const SDL_Event& event) {
  return event.type == SDL_RENDER_DEVICE_RESET || event.type == SDL_RENDER_TARGETS_RESET;
}

// Wraps a long message at spaces into lines that fit the panel on a phone screen.
std::vector<std::string> Wrapped(const std::string& text, size_t width = 46) {
  std::vector<std::string> lines;
  std::string line;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    std::string word = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    if (word.size() > width && !line.empty()) {
      lines.push_back(line);
      line.clear();
    }
    for (; word.size() > width; word.erase(0, width)) lines.push_back(word.substr(0, width));
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(line);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// The debug panel at the top when it is shown, a level that failed to reload along the bottom.
std::vector<render::OverlayPanel> ToolPanels(Engine& engine, DebugPanel& debugPanel,
                                             const LevelWatcher* watcher, double frameMs) {
  std::vector<render::OverlayPanel> panels;
  if (debugPanel.visible())
    panels.push_back(
        {debugPanel.Lines(engine, engine.input().pointer.position, frameMs), glm::vec4(1.0f), true});
  if (watcher && !watcher->error().empty()) {
    std::vector<std::string> lines{"The level did not reload; the last good version runs:"};
    for (std::string& line : Wrapped(watcher->error())) lines.push_back(std::move(line));
    panels.push_back({lines, glm::vec4(1.0f, 0.55f, 0.5f, 1.0f), false});
  }
  return panels;
}

// The playable window: a fixed game step, drawn and presented every frame, until the player quits or
// --seconds of game time have run.
class WindowLoop {
 public:
  WindowLoop(const AppOptions& options, AppSession& session, Clock::time_point started, PlayContext context,
             const StartTimes& times)
      : options_(options),
        engine_(*session.engine),
        debugPanel_(engine_),
        context_(std::move(context.context)),
        renderer_(*context_, WindowRenderSettings()),
        sound_(options.mute, engine_.log()),
        cues_(engine_),
        started_(started),
        step_(1.0 / options.fps) {
    engine_.log().Write("window: " + context_->Description());
    engine_.log().Write(times.Summary(*context_, MillisecondsSince(started_)));
    engine_.log().Write(
        fmt::format("window: drawing the world at scale {:.3f} to start", renderer_.get()->renderScale()));
    SDL_ShowWindow(context_->Window());
    if (!session.script) engine_.SetInputSource(&input_);
    if (options.watch) watcher_ = std::make_unique<LevelWatcher>(engine_);
    if (options.inspect) debugPanel_.Press(DebugPanel::Key::Toggle);
  }

  ~WindowLoop() {
    if (!options_.script) engine_.SetInputSource(nullptr);
  }

  void Run() {
    Begin();
    while (Frame()) WaitForNextStep(last_);
    End();
  }

  void Begin() {
    backlog_ = step_;  // the first frame shows the scene after its first step
    last_ = Clock::now();
  }

  // One frame: events, game steps, sounds, drawing. False once the player quit or the time is up.
  bool Frame() {
    if (!ReadEvents()) return false;
    Clock::time_point frameStart = Clock::now();
    backlog_ += std::chrono::duration<double>(frameStart - last_).count();
    last_ = frameStart;
    StepGame();
    Watch(frameStart);
    PlaySounds();
    Present(frameStart);
    return !TimeIsUp();
  }

  void End() {
    ShowDrawnFrame();
    engine_.log().Write(stats_.Summary());
  }

  // A page hidden in the background gets no frames; the game resumes where it stopped rather than
  // catching up on the time it was away.
  void Resume() {
    last_ = Clock::now();
    lastPresent_ = last_;  // the time away is no frame's
  }

  Engine& engine() { return engine_; }
  double StepsMeanMs() const { return stats_.StepsMeanMs(); }
#ifdef __EMSCRIPTEN__
  PageLoopFacts Facts() {
    render::SceneRenderer* renderer = renderer_.get();
    return {.stepMeanMs = stats_.StepsMeanMs(),
            .drawing = renderer != nullptr,
            .glRebuilds = renderer_.rebuilds(),
            .renderScale = renderer ? renderer->renderScale() : 0.0f,
            .steps = stepsDone_,
            .steppingMs = steppingMs_};
  }
#endif

 private:
  bool ReadEvents() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      if (IsQuit(event)) return false;
      if (DebugPanelKey(event)) continue;
      if (IsGlReset(event)) {
        glReset_ = true;
        continue;
      }
      input_.Queue(event);
    }
    return true;
  }

  void StepGame() {
    glm::ivec2 size = context_->WindowSize();
    engine_.screenSize = Vec2(size);
    engine_.safeInsets = SafeInsets();
    drawingBuffer_ = DrawingBufferSize(*context_);
    input_.SetWindowSize(Vec2(size));
    int steps = 0;
    Clock::time_point start = Clock::now();
    while (backlog_ >= step_ && steps < kMaxCatchUpSteps && !TimeIsUp()) {
      if (!debugPanel_.MayStep() || GameHeld()) {
        backlog_ = 0.0;  // a paused game owes no frames
        break;
      }
      engine_.Step(static_cast<float>(step_));
      backlog_ -= step_;
      ++steps;
      ++stepsDone_;
    }
    if (backlog_ >= step_) backlog_ = std::fmod(backlog_, step_);
    if (steps == 0) return;
    const double ms = MillisecondsSince(start);
    stats_.stepsMs.push_back(ms / steps);
    steppingMs_ += ms;
  }

  void PlaySounds() {
    for (Sound sound : cues_.Take()) {
      engine_.log().Write(fmt::format("sound: {}", SoundName(sound)));
      sound_.Play(sound);
    }
  }

  // F1 shows the debug panel, F2 pauses, F3 steps one frame; the game never sees these keys.
  bool DebugPanelKey(const SDL_Event& event) {
    if (event.type != SDL_KEYDOWN) return false;
    switch (event.key.keysym.sym) {
      case SDLK_F1:
        debugPanel_.Press(DebugPanel::Key::Toggle);
        return true;
      case SDLK_F2:
        debugPanel_.Press(DebugPanel::Key::Pause);
        return true;
      case SDLK_F3:
        debugPanel_.Press(DebugPanel::Key::Step);
        return true;
      default:
        return false;
    }
  }

  // Looks at the level's files twice a second; a failed reload is reported once, then shown on screen.
  void Watch(Clock::time_point now) {
    if (!watcher_ || now - lastWatch_ < std::chrono::milliseconds(500)) return;
    lastWatch_ = now;
    std::string before = watcher_->error();
    if (watcher_->Poll()) std::cerr << "finlines: --watch: reloaded the level\n";
    if (!watcher_->error().empty() && watcher_->error() != before)
      std::cerr << "finlines: --watch: " << watcher_->error() << "; the last good version keeps running\n";
  }

  // On a software rasteriser showing a frame waits for its threads to draw it, so a frame is shown at
  // the next one, once that one's steps are done and its picture laid out: its threads and this one work
  // at once, for a frame more between input and screen. A GPU draws on its own meanwhile anyway: there
  // each frame is shown at once, and so is the first frame everywhere.
  void Present(Clock::time_point frameStart) {
    if (!ReadyToDraw()) return;
    render::SceneRenderer& renderer = *renderer_.get();
    const std::uint64_t glCallsBefore = render::glCallCount;
    double lastMs = stats_.workMs.empty() ? 0.0 : stats_.workMs.back();
    try {
      const render::DrawList list = render::BuildWithOverlays(
          renderer, engine_, ToolPanels(engine_, debugPanel_, watcher_.get(), lastMs));
      ShowDrawnFrame();
      renderer.DrawListTo(list, 0, drawingBuffer_);
    } catch (const std::exception&) {
      // A context lost during the frame fails its GL calls (an incomplete framebuffer, say).
      if (!GlContextLost()) throw;
      DropRenderer();
      return;
    }
    // On the desktop a software rasteriser's threads draw the frame while this one steps the next.
    context_->Flush();
    stats_.glCalls.push_back(static_cast<double>(render::glCallCount - glCallsBefore));
    drawnNotShown_ = true;
    if (!showFramesLate_ || stats_.workMs.empty()) ShowDrawnFrame();
    stats_.workMs.push_back(MillisecondsSince(frameStart));
    const float scale = renderer.renderScale();
    if (renderer.ReportFrameWork(FrameTimeForScale()) != scale)
      engine_.log().Write(fmt::format("window: render scale {:.3f}", renderer.renderScale()));
  }

  double FrameTimeForScale() const {
    const double work = stats_.workMs.back();
    if (!kFramesJudgedByInterval || stats_.intervalMs.empty()) return work;
    const double interval = stats_.intervalMs.back();
    return interval > kMissedRefreshMs ? std::max(work, interval) : work;
  }

  // A lost GL context (a page's WebGL context) or a reset one (a desktop driver) draws nothing until it
  // is back; the game steps on meanwhile, and then every GL resource is made again.
  bool ReadyToDraw() {
    if (GlContextKnownLost()) {
      if (renderer_.get()) DropRenderer();
      return false;
    }
    if (glReset_) {
      glReset_ = false;
      DropRenderer();
    }
    if (renderer_.get()) return true;
    try {
      renderer_.Rebuild();
    } catch (const std::exception&) {
      if (GlContextLost()) return false;  // lost again before it could be used
      throw;
    }
    lastPresent_ = Clock::now();  // the time without drawing is no frame's
    engine_.log().Write("window: GL context back; every GL resource made again");
    return true;
  }

  void DropRenderer() {
    renderer_.Lost();
    drawnNotShown_ = false;
    engine_.log().Write("window: GL context lost; drawing paused while the game plays on");
  }

  void ShowDrawnFrame() {
    if (!drawnNotShown_) return;
    context_->Present();
    drawnNotShown_ = false;
    if (framesShown_++ == 0)
      stats_.firstFrameMs = MillisecondsSince(started_);
    else
      stats_.intervalMs.push_back(MillisecondsSince(lastPresent_));
    lastPresent_ = Clock::now();
  }

  bool TimeIsUp() const {
    return options_.secondsGiven && stepsDone_ >= FramesIn(options_.seconds, options_.fps);
  }

  // Where vsync does not hold the frame back (no compositor, software GL), sleep until the next step is
  // due instead of drawing the same picture again.
  void WaitForNextStep(Clock::time_point frameStart) const {
    double elapsed = std::chrono::duration<double>(Clock::now() - frameStart).count();
    double due = step_ - backlog_ - elapsed;
    if (due > 0.0) SDL_Delay(static_cast<Uint32>(std::ceil(due * 1000.0)));  // late rather than a step short
  }

  const AppOptions& options_;
  Engine& engine_;
  DebugPanel debugPanel_;
  std::unique_ptr<LevelWatcher> watcher_;
  Clock::time_point lastWatch_;
  std::unique_ptr<render::GlContext> context_;
  render::RebuildableRenderer renderer_;
  bool glReset_ = false;
  glm::ivec2 drawingBuffer_{0};
  WindowInput input_;
  SoundPlayer sound_;
  SoundCues cues_;
  Clock::time_point started_;
  Clock::time_point last_;
  Clock::time_point lastPresent_;
  FrameStats stats_;
  double step_;
  double backlog_ = 0.0;
  long long stepsDone_ = 0;
  double steppingMs_ = 0.0;  // the time all those steps took
  const bool showFramesLate_ = IsSoftwareRasteriser();
  bool drawnNotShown_ = false;
  long long framesShown_ = 0;
};

#ifdef __EMSCRIPTEN__
// The browser owns the loop: one frame per animation frame, and the run outlives this call (main returns
// to the page), so everything it needs lives on the heap until the run ends.
struct PageRun {
  AppOptions options;
  std::unique_ptr<AppSession> session;
  std::unique_ptr<WindowLoop> loop;
};

void EndPageRun(PageRun* run) {
  emscripten_cancel_main_loop();
  ExitCodeOf(std::cerr, [&] {
    if (run->loop) run->loop->End();
    SetPageEngine(nullptr);
    run->loop.reset();
    FinishSession(*run->session, run->options);
    return kExitOk;
  });
  PageFrameDone();
  delete run;
}

void PageFrame(void* data) {
  auto* run = static_cast<PageRun*>(data);
  bool more = false;
  int code = ExitCodeOf(std::cerr, [&] {
    if (PageResumed()) run->loop->Resume();
    more = run->loop->Frame();
    return kExitOk;
  });
  PageFrameDone();
  if (code != kExitOk || !more) EndPageRun(run);
}

int PlayInWindow(const AppOptions& options, Clock::time_point started) {
  auto* run = new PageRun{options, nullptr, nullptr};
  StartTimes times;
  times.videoMs = MillisecondsSince(started);
  run->session = OpenSession(run->options, std::cerr);
  times.sessionMs = MillisecondsSince(started);
  PlayContext context = OpenPlayContext(run->options);
  times.contextMs = MillisecondsSince(started);
  times.contextsMade = context.made;
  run->loop = std::make_unique<WindowLoop>(run->options, *run->session, started, std::move(context), times);
  WindowLoop* loop = run->loop.get();
  SetPageEngine(&loop->engine(), [loop] { return loop->Facts(); });
  run->loop->Begin();
  emscripten_set_main_loop_arg(PageFrame, run, 0, 1);  // does not return
  return kExitOk;
}
#else
// The session (reading and checking the levels, opening the store) is game work without SDL or GL, so it
// runs beside the opening of the window, which is mostly loading the GL driver.
int PlayInWindow(const AppOptions& options, Clock::time_point started) {
  StartTimes times;
  times.videoMs = MillisecondsSince(started);
  std::future<std::unique_ptr<AppSession> > opening = std::async(std::launch::async, [&] {
    std::unique_ptr<AppSession> session = OpenSession(options, std::cerr);
    times.sessionMs = MillisecondsSince(started);
    return session;
  });
  PlayContext context;
  try {
    context = OpenPlayContext(options);
  } catch (...) {
    opening.wait();  // the session's own error, if any, is the one to tell
    opening.get();
    throw;
  }
  times.contextMs = MillisecondsSince(started);
  times.contextsMade = context.made;
  std::unique_ptr<AppSession> session = opening.get();
  AdoptSceneThings();  // the worker is done with the session's scene
  {
    WindowLoop loop(options, *session, started, std::move(context), times);
    loop.Run();
  }
  FinishSession(*session, options);
  return kExitOk;
}
#endif

glm::ivec2 ScreenshotSize(const AppOptions& app) {
  return app.windowSize ? glm::ivec2{app.windowSize->width, app.windowSize->height} : kScreenshotSize;
}

render::GlContext OpenScreenshotContext(glm::ivec2 size) {
  render::ContextOptions options;
  options.hidden = true;
  options.size = size;
  options.vsync = false;
  options.samples = 0;  // the shot is drawn offscreen, multisampled there
  try {
    return render::GlContext(options);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(fmt::format("--screenshot: {}; run it under xvfb-run -a", e.what()));
  }
}

// Steps like a headless run in a hidden window, then draws the last frame offscreen into the PNG. The
// renderer sees every frame, so effects are as far along as they would be on screen.
int TakeScreenshot(const AppOptions& options) {
  CheckWritableFile(*options.screenshot, "--screenshot");
  std::unique_ptr<AppSession> session = OpenSession(options, std::cerr);
  Engine& engine = *session->engine;
  const glm::ivec2 size = ScreenshotSize(options);
  render::GlContext context = OpenScreenshotContext(size);
  render::SceneRenderer renderer(context);
  engine.screenSize = Vec2(size);
  DebugPanel debugPanel(engine);
  if (options.inspect) debugPanel.Press(DebugPanel::Key::Toggle);
  std::unique_ptr<LevelWatcher> watcher;
  if (options.watch) watcher = std::make_unique<LevelWatcher>(engine);
  if (!QuitRequested()) {
    FixedStepRunner::AtFps(engine, options.fps).Frames(FramesIn(options.seconds, options.fps), [&] {
      if (watcher) watcher->Poll();
      renderer.Build(engine);
      return !QuitRequested();
    });
  }
  render::SaveScreenshotWithOverlays(renderer, engine, options.screenshot->string(), size,
                                     ToolPanels(engine, debugPanel, watcher.get(), 0.0));
  FinishSession(*session, options);
  return kExitOk;
}

}  // namespace

int RunWindow(const AppOptions& options) {
  Clock::time_point started = Clock::now();
  Video video;
  if (options.screenshot && !video.started()) {
    std::cerr << "finlines: --screenshot needs a display or an offscreen driver and SDL has none ("
              << video.reason() << "); run it under xvfb-run -a\n";
    return kExitFailure;
  }
  if (!options.screenshot && !video.onScreen()) {
    std::cerr << "finlines: there is no display to open the window on; use --headless to run without one\n";
    return kExitFailure;
  }
  return ExitCodeOf(std::cerr, [&] {
    return options.screenshot ? TakeScreenshot(options) : PlayInWindow(options, started);
  });
}

}  // namespace finlines
