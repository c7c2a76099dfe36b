#include "platform/nav_crowd_spacing.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>

namespace finlines {
namespace {

// Each round moves an agent by this share of half of every overlap, so that two agents closing in from
// both sides do not overshoot, and an agent squeezed from several sides settles instead of jittering.
constexpr float kResolveShare = 0.7f;
constexpr float kHalfShare = 0.5f * kResolveShare;
// Closer than this two agents have no direction between them; they part sideways to their headings.
constexpr float kSameSpot = 1e-4f;
constexpr float kSameSpotPush = 0.01f;
// A cell is as wide as the farthest any agent looks, so a search visits at most three cells a side.
constexpr float kMinCell = 1e-3f;
constexpr double kSpareCells = 64.0;

void Insert(int index, float distanceSquared, int& count, int* indices, float* distances, int capacity) {
  if (count == capacity && distanceSquared >= distances[count - 1]) return;
  int at = std::min(count, capacity - 1);
  for (; at > 0 && distances[at - 1] > distanceSquared; --at) {
    indices[at] = indices[at - 1];
    distances[at] = distances[at - 1];
  }
  indices[at] = index;
  distances[at] = distanceSquared;
  count = std::min(count + 1, capacity);
}

}  // namespace

void CrowdSpacing::PushApart(std::vector<SpacedAgent>& agents) {
  Bin(agents);
  FindNeighbours(agents);
  Resolve(agents);
}

std::vector<int> CrowdSpacing::NeighboursOf(int i) const {
  const auto first = neighbours_.begin() + static_cast<std::ptrdiff_t>(i) * kMaxNeighbours;
  return {first, first + neighbourCount_.at(static_cast<size_t>(i))};
}

// Sorts the agents into cells by counting, which keeps agent order within a cell and so makes the
// neighbours found depend only on the agents, never on earlier frames.
void CrowdSpacing::Bin(const std::vector<SpacedAgent>& agents) {
  FitGrid(agents);
  cellOf_.resize(agents.size());
  cellStart_.assign(static_cast<size_t>(columns_ * rows_) + 1, 0);
  for (size_t i = 0; i < agents.size(); ++i) {
    cellOf_[i] = Row(agents[i].position.z) * columns_ + Column(agents[i].position.x);
    ++cellStart_[static_cast<size_t>(cellOf_[i]) + 1];
  }
  for (size_t c = 1; c < cellStart_.size(); ++c) cellStart_[c] += cellStart_[c - 1];
  sorted_.resize(agents.size());
  // Each start counts up to the next cell's start while its agents go in; shifting by one restores them.
  for (size_t i = 0; i < agents.size(); ++i) {
    const SpacedAgent& a = agents[i];
    sorted_[static_cast<size_t>(cellStart_[static_cast<size_t>(cellOf_[i])]++)] =
        Sorted{a.position.x, a.position.z, a.position.y, 0.5f * a.height, static_cast<int>(i)};
  }
  std::copy_backward(cellStart_.begin(), cellStart_.end() - 1, cellStart_.end());
  cellStart_[0] = 0;
}

// Agents spread far apart would ask for more cells than there are agents to fill them; wider cells
// keep the grid small and the search right, only less sharp.
void CrowdSpacing::FitGrid(const std::vector<SpacedAgent>& agents) {
  float cell = kMinCell;
  glm::vec2 low(0.0f), high(0.0f);
  if (!agents.empty()) low = high = {agents[0].position.x, agents[0].position.z};
  for (const SpacedAgent& a : agents) {
    cell = std::max(cell, a.range);
    low = glm::min(low, glm::vec2(a.position.x, a.position.z));
    high = glm::max(high, glm::vec2(a.position.x, a.position.z));
  }
  const double most = 4.0 * static_cast<double>(agents.size()) + kSpareCells;
  double columns = 1.0, rows = 1.0;
  for (;; cell *= 2.0f) {
    columns = std::floor((high.x - low.x) / cell) + 1.0;
    rows = std::floor((high.y - low.y) / cell) + 1.0;
    if (columns * rows <= most) break;
  }
  originX_ = low.x;
  originZ_ = low.y;
  inverseCell_ = 1.0f / cell;
  columns_ = static_cast<int>(columns);
  rows_ = static_cast<int>(rows);
}

int CrowdSpacing::Column(float x) const {
  return std::clamp(static_cast<int>(std::floor((x - originX_) * inverseCell_)), 0, columns_ - 1);
}

int CrowdSpacing::Row(float z) const {
  return std::clamp(static_cast<int>(std::floor((z - originZ_) * inverseCell_)), 0, rows_ - 1);
}

void CrowdSpacing::FindNeighbours(const std::vector<SpacedAgent>& agents) {
  neighbourCount_.assign(agents.size(), 0);
  neighbours_.resize(agents.size() * kMaxNeighbours);
  float distances[kMaxNeighbours];
  for (size_t i = 0; i < agents.size(); ++i) {
    const SpacedAgent& a = agents[i];
    int* found = &neighbours_[i * kMaxNeighbours];
    const int firstColumn = Column(a.position.x - a.range);
    const int lastColumn = Column(a.position.x + a.range);
    for (int row = Row(a.position.z - a.range); row <= Row(a.position.z + a.range); ++row) {
      const size_t rowStart = static_cast<size_t>(row * columns_);
      Gather(a, static_cast<int>(i), cellStart_[rowStart + static_cast<size_t>(firstColumn)],
             cellStart_[rowStart + static_cast<size_t>(lastColumn) + 1], neighbourCount_[i], found,
             distances);
    }
  }
}

void CrowdSpacing::Gather(const SpacedAgent& a, int self, int from, int to, int& count, int* found,
                          float* distances) const {
  const float rangeSquared = a.range * a.range;
  const float halfHeight = 0.5f * a.height;
  for (int k = from; k < to; ++k) {
    const Sorted& b = sorted_[static_cast<size_t>(k)];
    const float dx = a.position.x - b.x;
    const float dz = a.position.z - b.z;
    const float distanceSquared = dx * dx + dz * dz;
    if (distanceSquared > rangeSquared || b.agent == self) continue;
    if (std::fabs(a.position.y - b.y) >= halfHeight + b.halfHeight) continue;
    Insert(b.agent, distanceSquared, count, found, distances, kMaxNeighbours);
  }
}

// All agents of a round move together, each by the average of its pushes, so the result does not
// depend on the order they are visited in. A round in which nobody overlaps ends the pass early: the
// rounds after it would find the same.
void CrowdSpacing::Resolve(std::vector<SpacedAgent>& agents) {
  TakeFloor(agents);
  pushes_.resize(agents.size());
  for (int round = 0; round < kRounds; ++round) {
    bool moved = false;
    for (size_t i = 0; i < agents.size(); ++i) {
      pushes_[i] = Push(agents, static_cast<int>(i));
      moved = moved || pushes_[i] != glm::vec2(0.0f);
    }
    if (!moved) break;
    for (size_t i = 0; i < agents.size(); ++i) floor_[i] += pushes_[i];
  }
  for (size_t i = 0; i < agents.size(); ++i) {
    agents[i].position.x = floor_[i].x;
    agents[i].position.z = floor_[i].y;
  }
}

// The rounds read only positions on the floor and the distance at which each pair touches, packed
// together so that a round walks short arrays.
void CrowdSpacing::TakeFloor(const std::vector<SpacedAgent>& agents) {
  floor_.resize(agents.size());
  touch_.resize(neighbours_.size());
  for (size_t i = 0; i < agents.size(); ++i) {
    floor_[i] = {agents[i].position.x, agents[i].position.z};
    for (int k = 0; k < neighbourCount_[i]; ++k) {
      const size_t slot = i * kMaxNeighbours + static_cast<size_t>(k);
      touch_[slot] = agents[i].radius + agents[static_cast<size_t>(neighbours_[slot])].radius;
    }
  }
}

glm::vec2 CrowdSpacing::Push(const std::vector<SpacedAgent>& agents, int i) const {
  const size_t first = static_cast<size_t>(i) * kMaxNeighbours;
  const glm::vec2 at = floor_[static_cast<size_t>(i)];
  glm::vec2 sum(0.0f);
  int overlaps = 0;
  for (size_t slot = first; slot < first + static_cast<size_t>(neighbourCount_[static_cast<size_t>(i)]);
       ++slot) {
    const int j = neighbours_[slot];
    glm::vec2 apart = at - floor_[static_cast<size_t>(j)];
    const float touch = touch_[slot];
    const float distanceSquared = apart.x * apart.x + apart.y * apart.y;
    if (distanceSquared > touch * touch) continue;
    const float distance = std::sqrt(distanceSquared);
    if (distance < kSameSpot) {
      const glm::vec2 heading = agents[static_cast<size_t>(i)].heading;
      const glm::vec2 ahead = heading == glm::vec2(0.0f) ? glm::vec2(1.0f, 0.0f) : heading;
      apart = i > j ? glm::vec2(-ahead.y, ahead.x) : glm::vec2(ahead.y, -ahead.x);
      sum += apart * kSameSpotPush;
    } else {
      sum += apart * (kHalfShare * (touch / distance - 1.0f));
    }
    ++overlaps;
  }
  return overlaps > 0 ? sum * (1.0f / static_cast<float>(overlaps)) : sum;
}

}  // namespace finlines
