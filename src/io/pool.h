// A pool of workers for work on what the run has read that the line loop
// need not wait for: the run's thread puts records into a batch; each full
// batch goes to a worker on a thread of its own, in turn; and what the
// workers make of their batches is taken, in the order of the batches, by a
// last step on a thread of its own. Without threads every step is done in
// the run's thread, with the same result.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "io/threads.h"

namespace rc {

template <typename Made>
class Pool {
 public:
  // A worker's work on one batch, each record of it whole; it is given the
  // number of the worker, which keeps its own state between its batches.
  using Work = std::function<Made(std::size_t worker, std::string_view batch)>;
  // The last step, for each batch's result in turn.
  using Last = std::function<void(Made&&)>;
  // The longest record.
  static constexpr std::size_t maxrecord = std::size_t{16} * 1024;

  // `batchsize`: the bytes of a batch, at least twice maxrecord; `closes`:
  // a batch goes on, too, once this many of its records have closed, which
  // bounds what a worker makes of one batch however small its records are.
  Pool(Work work, Last last, std::size_t workers, bool threads, std::size_t batchsize,
       std::size_t closes)
      : work_(std::move(work)),
        last_(std::move(last)),
        batchsize_(batchsize),
        closes_(closes),
        buf_(new char[batchsize]) {
    if (!threads || threadsoff() || workers == 0) return;
    try {
      for (std::size_t i = 0; i < workers; ++i) {
        workers_.push_back(std::make_unique<Worker>());
        workers_.back()->spare.reset(new char[batchsize]);
      }
      for (std::size_t i = 0; i < workers; ++i) {
        Worker* w = workers_[i].get();
        w->t = quietthread([this, w, i] { run(*w, i); });
        ++started_;
      }
      lastthread_ = quietthread([this] { runlast(); });
      threaded_ = true;
    } catch (...) {
      // Not every thread to be had: the run's thread does it all.
      stopthreads();
    }
  }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  ~Pool() { finish(); }

  // Copies a record of at most maxrecord bytes, made of up to three parts.
  // `open`: the record belongs with the ones after it, which the same worker
  // must have, so the batch is not ended after it.
  void put(bool open, std::string_view a, std::string_view b = {}, std::string_view c = {}) {
    std::size_t n = a.size() + b.size() + c.size();
    if (n > batchsize_ - used_) handon();
    // The records after the cut, of a recipe still open, may fill the batch
    // still: then they go on whole, and the rest to the same worker.
    if (n > batchsize_ - used_) handon();
    for (std::string_view part : {a, b, c}) {
      if (part.empty()) continue;
      std::memcpy(buf_.get() + used_, part.data(), part.size());
      used_ += part.size();
    }
    open_ = open;
    if (open) return;
    closed_at_ = used_;
    if (++closings_ == closes_) handon();
  }

  // Hands on what is buffered, up to its last record that closes; the
  // results come as the last step takes them.
  void flush() { handon(); }

  // Hands on what is buffered and waits until the last step has taken
  // everything; the pool takes no more.
  void finish() {
    if (finished_) return;
    finished_ = true;
    handon();
    if (threaded_) {
      {
        std::lock_guard lock(m_);
        closed_ = true;
        ready_.notify_one();
      }
      lastthread_.join();
    }
    stopthreads();
  }

 private:
  // A worker does not run further ahead of the last step than this.
  static constexpr std::size_t ahead = 2;
  struct Worker {
    std::unique_ptr<char[]> job;  // the batch it has, or none
    std::size_t jobsize = 0;
    std::unique_ptr<char[]> spare;
    // Its results, waiting for the last step: a ring of `ahead` slots from
    // `first` on, so that handing one on takes no memory on the worker's
    // thread, where a want of it would end the process.
    std::array<Made, ahead> made;
    std::size_t first = 0;
    std::size_t count = 0;
    bool quit = false;
    std::condition_variable cv;  // a job has come, or room for its result
    std::thread t;
  };

  // Hands the batch on, up to its last record that closes what it began, so
  // that the next worker can start afresh; the records after it go to the
  // next batch. Only when no record of the batch closes, the whole batch goes,
  // and the next one to the same worker.
  void handon() {
    if (used_ == 0) return;
    if (!threaded_) {
      last_(work_(0, std::string_view(buf_.get(), used_)));
      used_ = closed_at_ = closings_ = 0;
      return;
    }
    std::size_t cut = open_ && closed_at_ > 0 ? closed_at_ : used_;
    std::unique_lock lock(m_);
    // The first worker without a job, from the one after the last, unless
    // the batch goes on with the last one's.
    std::size_t to = last_worker_;
    freed_.wait(lock, [this, &to] {
      if (continues_) return workers_[to]->job == nullptr;
      for (std::size_t k = 1; k <= workers_.size(); ++k) {
        to = (last_worker_ + k) % workers_.size();
        if (workers_[to]->job == nullptr) return true;
      }
      return false;
    });
    continues_ = open_ && closed_at_ == 0;
    Worker& w = *workers_[to];
    // The records after the cut begin the next batch, in the worker's spare
    // buffer, which becomes the one filled.
    std::memcpy(w.spare.get(), buf_.get() + cut, used_ - cut);
    w.job = std::exchange(buf_, std::move(w.spare));
    w.jobsize = cut;
    order_.push_back(to);
    // The last step waits for the worker's result, which wakes it.
    w.cv.notify_one();
    lock.unlock();
    used_ -= cut;
    closed_at_ = closings_ = 0;
    last_worker_ = to;
  }

  void run(Worker& w, std::size_t i) {
    std::unique_lock lock(m_);
    for (;;) {
      w.cv.wait(lock, [&w] { return w.job != nullptr || w.quit; });
      if (w.job == nullptr) return;
      lock.unlock();
      Made made = work_(i, std::string_view(w.job.get(), w.jobsize));
      lock.lock();
      w.cv.wait(lock, [&w] { return w.count < ahead; });
      w.made[(w.first + w.count) % ahead] = std::move(made);
      ++w.count;
      w.spare = std::move(w.job);
      ready_.notify_one();
      freed_.notify_one();
    }
  }

  // The last step takes the results in the order the batches were handed
  // on: each worker's come in its own order.
  void runlast() {
    std::unique_lock lock(m_);
    for (;;) {
      ready_.wait(lock, [this] { return !order_.empty() || closed_; });
      if (order_.empty()) return;
      Worker& w = *workers_[order_.front()];
      ready_.wait(lock, [&w] { return w.count > 0; });
      Made made = std::move(w.made[w.first]);
      w.first = (w.first + 1) % ahead;
      --w.count;
      order_.pop_front();
      w.cv.notify_one();
      lock.unlock();
      last_(std::move(made));
      lock.lock();
    }
  }

  void stopthreads() {
    {
      std::lock_guard lock(m_);
      for (auto& w : workers_) {
        w->quit = true;
        w->cv.notify_one();
      }
    }
    for (std::size_t i = 0; i < started_; ++i) workers_[i]->t.join();
    started_ = 0;
    workers_.clear();
    threaded_ = false;
  }

  Work work_;
  Last last_;
  std::size_t batchsize_;
  std::size_t closes_;
  std::unique_ptr<char[]> buf_;  // the batch being filled
  std::size_t used_ = 0;
  bool open_ = false;          // the last record put belongs with the next
  bool continues_ = false;     // the batch being filled goes on with the one before
  std::size_t closed_at_ = 0;  // the end of the batch's last record that closes
  std::size_t closings_ = 0;   // the records of the batch that close
  bool finished_ = false;
  std::size_t last_worker_ = 0;  // the worker the last batch went to
  bool threaded_ = false;
  std::vector<std::unique_ptr<Worker>> workers_;
  std::size_t started_ = 0;
  std::thread lastthread_;
  // One lock for all; each waiting thread has its own reason to wake.
  std::mutex m_;
  std::condition_variable freed_;  // a worker has given back its job
  std::condition_variable ready_;  // a batch was handed on, or a result made
  std::deque<std::size_t> order_;  // the workers of the batches handed on, in order
  bool closed_ = false;
};

}  // namespace rc
