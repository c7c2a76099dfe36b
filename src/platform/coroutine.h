#pragma once
// The one place that names the coroutine header, so a toolchain that only has the experimental one can
// switch here.
#if __has_include(<coroutine>)
#include <coroutine>
namespace finlines::coro {
using std::coroutine_handle;
using std::suspend_always;
using std::suspend_never;
}  // namespace finlines::coro
#else
#include <experimental/coroutine>
namespace finlines::coro {
using std::experimental::coroutine_handle;
using std::experimental::suspend_always;
using std::experimental::suspend_never;
}  // namespace finlines::coro
#endif
