#include "test_support/bombs.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

namespace test_support {

std::string GzipOfZeros(std::string_view head, std::size_t zeros) {
  z_stream zs{};
  deflateInit2(&zs, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  std::string out;
  std::vector<char> chunk(1 << 20, 0), buf(1 << 16);
  auto pump = [&](const char* data, std::size_t n, int flush) {
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    zs.avail_in = uInt(n);
    do {
      zs.next_out = reinterpret_cast<Bytef*>(buf.data());
      zs.avail_out = uInt(buf.size());
      deflate(&zs, flush);
      out.append(buf.data(), buf.size() - zs.avail_out);
    } while (zs.avail_out == 0);
  };
  pump(head.data(), head.size(), zeros ? Z_NO_FLUSH : Z_FINISH);
  for (std::size_t left = zeros; left > 0;) {
    std::size_t n = std::min(left, chunk.size());
    left -= n;
    pump(chunk.data(), n, left ? Z_NO_FLUSH : Z_FINISH);
  }
  deflateEnd(&zs);
  return out;
}

}  // namespace test_support
