#pragma once

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <vector>

namespace finlines {

// One agent as the spacing pass sees it.
struct SpacedAgent {
  glm::vec3 position{0.0f};
  float radius = 0.1f;
  float height = 0.3f;
  float range = 0.2f;       // how far on the floor it looks for neighbours
  glm::vec2 heading{0.0f};  // wanted motion on the floor (x, z); parts two agents on the same spot
};

// Keeps a dense crowd from overlapping. Each agent finds its few nearest neighbours within its range
// on a uniform grid, so the cost grows with the crowd and not with its square, however many crowd round
// it; then, over a few rounds, every overlapping agent moves out of the agents it overlaps. Agents
// farther apart in height than half their heights are on different floors and never meet.
class CrowdSpacing {
 public:
  static constexpr int kMaxNeighbours = 6;
  static constexpr int kRounds = 4;

  void PushApart(std::vector<SpacedAgent>& agents);

  // The neighbours the last PushApart found for agent i (indices into its vector), nearest first.
  std::vector<int> NeighboursOf(int i) const;

 private:
  // Agents sorted by grid cell, row by row, so that the cells of one row of a search lie side by side.
  struct Sorted {
    float x;
    float z;
    float y;
    float halfHeight;
    int agent;
  };

  void Bin(const std::vector<SpacedAgent>& agents);
  void FitGrid(const std::vector<SpacedAgent>& agents);
  int Column(float x) const;
  int Row(float z) const;
  void FindNeighbours(const std::vector<SpacedAgent>& agents);
  void Gather(const SpacedAgent& a, int self, int from, int to, int& count, int* found,
              float* distances) const;
  void Resolve(std::vector<SpacedAgent>& agents);
  void TakeFloor(const std::vector<SpacedAgent>& agents);
  glm::vec2 Push(const std::vector<SpacedAgent>& agents, int i) const;

  // The grid covers the agents' floor extent; a cell is at least as wide as the widest range.
  float originX_ = 0.0f;
  float originZ_ = 0.0f;
  float inverseCell_ = 1.0f;
  int columns_ = 1;
  int rows_ = 1;
  std::vector<int> cellOf_;     // by agent
  std::vector<int> cellStart_;  // by cell, into sorted_; one past the end closes the last
  std::vector<Sorted> sorted_;
  std::vector<int> neighbourCount_;  // by agent
  std::vector<int> neighbours_;      // kMaxNeighbours a agent, nearest first
  std::vector<glm::vec2> floor_;     // by agent: x and z while the rounds run
  std::vector<float> touch_;         // by neighbour slot: the distance at which the two touch
  std::vector<glm::vec2> pushes_;
};

}  // namespace finlines
