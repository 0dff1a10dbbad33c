#pragma once
// Shared by the component-model, polygon, camera and builder tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file/vzt_file.h"
#include "gux_env.h"

// Frees a handed-out array at scope end.
template <class T> struct Owned {
  T* p = nullptr;
  int n = 0;
  ~Owned() { ax_free(&p); }
  Owned() = default;
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  T& operator[](int i) const { return p[i]; }
  std::vector<T> vec() const { return p ? std::vector<T>(p, p + n) : std::vector<T>{}; }
};

// Every test starts from an empty model.
class ModelTest : public ::testing::Test {
 protected:
  void SetUp() override { ax_clrall(); }
  void TearDown() override { ax_clrall(); }

  // Writes the model into a neutral-file image and reads it back: every handle changes.
  static void roundTrip() {
    gux::VztHeader header;
    std::vector<std::uint8_t> bytes;
    std::string err;
    ASSERT_EQ(0, gux::encodeModel(header, bytes, &err)) << err;
    ASSERT_EQ(0, gux::decodeModel(bytes.data(), bytes.size(), &err)) << err;
  }
};

inline std::string textOf(int (*get)(GxHandle, int, int*, char*), GxHandle h, int size = 260) {
  std::vector<char> buf(static_cast<std::size_t>(size), 'x');
  int len = -1;
  if (get(h, size, &len, buf.data()) != 0) return "<failed>";
  EXPECT_EQ(static_cast<std::size_t>(len), std::string(buf.data()).size());
  return buf.data();
}
