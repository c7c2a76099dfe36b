#pragma once
#include <iosfwd>
#include <string>

namespace finlines {

// Every registered component type with its fields (name, type, default, meaning) and the methods a
// button or a deferred call may name, as Markdown, read from the type descriptors. docs/components.md is
// this text.
std::string DescribeComponents();

// `finlines describe`: prints DescribeComponents().
int RunDescribe(std::ostream& out);

}  // namespace finlines
