// Resident memory of the benchmark process, for the memory columns.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

// VmRSS of /proc/self/status in megabytes; 0 where the file is not available.
inline double resident_megabytes() {
  std::FILE *status = std::fopen("/proc/self/status", "r");
  if (!status) return 0.0;
  char line[256];
  double kb = 0.0;
  while (std::fgets(line, sizeof line, status))
    if (std::strncmp(line, "VmRSS:", 6) == 0) kb = std::atof(line + 6);
  std::fclose(status);
  return kb / 1024.0;
}
