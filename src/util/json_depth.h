// How deep the JSON that the program reads may nest. Every reader of JSON text from
// outside the program refuses a deeper value before anything is built from it: the
// value trees, their copies and the writers all recurse, and a value nested a few
// tens of thousands deep would exhaust a thread's stack. No real payload comes near
// the limit. A constant; safe from any thread.
#pragma once

namespace corvanite {

// The outermost array or object is level 1; opening level 128 is refused.
inline constexpr int kJsonMaxDepth = 127;

}  // namespace corvanite
