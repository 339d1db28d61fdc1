#pragma once
// The asynchronous runtime: a fixed set of worker threads taking tasks from one queue.
// submit() is safe from any thread. Destruction stops taking tasks, lets running tasks finish
// and joins the workers; tasks still queued are destroyed without running.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace shell::detail {

class ThreadPool {
 public:
  explicit ThreadPool(std::size_t workers);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // False once the pool is stopping; the task is then destroyed without running.
  bool submit(std::function<void()> task);

 private:
  void work(std::stop_token stop);

  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::jthread> workers_;
};

}  // namespace shell::detail
