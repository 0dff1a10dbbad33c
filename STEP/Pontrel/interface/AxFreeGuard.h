// Scope guard for blocks handed out by the neutral-model library.
#pragma once

#include "gux_env.h"

// Holds the address of a pointer variable that receives a library block; at scope exit
// (normal or by exception) the block is released with the deleter when the variable is not
// null. The default deleter is ax_free; isolated edge, face and vertex arrays pass
// ax_free_edge, ax_free_face or ax_free_vertex.
template <class T>
class AxFreeGuard {
 public:
  using Deleter = int (*)(T** address);

  explicit AxFreeGuard(T** address, Deleter deleter = nullptr) : address_(address), deleter_(deleter) {}
  ~AxFreeGuard() {
    if (address_ == nullptr || *address_ == nullptr) return;
    if (deleter_ != nullptr)
      deleter_(address_);
    else
      ax_free(address_);
  }
  AxFreeGuard(const AxFreeGuard&) = delete;
  AxFreeGuard& operator=(const AxFreeGuard&) = delete;

 private:
  T** address_;
  Deleter deleter_;
};
