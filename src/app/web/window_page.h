#pragma once

// The page around the game in a browser (web build only): a read-only state query for the page's tests,
// the page's hook after every frame (the store's sync to IndexedDB, the first-frame time) and the page's
// resume after it was hidden.

#include <functional>

namespace finlines {

class Engine;

// The engine the state query reads and the game's mean work per step; nullptr when the run has ended.
void SetPageEngine(Engine* engine, std::function<double()> stepMeanMs = {});
// Called after every frame: the page syncs the store's folder to IndexedDB when a file in it changed.
void PageFrameDone();
// True once after the page came back from being hidden.
bool PageResumed();

}  // namespace finlines
