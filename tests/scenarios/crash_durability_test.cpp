// The real game killed at random moments while it earns and buys: the store it leaves must be whole and
// hold exactly what the game had written up to some moment. And a store file that is broken must never
// stop the game: it is kept aside and the game starts on a new one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/app_test_support.h"
#include "app/game_types.h"
#include "app/tools/script.h"
#include "platform/engine.h"
#include "platform/runner.h"
#include "platform/settings_store.h"
#include "support/portable_test.h"

extern char** environ;

namespace finlines::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Values = std::map<std::string, int32_t>;

constexpr double kRunSeconds = 120.0;  // simulated; the child is killed long before the end, or not at all
constexpr int32_t kRichStart = 100000;
constexpr int kKills = 240;
constexpr int kMaxThreads = 8;
const char* const kAssets = FINLINES_SOURCE_DIR "/assets";

// Draws every fish in turn to the drop point and buys a fish and an upgrade every second.
Json EarnAndBuyScript() {
  Json steps = Json::array();
  for (int i = 0; i < static_cast<int>(kRunSeconds); ++i) {
    double at = 3.5 + i;
    steps.push_back(
        {{"at", at}, {"drag", {{"tag", "fish"}, {"index", i % 4}, {"to", "@DropPoint"}, {"seconds", 0.4}}}});
    steps.push_back({{"at", at + 0.5}, {"click", "AddFishButton"}});
    steps.push_back({{"at", at + 0.7}, {"click", "IncomeButton"}});
    // On to the next level once one is done: the tutorial's level hides its shop when it completes.
    steps.push_back({{"at", at + 0.8}, {"click", "NextButton"}});
  }
  return {{"steps", steps}};
}

// Keeps every write in order, so a store left by a crash can be matched against each moment of the run.
class RecordingStore final : public SettingsStore {
 public:
  explicit RecordingStore(const Values& start) {
    for (const auto& [key, value] : start) values_.SetInt(key, value);
  }
  int32_t GetInt(std::string_view key) const override { return values_.GetInt(key); }
  void SetInt(std::string_view key, int32_t value) override {
    values_.SetInt(key, value);
    writes.emplace_back(std::string(key), value);
  }
  void SetInts(std::span<const StoreWrite> batch) override {
    for (const auto& [key, value] : batch) SetInt(key, value);
  }
  std::vector<std::pair<std::string, int32_t>> All() const override { return values_.All(); }
  void Reset() override { ADD_FAILURE() << "the game never resets the store"; }

  std::vector<std::pair<std::string, int32_t>> writes;

 private:
  MemorySettingsStore values_;
};

// What the child writes, found by playing the same run in this process: same data, seed, script and
// start values give the same frames.
struct Reference {
  Values start;
  std::vector<std::pair<std::string, int32_t>> writes;
};

Reference Replay(const Values& start, const std::string& scriptText) {
  RegisterGameTypes();
  RecordingStore store(start);
  MemoryEventSink events;
  EngineOptions options;
  options.assetsDir = kAssets;
  options.seed = 1;
  {
    Engine engine(options, store, events);
    ScriptPlayer player(ParseScript(scriptText, "earn.json"));
    engine.SetInputSource(&player);
    engine.OpenScene(0);
    FixedStepRunner::AtFps(engine, 60).Frames(FramesIn(kRunSeconds, 60));
    engine.Shutdown();
    engine.SetInputSource(nullptr);
  }
  return {start, store.writes};
}

// The number of writes after which the store held exactly `found`; empty when no moment matches.
std::optional<size_t> MomentOf(const Reference& reference, const Values& found) {
  Values state = reference.start;
  if (state == found) return 0;
  for (size_t i = 0; i < reference.writes.size(); ++i) {
    state[reference.writes[i].first] = reference.writes[i].second;
    if (state == found) return i + 1;
  }
  return std::nullopt;
}

pid_t Spawn(const std::vector<std::string>& args, const fs::path& output) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

// The exit code, or -signal when a signal ended the child.
int Wait(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1000;
}

// The exit code as Wait gives it, once the child has ended; empty while it runs.
std::optional<int> Ended(pid_t pid) {
  int status = 0;
  pid_t done;
  while ((done = ::waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
  }
  if (done != pid) return std::nullopt;
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1000;
}

// The cores this process may use (taskset narrows them), not the machine's.
int UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

std::vector<std::string> GameArgs(const fs::path& save, const fs::path& script, double seconds) {
  return {FINLINES_BINARY_DIR "/src/app/finlines",
          "--headless",
          "--seed",
          "1",
          "--seconds",
          std::to_string(seconds),
          "--assets",
          kAssets,
          "--script",
          script.string(),
          "--save",
          save.string()};
}

void WriteStart(const fs::path& save, const Values& start) {
  std::string notice;
  std::unique_ptr<SqliteSettingsStore> store = SqliteSettingsStore::Open(save, &notice);
  for (const auto& [key, value] : start) store->SetInt(key, value);
}

// Reads the file as SQLite sees it, without the game: the integrity check and every row, each of which
// must be a 32-bit integer. Answers an error text on the first problem.
std::string ReadRaw(const fs::path& file, Values& values) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    std::string why = db ? sqlite3_errmsg(db) : "cannot open";
    sqlite3_close(db);
    return why;
  }
  std::string problem;
  auto each = [&](const char* sql, auto&& onRow) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
      problem = sqlite3_errmsg(db);
      return;
    }
    int code;
    while ((code = sqlite3_step(statement)) == SQLITE_ROW) onRow(statement);
    if (code != SQLITE_DONE && problem.empty()) problem = sqlite3_errmsg(db);
    sqlite3_finalize(statement);
  };
  each("PRAGMA integrity_check", [&](sqlite3_stmt* row) {
    std::string verdict = reinterpret_cast<const char*>(sqlite3_column_text(row, 0));
    if (verdict != "ok") problem = "integrity check: " + verdict;
  });
  each("SELECT key, value FROM settings", [&](sqlite3_stmt* row) {
    std::string key = reinterpret_cast<const char*>(sqlite3_column_text(row, 0));
    int64_t value = sqlite3_column_int64(row, 1);
    if (sqlite3_column_type(row, 1) != SQLITE_INTEGER || value < INT32_MIN || value > INT32_MAX)
      problem = "key " + key + " does not hold a 32-bit integer";
    values[key] = static_cast<int32_t>(value);
  });
  sqlite3_close(db);
  return problem;
}

std::string Describe(const Values& values) {
  std::string text;
  for (const auto& [key, value] : values) text += key + "=" + std::to_string(value) + " ";
  return text;
}

class CrashDurabilityTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    script = new std::string(EarnAndBuyScript().dump());
    rich = new Reference(Replay({{"money", kRichStart}}, *script));
    fresh = new Reference(Replay({}, *script));
  }
  static void TearDownTestSuite() {
    delete script;
    delete rich;
    delete fresh;
  }

  static std::string* script;
  static Reference* rich;   // starts with money to spend
  static Reference* fresh;  // starts without a store file, so a kill can hit its creation
};
std::string* CrashDurabilityTest::script = nullptr;
Reference* CrashDurabilityTest::rich = nullptr;
Reference* CrashDurabilityTest::fresh = nullptr;

// Reads the store of a running game from beside it, without writing, and tells how far through the
// reference run's writes it is. The game is never slowed or paused by it: SQLite readers do not block
// a writer in WAL mode.
class StoreWatcher {
 public:
  StoreWatcher(fs::path file, const Reference& reference)
      : file_(std::move(file)), reference_(reference), state_(reference.start) {}
  ~StoreWatcher() { Close(); }
  StoreWatcher(const StoreWatcher&) = delete;
  StoreWatcher& operator=(const StoreWatcher&) = delete;

  // The number of writes the store holds now (searched forward from the last answer, since the run
  // only moves on); empty while the store cannot be read yet.
  std::optional<size_t> Moment() {
    std::optional<Values> found = Read();
    if (!found) return std::nullopt;
    Values state = state_;
    for (size_t m = moment_; m <= reference_.writes.size(); ++m) {
      if (m > moment_) state[reference_.writes[m - 1].first] = reference_.writes[m - 1].second;
      if (state == *found) {
        moment_ = m;
        state_ = std::move(state);
        break;
      }
    }
    return moment_;
  }

  // Before the game is killed: a reader left open would be the store's last connection, and closing
  // it then would checkpoint the log into the file that is to be checked as the game left it.
  void Close() {
    sqlite3_finalize(select_);
    sqlite3_close(db_);
    select_ = nullptr;
    db_ = nullptr;
  }

 private:
  std::optional<Values> Read() {
    if (!db_ && !Open()) return std::nullopt;
    Values found;
    int code;
    while ((code = sqlite3_step(select_)) == SQLITE_ROW) {
      found[reinterpret_cast<const char*>(sqlite3_column_text(select_, 0))] = sqlite3_column_int(select_, 1);
    }
    sqlite3_reset(select_);
    if (code != SQLITE_DONE) return std::nullopt;
    return found;
  }
  bool Open() {
    if (!fs::exists(file_)) return false;
    bool ready =
        sqlite3_open_v2(file_.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db_, "SELECT key, value FROM settings", -1, &select_, nullptr) == SQLITE_OK;
    if (!ready) Close();  // not made yet: its table comes with the game's first steps
    return ready;
  }

  fs::path file_;
  const Reference& reference_;
  Values state_;
  size_t moment_ = 0;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* select_ = nullptr;
};

struct KillOutcome {
  std::optional<size_t> moment;  // writes survived, when the store matches a moment of the run
  bool finished = false;         // the child ended before the kill
  std::string problem;
};

// Runs the child until its store shows `writes` of the reference run's writes (0: until the file
// exists), however fast this machine runs it, then kills it. Answers the child's end as Wait does.
int RunUntilWrites(pid_t pid, const fs::path& save, const Reference& reference, size_t writes) {
  StoreWatcher watcher(save, reference);
  for (;;) {
    if (std::optional<int> code = Ended(pid)) return *code;
    if (writes == 0 ? fs::exists(save) : watcher.Moment().value_or(0) >= writes) break;
    std::this_thread::sleep_for(std::chrono::microseconds(200));  // pacing only: leaves the core to the game
  }
  watcher.Close();
  ::kill(pid, SIGKILL);
  return Wait(pid);
}

// One child: started on a rich store (or none), killed once its store holds `writes` of its writes,
// its store checked.
KillOutcome KillOnce(const fs::path& dir, const Reference& reference, bool withStore, size_t writes,
                     const std::string& scriptText) {
  fs::create_directories(dir);
  fs::path save = dir / "save.db", scriptFile = dir / "earn.json";
  std::ofstream(scriptFile) << scriptText;
  if (withStore) WriteStart(save, reference.start);
  KillOutcome outcome;
  pid_t pid = Spawn(GameArgs(save, scriptFile, kRunSeconds), dir / "output.txt");
  if (pid < 0) {
    outcome.problem = "cannot start the game";
    return outcome;
  }
  int code = RunUntilWrites(pid, save, reference, writes);
  outcome.finished = code != -SIGKILL;
  if (outcome.finished && code != 0) {
    outcome.problem = "the game ended with " + std::to_string(code) + ": " + ReadFile(dir / "output.txt");
    return outcome;
  }
  Values found;
  if (!fs::exists(save)) {  // killed before the store was made
    outcome.moment = 0;
    return outcome;
  }
  outcome.problem = ReadRaw(save, found);
  if (!outcome.problem.empty()) return outcome;
  outcome.moment = MomentOf(reference, found);
  if (!outcome.moment) {
    outcome.problem = "the store holds a state the game never had: " + Describe(found);
    return outcome;
  }
  // The game itself takes the store as it is: nothing moved aside, every key as SQLite read it.
  std::string notice;
  std::unique_ptr<SqliteSettingsStore> reopened = SqliteSettingsStore::Open(save, &notice);
  std::vector<std::pair<std::string, int32_t>> all = reopened->All();
  Values read(all.begin(), all.end());
  if (!notice.empty() || read != found)
    outcome.problem = "the game does not read the store as left: " + notice;
  return outcome;
}

TEST_F(CrashDurabilityTest, TheInProcessReplayWritesWhatTheGameWrites) {
  FINLINES_SKIP_UNDER_NODE("starts the executable as a process");
  TempDir dir;
  fs::path scriptFile = dir / "earn.json";
  std::ofstream(scriptFile) << *script;
  WriteStart(dir / "save.db", rich->start);
  pid_t pid = Spawn(GameArgs(dir / "save.db", scriptFile, kRunSeconds), dir / "output.txt");
  ASSERT_GT(pid, 0);
  ASSERT_EQ(Wait(pid), 0) << ReadFile(dir / "output.txt");
  Values found;
  ASSERT_EQ(ReadRaw(dir / "save.db", found), "");
  Values end = rich->start;
  for (const auto& [key, value] : rich->writes) end[key] = value;
  EXPECT_EQ(found, end) << Describe(found) << "\nreplayed: " << Describe(end);
  // The run is worth killing: it earns and spends all the time.
  size_t moneyWrites = 0;
  for (const auto& write : rich->writes) moneyWrites += write.first == "money";
  EXPECT_GT(moneyWrites, 100u);
  EXPECT_GT(rich->writes.size(), 500u);
}

TEST_F(CrashDurabilityTest, AKilledGameLeavesAWholeStoreAtSomeMomentOfItsRun) {
  FINLINES_SKIP_UNDER_NODE("starts the executable as a process and kills it with a signal");
  TempDir dir;
  // Each kill waits for a number of the run's writes, drawn all through the run, so the kills land
  // while the game writes on a slow machine as on a fast one. A run on a new store can also be killed
  // as its file appears. One child per core: a child mostly waits for its disk, its watcher sleeps.
  const int threads = std::clamp(UsableCores(), 1, kMaxThreads);
  std::atomic<int> next{0};
  std::mutex lock;
  std::vector<std::string> problems;
  int midRun = 0, finished = 0;
  auto worker = [&](int thread) {
    std::mt19937 random(static_cast<unsigned>(thread) * 7919u + 17u);
    for (int i; (i = next++) < kKills;) {
      bool withStore = i % 4 != 0;
      const Reference& reference = withStore ? *rich : *fresh;
      size_t last = reference.writes.size() - 1;
      size_t writes = std::uniform_int_distribution<size_t>(withStore ? 1 : 0, last)(random);
      KillOutcome outcome =
          KillOnce(dir / ("kill-" + std::to_string(i)), reference, withStore, writes, *script);
      std::lock_guard<std::mutex> guard(lock);
      if (!outcome.problem.empty()) problems.push_back("kill " + std::to_string(i) + ": " + outcome.problem);
      finished += outcome.finished;
      midRun += outcome.moment && *outcome.moment > 0 && *outcome.moment < reference.writes.size();
      std::error_code ignored;
      fs::remove_all(dir / ("kill-" + std::to_string(i)), ignored);
    }
  };
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) pool.emplace_back(worker, t);
  for (std::thread& t : pool) t.join();

  for (const std::string& p : problems) ADD_FAILURE() << p;
  RecordProperty("kills", kKills);
  RecordProperty("midRun", midRun);
  RecordProperty("threads", threads);
  // Most kills must land while the game is writing, or the test proves nothing.
  EXPECT_GE(midRun, kKills / 2) << finished << " runs ended before their kill, on " << threads << " threads";
}

// --- broken store files ---

struct BadStore {
  const char* name;
  std::function<void(const fs::path& file)> spoil;
};
void PrintTo(const BadStore& c, std::ostream* os) {
  *os << c.name;
}

void Truncate(const fs::path& file, uintmax_t size) {
  fs::resize_file(file, std::min(size, fs::file_size(file)));
}

void Overwrite(const fs::path& file, std::streamoff at, const std::string& bytes) {
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(at);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Noise(size_t size) {
  std::mt19937 random(5);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

class BadStoreTest : public ::testing::TestWithParam<BadStore> {};

TEST_P(BadStoreTest, TheGameStartsOnANewStoreAndKeepsTheBadFileAside) {
  FINLINES_SKIP_UNDER_NODE("starts the executable as a process");
  TempDir dir;
  fs::path save = dir / "save.db";
  WriteStart(save, {{"money", 77}, {"levelNumber", 3}, {"lvl1Fish", 2}});
  GetParam().spoil(save);
  std::string before = ReadFile(save);

  std::string command = "--headless --seconds 5 --assets " + Quote(kAssets) + " --save " + Quote(save);
  finlines::testing::Run run = RunFinlines(command, dir.path());
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.err.find("could not be used because"), std::string::npos) << run.err;

  std::vector<fs::path> aside;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    if (entry.path().filename().string().rfind("save.db.corrupt-", 0) == 0 &&
        entry.path().filename().string().find("-wal") == std::string::npos &&
        entry.path().filename().string().find("-shm") == std::string::npos)
      aside.push_back(entry.path());
  }
  ASSERT_EQ(aside.size(), 1u) << run.err;
  EXPECT_EQ(ReadFile(aside.front()), before) << "the bad file is kept as it was";
  EXPECT_NE(run.err.find(aside.front().filename().string()), std::string::npos) << run.err;

  Values found;
  EXPECT_EQ(ReadRaw(save, found), "");
  EXPECT_EQ(found["levelNumber"], 1) << "a new game began: " << Describe(found);
  EXPECT_EQ(found.count("money"), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadStoreTest,
    ::testing::Values(BadStore{"Empty", [](const fs::path& f) { Truncate(f, 0); }},
                      BadStore{"CutInsideTheHeader", [](const fs::path& f) { Truncate(f, 50); }},
                      BadStore{"CutAfterTheFirstPage", [](const fs::path& f) { Truncate(f, 4096); }},
                      BadStore{"CutInHalf", [](const fs::path& f) { Truncate(f, fs::file_size(f) / 2); }},
                      BadStore{"NoiseInsteadOfADatabase",
                               [](const fs::path& f) { std::ofstream(f, std::ios::binary) << Noise(8192); }},
                      BadStore{"HeaderOverwritten", [](const fs::path& f) { Overwrite(f, 0, Noise(100)); }},
                      BadStore{"TablePageOverwritten",
                               [](const fs::path& f) { Overwrite(f, 4096 + 8, Noise(600)); }},
                      BadStore{"SomeoneElsesDatabase",
                               [](const fs::path& f) {
                                 fs::remove(f);
                                 sqlite3* db = nullptr;
                                 sqlite3_open(f.c_str(), &db);
                                 sqlite3_exec(db,
                                              "CREATE TABLE notes(text); INSERT INTO notes VALUES ('hi');",
                                              nullptr, nullptr, nullptr);
                                 sqlite3_close(db);
                               }},
                      BadStore{"ATriggerThatDropsEveryWrite",
                               [](const fs::path& f) {
                                 sqlite3* db = nullptr;
                                 sqlite3_open(f.c_str(), &db);
                                 sqlite3_exec(db,
                                              "CREATE TRIGGER keep BEFORE UPDATE ON settings "
                                              "BEGIN SELECT RAISE(IGNORE); END;",
                                              nullptr, nullptr, nullptr);
                                 sqlite3_close(db);
                               }},
                      BadStore{"AValueThatIsNotAnInteger",
                               [](const fs::path& f) {
                                 sqlite3* db = nullptr;
                                 sqlite3_open(f.c_str(), &db);
                                 sqlite3_exec(db, "UPDATE settings SET value = 'lots' WHERE key = 'money';",
                                              nullptr, nullptr, nullptr);
                                 sqlite3_close(db);
                               }}),
    [](const ::testing::TestParamInfo<BadStore>& info) { return std::string(info.param.name); });

TEST(UnreadableStoreTest, TheGameStartsOnANewStoreAndKeepsTheUnreadableFileAside) {
  FINLINES_SKIP_UNDER_NODE("starts the executable as a process");
  TempDir dir;
  fs::path save = dir / "save.db";
  WriteStart(save, {{"money", 77}});
  ::chmod(save.c_str(), 0);
  if (::access(save.c_str(), R_OK) == 0) GTEST_SKIP() << "this user reads files whatever their mode (root)";
  finlines::testing::Run run =
      RunFinlines("--headless --seconds 5 --assets " + Quote(kAssets) + " --save " + Quote(save), dir.path());
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.err.find("cannot be read and written"), std::string::npos) << run.err;
  Values found;
  EXPECT_EQ(ReadRaw(save, found), "");
  EXPECT_EQ(found.count("money"), 0u);
}

// --- a save under pressure: full disks, size limits, a second game ---

// Runs the game with the file size limit at `limitBytes`, as `ulimit -f` would set it. Its output comes
// through a pipe, which the limit does not apply to.
int RunWithFileSizeLimit(const std::vector<std::string>& args, rlim_t limitBytes, std::string& output) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return -1000;
  const pid_t pid = fork();
  if (pid == 0) {
    ::dup2(pipeEnds[1], 1);
    ::dup2(pipeEnds[1], 2);
    ::close(pipeEnds[0]);
    ::signal(SIGXFSZ, SIG_DFL);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = limitBytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    _exit(127);
  }
  ::close(pipeEnds[1]);
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, size_t(n));
  ::close(pipeEnds[0]);
  return Wait(pid);
}

TEST(StorePressureTest, NoRoomToWriteIsReportedAndTheSaveIsKept) {
  FINLINES_SKIP_UNDER_NODE("starts the executable as a process");
  struct Case {
    const char* name;
    rlim_t limit;
    int code;
    const char* message;
  };
  // At the start nothing may grow (the log cannot be made); in play the log outgrows 64 KiB.
  const Case cases[] = {{"at the start", 0, 2, "the disk is full or the file size limit is reached"},
                        {"while playing", 64 * 1024, 1, "cannot save"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::path save = dir / "save.db", script = dir / "earn.json";
    WriteStart(save, {{"money", kRichStart}, {"levelNumber", 2}});
    WriteFile(script, EarnAndBuyScript().dump());
    const std::string before = ReadFile(save);
    std::string err;
    const int code = RunWithFileSizeLimit(GameArgs(save, script, 60.0), c.limit, err);
    EXPECT_EQ(code, c.code) << err;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_NE(err.find(save.string()), std::string::npos) << err;
    if (c.limit == 0) {
      EXPECT_EQ(ReadFile(save), before) << "untouched";
    }
    Values found;
    EXPECT_EQ(ReadRaw(save, found), "");
    EXPECT_GE(found["money"], 0) << Describe(found);
    for (const auto& entry : fs::directory_iterator(dir.path()))
      EXPECT_EQ(entry.path().filename().string().find(".corrupt-"), std::string::npos) << entry.path();
  }
}

// Whether another process holds the game's lock on the store (the lock a running game keeps).
bool LockedByAnother(const fs::path& save) {
  const int fd = ::open(save.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);  // drops the probe's own lock when it got one
  return held;
}

// Waits until the child holds its store, or has ended (answered as Wait does).
std::optional<int> UntilStoreHeld(pid_t pid, const fs::path& save) {
  for (;;) {
    if (std::optional<int> code = Ended(pid)) return code;
    if (LockedByAnother(save)) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::microseconds(200));  // pacing only: leaves the core to the game
  }
}

TEST(StorePressureTest, ASecondGameOnTheSameSaveSaysSoAndTheStoreToolStillReads) {
  FINLINES_SKIP_UNDER_NODE("starts the executable as a process");
  TempDir dir;
  fs::path save = dir / "save.db";
  WriteStart(save, {{"money", 55}});
  const pid_t first = Spawn({FINLINES_BINARY_DIR "/src/app/finlines", "--headless", "--seconds", "1e6",
                             "--assets", kAssets, "--save", save.string()},
                            dir / "first.txt");
  ASSERT_GT(first, 0);
  const std::optional<int> ended = UntilStoreHeld(first, save);
  ASSERT_FALSE(ended) << "the first game ended with " << *ended << ": " << ReadFile(dir / "first.txt");

  const std::string at = " --save " + Quote(save);
  finlines::testing::Run second =
      RunFinlines("--headless --seconds 1 --assets " + Quote(kAssets) + at, dir.path());
  EXPECT_EQ(second.code, 2) << second.err;
  EXPECT_NE(second.err.find("another copy of the game is using it"), std::string::npos) << second.err;
  finlines::testing::Run set = RunFinlines("store set money 1" + at, dir.path());
  EXPECT_EQ(set.code, 2) << set.err;
  finlines::testing::Run get = RunFinlines("store get money" + at, dir.path());
  EXPECT_EQ(get.code, 0) << get.err;
  EXPECT_EQ(get.out, "55\n");

  ::kill(first, SIGKILL);
  EXPECT_EQ(Wait(first), -SIGKILL) << ReadFile(dir / "first.txt");
  finlines::testing::Run after = RunFinlines("store set money 2" + at, dir.path());
  EXPECT_EQ(after.code, 0) << "the lock ends with the game: " << after.err;
}

}  // namespace
}  // namespace finlines::testing
