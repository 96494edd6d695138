// Sets for threads that run transforms of one set at the same time.
//
// A transform reads the set's precomputed steps, Chebyshev nodes and DCT
// plans (made in place and without alignment assumptions, so any buffer
// will do) and writes only the set's buffers and its grids. A thread set
// shares the first and has the second of its own: the same transform on
// any thread set computes the same bits as on the set itself.
#include "fpt/thread_sets.hpp"

#include <cstring>

#include "fpt/grid.hpp"
#include "util/memory.hpp"

namespace vexa::detail::fpt {

namespace {

SetStorage *make_thread_set(const SetStorage &of) {
  SetStorage *storage = allocate<SetStorage>(1);
  std::memset(static_cast<void *>(storage), 0, sizeof *storage);
  fpt_transform_set_s &set = storage->record;
  set = of.record;
  const std::size_t N = static_cast<std::size_t>(set.length);
  set.work = allocate<fftw_complex>(2 * N);
  set.result = allocate<fftw_complex>(2 * N);
  if (of.record.vec_u != nullptr) {
    set.vec_u = allocate<fftw_complex>(N);
    set.vec_v = allocate<fftw_complex>(N);
    set.vec_tmp = allocate<fftw_complex>(N);
  }
  // The direct algorithm writes its nodes at every call.
  if (of.record.direct_work != nullptr) {
    set.direct_work = allocate<fftw_complex>(N + 1);
    set.direct_nodes = allocate<double>(N + 1);
  }
  create_grids(storage->grids, of.grids.count);
  return storage;
}

void release_thread_set(SetStorage *storage) {
  fpt_transform_set_s &set = storage->record;
  vexa_free(set.work);
  vexa_free(set.result);
  vexa_free(set.vec_u);
  vexa_free(set.vec_v);
  vexa_free(set.vec_tmp);
  vexa_free(set.direct_work);
  vexa_free(set.direct_nodes);
  destroy_grids(storage->grids);
  vexa_free(storage);
}

}  // namespace

void reserve_thread_sets(fpt_transform_set set, int threads) {
  if (set == nullptr) return;
  SetStorage &storage = reinterpret_cast<SetStorage &>(*set);
  const int wanted = threads - 1;
  if (wanted <= storage.thread_set_count) return;
  SetStorage **sets = allocate<SetStorage *>(static_cast<std::size_t>(wanted));
  for (int i = 0; i < storage.thread_set_count; ++i) sets[i] = storage.thread_sets[i];
  for (int i = storage.thread_set_count; i < wanted; ++i) sets[i] = make_thread_set(storage);
  vexa_free(storage.thread_sets);
  storage.thread_sets = sets;
  storage.thread_set_count = wanted;
}

int thread_set_slots(fpt_transform_set set) {
  return set == nullptr ? 0 : reinterpret_cast<SetStorage &>(*set).thread_set_count + 1;
}

fpt_transform_set thread_set(fpt_transform_set set, int slot) {
  if (slot == 0) return set;
  return &reinterpret_cast<SetStorage &>(*set).thread_sets[slot - 1]->record;
}

void release_thread_sets(fpt_transform_set set) {
  SetStorage &storage = reinterpret_cast<SetStorage &>(*set);
  for (int i = 0; i < storage.thread_set_count; ++i) release_thread_set(storage.thread_sets[i]);
  vexa_free(storage.thread_sets);
  storage.thread_sets = nullptr;
  storage.thread_set_count = 0;
}

}  // namespace vexa::detail::fpt
