// The worker pool behind run_tasks (see thread_pool.hpp for the contract).
//
// Callers post a job (the task, its count, how many threads it may use) to
// a list and take part in it themselves; an idle worker joins the first
// posted job that still wants a thread and has tasks left, and claims
// indices from the job's counter until none is left. The caller, out of
// tasks, withdraws the job and waits until the workers inside it have left:
// after that no worker can reach the job, which lives on the caller's stack.
#include "util/thread_pool.hpp"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

namespace vexa::detail {
namespace {

struct Job {
  TaskFunction task;
  void *context;
  int count;
  int slots;                 // threads it may use, the caller's included
  std::atomic<int> next{0};  // the next task index to claim
  int joined = 1;            // slots handed out (the caller holds slot 0)
  int inside = 0;            // workers running its tasks
  std::condition_variable left;
  Job *later = nullptr;  // the next job of the list
};

struct Pool {
  std::mutex mutex;
  std::condition_variable wake;
  Job *jobs = nullptr;
  bool stopping = false;
  int started = 0;
  int capacity = 0;
  std::thread workers[max_threads - 1];
};

// The pool lives in static storage, made on first use: a child after fork
// makes a new one over the parent's copy, whose workers do not exist there
// (their records are overwritten, never joined or destroyed).
std::mutex creation;
alignas(Pool) unsigned char storage[sizeof(Pool)];
Pool *pool = nullptr;
// Set once the workers were joined at exit: later calls run on the caller.
bool closed = false;

void claim_tasks(Job &job, int slot) {
  for (int i = job.next.fetch_add(1, std::memory_order_relaxed); i < job.count;
       i = job.next.fetch_add(1, std::memory_order_relaxed))
    job.task(job.context, i, slot);
}

// The first job that wants another thread and has tasks left.
Job *open_job(Pool &p) {
  for (Job *job = p.jobs; job; job = job->later)
    if (job->joined < job->slots && job->next.load(std::memory_order_relaxed) < job->count)
      return job;
  return nullptr;
}

void work(Pool *p) {
  std::unique_lock lock(p->mutex);
  for (;;) {
    if (p->stopping) return;
    Job *job = open_job(*p);
    if (!job) {
      p->wake.wait(lock);
      continue;
    }
    const int slot = job->joined++;
    ++job->inside;
    lock.unlock();
    claim_tasks(*job, slot);
    lock.lock();
    if (--job->inside == 0) job->left.notify_one();
  }
}

void withdraw(Pool &p, Job &job) {
  for (Job **at = &p.jobs; *at; at = &(*at)->later)
    if (*at == &job) {
      *at = job.later;
      return;
    }
}

void stop_pool() {
  Pool *p = nullptr;
  {
    std::lock_guard lock(creation);
    p = pool;
    pool = nullptr;
    closed = true;
  }
  if (!p) return;
  {
    std::lock_guard lock(p->mutex);
    p->stopping = true;
  }
  p->wake.notify_all();
  for (int w = 0; w < p->started; ++w) p->workers[w].join();
  p->~Pool();
}

// Joins the workers when the process exits normally.
struct AtExit {
  ~AtExit() { stop_pool(); }
} at_exit;

void before_fork() {
  creation.lock();
  if (pool) pool->mutex.lock();
}

void after_fork_in_parent() {
  if (pool) pool->mutex.unlock();
  creation.unlock();
}

// The child has only the thread that forked: it forgets the parent's pool
// (whose mutex stays locked, and whose workers do not exist) and starts
// afresh on first use.
void after_fork_in_child() {
  pool = nullptr;
  new (&creation) std::mutex();
}

Pool *the_pool() {
  std::lock_guard lock(creation);
  if (!pool && !closed) {
    static const int registered =
        pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child);
    (void)registered;
    pool = new (storage) Pool();
    const int cores = available_cores();
    pool->capacity = (cores < max_threads ? cores : max_threads) - 1;
  }
  return pool;
}

}  // namespace

int available_cores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware > 0 ? static_cast<int>(hardware) : 1;
}

int pool_workers() {
  std::lock_guard lock(creation);
  if (!pool) return 0;
  std::lock_guard pool_lock(pool->mutex);
  return pool->started;
}

void run_tasks(int count, int threads, TaskFunction task, void *context) {
  if (count <= 0) return;
  if (threads > count) threads = count;
  if (threads > max_threads) threads = max_threads;
  if (threads <= 1) {
    for (int i = 0; i < count; ++i) task(context, i, 0);
    return;
  }
  Pool *p = the_pool();
  if (!p) {
    for (int i = 0; i < count; ++i) task(context, i, 0);
    return;
  }
  Job job;
  job.task = task;
  job.context = context;
  job.count = count;
  job.slots = threads;
  {
    std::lock_guard lock(p->mutex);
    const int wanted = threads - 1 < p->capacity ? threads - 1 : p->capacity;
    while (p->started < wanted) {
      new (p->workers + p->started) std::thread(work, p);
      ++p->started;
    }
    job.later = p->jobs;
    p->jobs = &job;
  }
  p->wake.notify_all();
  claim_tasks(job, 0);
  std::unique_lock lock(p->mutex);
  withdraw(*p, job);
  job.left.wait(lock, [&] { return job.inside == 0; });
}

}  // namespace vexa::detail
