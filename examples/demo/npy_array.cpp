#include "npy_array.hpp"

#include <cstdint>
#include <cstdio>

namespace demo {

bool write_npy(const std::string &path, const std::vector<double> &values, int rows, int cols) {
  std::string header = "{'descr': '<f8', 'fortran_order': False, 'shape': (" +
                       std::to_string(rows) +
                       (cols > 0 ? ", " + std::to_string(cols) + "), }" : ",), }");
  // Magic (6 bytes), version (2), header length (2), then the header padded
  // with spaces and ended by a newline so that the data start at a multiple of 64.
  const std::size_t unpadded = 10 + header.size() + 1;
  header.append((64 - unpadded % 64) % 64, ' ');
  header.push_back('\n');
  std::FILE *file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const std::uint16_t length = static_cast<std::uint16_t>(header.size());
  const unsigned char prefix[10] = {0x93,
                                    'N',
                                    'U',
                                    'M',
                                    'P',
                                    'Y',
                                    1,
                                    0,
                                    static_cast<unsigned char>(length & 0xff),
                                    static_cast<unsigned char>(length >> 8)};
  bool ok = std::fwrite(prefix, 1, sizeof prefix, file) == sizeof prefix &&
            std::fwrite(header.data(), 1, header.size(), file) == header.size();
  // The file holds doubles as the machine stores them: little-endian on the
  // platforms the library builds for.
  ok = ok && std::fwrite(values.data(), sizeof(double), values.size(), file) == values.size();
  ok = std::fclose(file) == 0 && ok;
  if (!ok) std::remove(path.c_str());
  return ok;
}

}  // namespace demo
