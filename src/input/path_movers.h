#pragma once

namespace finlines {

void RegisterPathMovers();

}  // namespace finlines
