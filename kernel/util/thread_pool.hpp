// The process's worker threads, shared by every threaded plan.
//
// Contract:
// - The pool is created by the first call that asks for more than one
//   thread and reused afterwards; a process that never asks starts no
//   thread. Idle workers sleep on a condition variable (no spinning).
// - run_tasks(count, threads, task) calls task(index, slot) once for every
//   index in [0, count): the caller is slot 0 and always takes part; up to
//   threads - 1 idle workers join with slots 1 ... threads - 1, each
//   claiming the next index until none is left. The call returns when every
//   task has finished. A task's result must depend on its index only (slot
//   chooses scratch memory, never what is computed), so results are the
//   same whoever runs the tasks and however many workers join.
// - The pool never holds more workers than the process has cores (its
//   affinity mask) minus one. Several callers may run tasks at once; a
//   worker serves one caller at a time, and a caller whose workers are busy
//   elsewhere runs its tasks alone, so that the threads at work never
//   outnumber the cores plus the callers.
// - A child process made by fork starts with no workers and makes new ones
//   when first asked; the pool's workers are joined at exit.
// - A task may itself call run_tasks (nested use): the nested caller takes
//   part in its own tasks, so the call completes whatever the workers do.
#pragma once

#include <type_traits>

namespace vexa::detail {

// The cores the process may run on (at least 1).
int available_cores();

// The most threads a call may use (slots of per-thread scratch).
inline constexpr int max_threads = 256;

using TaskFunction = void (*)(void *context, int index, int slot);
void run_tasks(int count, int threads, TaskFunction task, void *context);

// Runs task(index, slot) for index = 0 ... count - 1 on up to `threads`
// threads (slot < threads); threads <= 1 or count <= 1 runs every task on
// the caller, in index order, with slot 0. The pool itself takes no heap
// memory, so a plan's blocks stay those the plan takes.
template <typename Task>
void run_tasks(int count, int threads, Task &&task) {
  using Callable = std::remove_reference_t<Task>;
  run_tasks(
      count, threads,
      [](void *context, int index, int slot) { (*static_cast<Callable *>(context))(index, slot); },
      static_cast<void *>(&task));
}

// Workers the pool holds now (0 before first use and after fork in a child).
int pool_workers();

}  // namespace vexa::detail
