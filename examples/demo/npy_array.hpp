// Writing a row-major array of doubles as a NumPy .npy file (format 1.0,
// little-endian float64), which numpy.load reads without further arguments.
#pragma once

#include <string>
#include <vector>

namespace demo {

// rows x cols values (cols = 0: a vector of rows values). Returns false (and
// leaves no partial file behind) if the file cannot be written.
bool write_npy(const std::string &path, const std::vector<double> &values, int rows, int cols);

}  // namespace demo
