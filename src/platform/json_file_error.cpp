/*
 * Joins file, path and reason into the what() text; the base is initialised first, before the
 * members move the strings away.
 */
#include "platform/json_file_error.h"

#include <fmt/format.h>

namespace finlines {

JsonFileError::JsonFileError(std::string file, std::string jsonPath, std::string reason)
    : std::runtime_error(fmt::format("{}: {}{}", file, jsonPath.empty() ? "" : jsonPath + ": ", reason)),
      file_(std::move(file)),
      jsonPath_(std::move(jsonPath)),
      reason_(std::move(reason)) {}

}  // namespace finlines
