// Plans made, used and dropped on many threads at once through the C++
// owners. FFTW's planner is not thread-safe; the owners hold one mutex around
// every init and finalize, so concurrent threads neither crash in it nor race,
// and every thread's results are bit for bit those of the same work done on
// one thread. (Run under ThreadSanitizer by the tsan preset.)
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "reference.hpp"
#include "vexa.hpp"

namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 50;

// One round of a thread: a core and a cosine 2-d plan whose sizes depend on the
// thread and the round (so the planner sees many shapes at once), fast forward
// and adjoint transforms of seeded data; returns every value they produced.
std::vector<double> round_of(int thread, int round) {
  const int N0 = 8 + 4 * (thread % 3), N1 = 6 + 2 * (round % 4), M = 40;
  const unsigned seed = static_cast<unsigned>(1000 * thread + round);
  std::vector<double> out;

  vexa::Plan plan({N0, N1}, M);
  vexa::testing::fill_uniform(plan.x().data(), plan.x().size(), -0.5, 0.5, seed);
  vexa::testing::fill_uniform(reinterpret_cast<double *>(plan.f_hat().data()),
                              2 * plan.f_hat().size(), -1.0, 1.0, seed + 1);
  plan.precompute();
  plan.trafo();
  for (const vexa::complex &v : plan.f()) out.insert(out.end(), {v.real(), v.imag()});
  plan.adjoint();
  for (const vexa::complex &v : plan.f_hat()) out.insert(out.end(), {v.real(), v.imag()});

  vexa::CosinePlan cosine({N1, N0}, M);
  vexa::testing::fill_uniform(cosine.x().data(), cosine.x().size(), 0.0, 0.5, seed + 2);
  vexa::testing::fill_uniform(cosine.f_hat().data(), cosine.f_hat().size(), -1.0, 1.0, seed + 3);
  cosine.precompute();
  cosine.trafo();
  out.insert(out.end(), cosine.f().begin(), cosine.f().end());
  return out;
}

bool bit_identical(const std::vector<double> &a, const std::vector<double> &b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(CppThreads, ConcurrentPlansMatchTheSerialRunBitForBit) {
  std::vector<std::vector<double>> serial(kThreads * kRounds), parallel(kThreads * kRounds);
  for (int t = 0; t < kThreads; ++t)
    for (int r = 0; r < kRounds; ++r) serial[t * kRounds + r] = round_of(t, r);

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &parallel] {
      for (int r = 0; r < kRounds; ++r) parallel[t * kRounds + r] = round_of(t, r);
    });
  for (std::thread &thread : threads) thread.join();

  int differing = 0;
  for (std::size_t i = 0; i < serial.size(); ++i) {
    EXPECT_FALSE(serial[i].empty());
    if (!bit_identical(serial[i], parallel[i])) ++differing;
  }
  EXPECT_EQ(differing, 0) << "rounds whose results differ from the serial run";
}

}  // namespace
