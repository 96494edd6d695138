// Resident memory of the benchmark process, for the memory columns.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

// A memory field of /proc/self/status ("VmRSS:", "VmHWM:", ...) in
// megabytes; 0 where the file is not available.
inline double status_megabytes(const char *field) {
  std::FILE *status = std::fopen("/proc/self/status", "r");
  if (!status) return 0.0;
  const std::size_t length = std::strlen(field);
  char line[256];
  double kb = 0.0;
  while (std::fgets(line, sizeof line, status))
    if (std::strncmp(line, field, length) == 0) kb = std::atof(line + length);
  std::fclose(status);
  return kb / 1024.0;
}

// Resident memory now (VmRSS) in megabytes.
inline double resident_megabytes() {
  return status_megabytes("VmRSS:");
}
