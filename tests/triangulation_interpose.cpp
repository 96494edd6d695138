// A program that defines its own routines under the exported names of the
// triangulation package. Its definitions come first in the global symbol
// lookup; the library's internal calls (the rounding probe through store_,
// the random start nodes through jrand_) must still reach the library's own
// routines. Linked against the shared library, where the question arises.
#include <dlfcn.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "vexa.h"

namespace {
int foreign_calls = 0;
}

// Wrong on purpose: a library that called them would see nonsense.
extern "C" {
int left_(double *, double *, double *, double *, double *, double *, double *, double *,
          double *) {
  ++foreign_calls;
  return 0;
}
double store_(double *) {
  ++foreign_calls;
  return 1.0;
}
int jrand_(int *, int *, int *, int *) {
  ++foreign_calls;
  return 1;
}
int swptst_(int *, int *, int *, int *, double *, double *, double *) {
  ++foreign_calls;
  return 1;
}
}

int main() {
  int failures = 0;
  auto check = [&](bool ok, const char *what) {
    if (!ok) {
      std::printf("FAILED: %s\n", what);
      ++failures;
    }
  };
  // The lookup a library call without local binding would make finds ours.
  check(dlsym(RTLD_DEFAULT, "store_") == reinterpret_cast<void *>(&store_),
        "the program's store_ is first in the global lookup");
  check(dlsym(RTLD_DEFAULT, "trmesh_") != nullptr, "trmesh_ comes from the library");

  int n = 200;
  std::vector<double> x(n), y(n), z(n), dist(n);
  std::mt19937 gen(5);
  std::normal_distribution<double> normal;
  for (int k = 0; k < n; ++k) {
    const double a = normal(gen), b = normal(gen), c = normal(gen);
    const double r = std::sqrt(a * a + b * b + c * c);
    x[k] = a / r, y[k] = b / r, z[k] = c / r;
  }
  std::vector<int> list(6 * n), lptr(6 * n), lend(n), near(n), next(n);
  int lnew = 0, ier = -1;
  trmesh_(&n, x.data(), y.data(), z.data(), list.data(), lptr.data(), lend.data(), &lnew,
          near.data(), next.data(), dist.data(), &ier);
  check(ier == 0, "trmesh_ succeeds");
  check(lnew - 1 == 6 * n - 12, "the mesh covers the sphere");
  // Every list closes, and every arc is stored at both ends.
  for (int k = 1; k <= n && ier == 0; ++k) {
    int lp = lend[k - 1], count = 0;
    do {
      lp = lptr[lp - 1];
      const int v = list[lp - 1];
      bool back = false;
      int lq = lend[v - 1], steps = 0;
      do {
        lq = lptr[lq - 1];
        back = back || list[lq - 1] == k;
      } while (lq != lend[v - 1] && ++steps < n);
      if (!back) check(false, "arcs are mutual");
    } while (lp != lend[k - 1] && ++count < n);
    if (count >= n) check(false, "lists close");
  }
  // A search without a start node draws one from the generator.
  double p[3] = {0.6, 0.0, 0.8}, b1, b2, b3;
  int nst = 0, i1 = 0, i2 = 0, i3 = 0;
  trfind_(&nst, p, &n, x.data(), y.data(), z.data(), list.data(), lptr.data(), lend.data(), &b1,
          &b2, &b3, &i1, &i2, &i3);
  check(i3 != 0 && b1 >= 0 && b2 >= 0 && b3 >= 0, "trfind_ puts the point in a triangle");
  check(foreign_calls == 0, "no call of the library reached the program's routines");
  if (foreign_calls != 0) std::printf("%d calls reached the program's routines\n", foreign_calls);
  return failures == 0 ? 0 : 1;
}
