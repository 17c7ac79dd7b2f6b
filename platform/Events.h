// Event handler types of the platform.
//
//   TNotifyEvent   a handler taking one argument, its sender
//
// The sender travels as a pointer-sized value: the address of the object
// that raised the event or, where an operation reports its progress, a plain
// number in its place. An empty handler is an unassigned one: callers test
// it before calling.
#pragma once

#include <cstdint>
#include <functional>

namespace vcl {

using TNotifyEvent = std::function<void(std::intptr_t Sender)>;

}  // namespace vcl
