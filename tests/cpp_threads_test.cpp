// Plans made, used and dropped on many threads at once through the C++
// owners. FFTW's planner is not thread-safe; the owners hold one mutex around
// every init and finalize, so concurrent threads neither crash in it nor race,
// and every thread's results are bit for bit those of the same work done on
// one thread. Plans with threads of their own, driven by several caller
// threads at once, share the library's pool and give the bits of one thread.
// (Run under ThreadSanitizer by the tsan preset.)
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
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

// Every caller's rounds, first one after the other on this thread, then
// each caller's on a thread of its own, all at once: round(caller, r, at_once)
// gives the values of one round. Returns how many rounds differ bit for bit.
template <typename Round>
int rounds_differing(int callers, int rounds, Round round) {
  std::vector<std::vector<double>> alone(callers * rounds), together(callers * rounds);
  for (int c = 0; c < callers; ++c)
    for (int r = 0; r < rounds; ++r) alone[c * rounds + r] = round(c, r, false);
  std::vector<std::thread> threads;
  for (int c = 0; c < callers; ++c)
    threads.emplace_back([c, rounds, &round, &together] {
      for (int r = 0; r < rounds; ++r) together[c * rounds + r] = round(c, r, true);
    });
  for (std::thread &thread : threads) thread.join();
  int differing = 0;
  for (std::size_t i = 0; i < alone.size(); ++i) {
    EXPECT_FALSE(alone[i].empty());
    if (!bit_identical(alone[i], together[i])) ++differing;
  }
  return differing;
}

TEST(CppThreads, ConcurrentPlansMatchTheSerialRunBitForBit) {
  EXPECT_EQ(rounds_differing(kThreads, kRounds, [](int t, int r, bool) { return round_of(t, r); }),
            0)
      << "rounds whose results differ from the serial run";
}

// A plan of two or three dimensions with `threads` threads (0: none given),
// large enough for its window step to split; forward then adjoint of seeded
// data, every value they produced.
std::vector<double> threaded_round(int d, int threads, unsigned seed) {
  const std::vector<int> N = d == 2 ? std::vector<int>{32, 24} : std::vector<int>{12, 12, 8};
  const int M = d == 2 ? 9000 : 2500;
  std::vector<double> out;
  vexa::Plan plan(N, M);
  if (threads > 0) plan.set_threads(threads);
  EXPECT_EQ(plan.threads(), threads > 0 ? threads : 1);
  vexa::testing::fill_uniform(plan.x().data(), plan.x().size(), -0.5, 0.5, seed);
  vexa::testing::fill_uniform(reinterpret_cast<double *>(plan.f_hat().data()),
                              2 * plan.f_hat().size(), -1.0, 1.0, seed + 1);
  plan.precompute();
  plan.trafo();
  for (const vexa::complex &v : plan.f()) out.insert(out.end(), {v.real(), v.imag()});
  plan.adjoint();
  for (const vexa::complex &v : plan.f_hat()) out.insert(out.end(), {v.real(), v.imag()});
  return out;
}

TEST(CppThreads, CallersDrivingThreadedPlansAtOnceGetTheBitsOfOneThread) {
  // Alone on one thread each; at once on 3, 4, 5, 6 threads.
  const auto round = [](int c, int r, bool at_once) {
    return threaded_round(2 + c % 2, at_once ? 3 + c : 1, 77u * c + r);
  };
  EXPECT_EQ(rounds_differing(4, 3, round), 0)
      << "threaded rounds whose results differ from one thread's";
}

// Tolerance plans with threads through the C API, under the owners' planner
// mutex for init, vexa_set_threads and finalize: a long 1-d line (its FFT in
// pieces) and sorted 2-d nodes; forward then adjoint.
std::vector<double> tolerance_round(int d, int threads, unsigned seed) {
  const int N[2] = {d == 1 ? 32768 : 48, 40};
  const int M = d == 1 ? 120000 : 12000;
  const unsigned flags = PRE_PHI_HUT | ALLOC_X | ALLOC_F_HAT | ALLOC_F | OUT_OF_PLACE_FFT |
                         CREATE_FFT_PLAN | SORT_NODES;
  vexa_plan p;
  {
    const std::lock_guard<std::mutex> lock(vexa::planner_mutex());
    EXPECT_EQ(vexa_init_eps(&p, d, N, M, 1e-9, flags, FFTW_ESTIMATE), VEXA_EPS_REACHED);
    vexa_set_threads(&p, threads);
  }
  vexa::testing::fill_uniform(p.x, static_cast<std::size_t>(d) * M, -0.5, 0.5, seed);
  vexa::testing::fill_uniform(&p.f_hat[0][0], 2 * static_cast<std::size_t>(p.N_total), -1.0, 1.0,
                              seed + 1);
  vexa_precompute_one_psi(&p);
  vexa_trafo(&p);
  std::vector<double> out(&p.f[0][0], &p.f[0][0] + 2 * static_cast<std::size_t>(M));
  vexa_adjoint(&p);
  out.insert(out.end(), &p.f_hat[0][0], &p.f_hat[0][0] + 2 * static_cast<std::size_t>(p.N_total));
  {
    const std::lock_guard<std::mutex> lock(vexa::planner_mutex());
    vexa_finalize(&p);
  }
  return out;
}

TEST(CppThreads, ThreadedTolerancePlansOnSeveralCallersGetTheBitsOfOneThread) {
  const auto round = [](int c, int, bool at_once) {
    return tolerance_round(1 + c % 2, at_once ? 4 : 1, 500u + c);
  };
  EXPECT_EQ(rounds_differing(3, 1, round), 0) << "callers whose results differ from one thread's";
}

}  // namespace
