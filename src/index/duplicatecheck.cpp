// The duplicate check of --unique: gatherers as the index's, digests only,
// each batch's digests taken in turn by the digest table, and the
// verdicts handed back in the order of the recipes.
#include "index/duplicatecheck.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <new>
#include <vector>

#include "index/digesttable.h"
#include "index/entries.h"
#include "io/pool.h"

namespace rc {

namespace {

// How many gatherers the check has when it has threads.
constexpr std::size_t checkers = 3;
// The bytes of a batch. Larger batches make the verdicts come later, and
// the copier waits for them at its bound on what is undecided: 256 KiB
// took a third longer than 128 KiB.
constexpr std::size_t batchsize = std::size_t{128} * 1024;

}  // namespace

struct DuplicateCheck::Work {
  explicit Work(bool threads)
      : pool([this](std::size_t i, std::string_view batch) { return gather(i, batch); },
             [this](Done&& done) { judge(done); }, checkers, threads, batchsize,
             std::numeric_limits<std::size_t>::max()) {}

  // The verdicts made and not yet fetched, how many were ever made, and
  // whether memory ran short.
  std::mutex m;
  std::condition_variable cv;
  std::vector<bool> made;
  std::atomic<std::uint32_t> nmade{0};
  std::atomic<bool> failed{false};

 private:
  DigestKey key_;
  std::vector<Gatherer> gather_ = std::vector<Gatherer>(checkers, Gatherer(key_, false));
  DigestTable seen_;

  Done gather(std::size_t i, std::string_view batch) { return gather_[i].take(batch, failed); }
  // After a want of memory a recipe may get no verdict: the recipes of a
  // batch whose gatherer failed have no marks, and a verdict that finds no
  // room is lost. The copier keeps the recipe whose verdict does not come,
  // and every one after it (see next()). This step may run on a thread of
  // its own, so no want of memory leaves it.
  void judge(const Done& done) {
    // Only this step uses the table; the lock is for the verdicts alone.
    judged_.clear();
    try {
      for (const Done::Mark& mark : done.marks) {
        bool repeated = false;
        if (!failed.load(std::memory_order_relaxed)) {
          try {
            repeated = seen_.remember(mark.digest, mark.n) != 0;
          } catch (const std::bad_alloc&) {
            failed.store(true);
          }
        }
        judged_.push_back(repeated);
      }
    } catch (const std::bad_alloc&) {
      failed.store(true);
    }
    std::lock_guard lock(m);
    std::size_t had = made.size();
    try {
      made.insert(made.end(), judged_.begin(), judged_.end());
    } catch (const std::bad_alloc&) {
      made.resize(had);
      failed.store(true);
    }
    nmade.store(
        nmade.load(std::memory_order_relaxed) + static_cast<std::uint32_t>(made.size() - had),
        std::memory_order_release);
    cv.notify_all();
  }
  std::vector<bool> judged_;

 public:
  // Last, so that its threads have stopped before anything they use goes.
  Pool<Done> pool;
  // The copier's side alone: the recipes ended, the verdicts fetched from
  // `made` and those of them taken.
  std::uint32_t ended = 0;
  std::uint32_t fetched = 0;
  std::uint32_t taken = 0;
  std::vector<bool> mine;
  // A verdict did not come after a want of memory: every recipe after is
  // kept, whatever verdicts come later.
  bool givenup = false;
};

DuplicateCheck::DuplicateCheck() = default;
DuplicateCheck::~DuplicateCheck() = default;

void DuplicateCheck::open(bool threads) {
  work_ = std::make_unique<Work>(threads);
}

void DuplicateCheck::begin() {
  sendbegin(work_->pool, 0, 0);
}

void DuplicateCheck::text(std::string_view bytes) {
  sendtext(work_->pool, bytes);
}

void DuplicateCheck::end() {
  // The check digests the text alone: no sender, no date.
  sendend(work_->pool, {0, 0, ++work_->ended, 0, Notice::none, Credited::blank}, {}, {});
}

bool DuplicateCheck::next(bool& repeated, bool wait) {
  Work& w = *work_;
  if (w.taken == w.ended) return false;
  if (w.givenup) {
    repeated = false;
    ++w.taken;
    return true;
  }
  if (w.taken == w.fetched) {
    // None fetched is left: the lock is taken only when more have come, or
    // to wait for them.
    if (!wait && w.nmade.load(std::memory_order_acquire) == w.fetched) return false;
    if (wait) w.pool.flush();  // what is batched goes on now, so that its verdicts come
    std::unique_lock lock(w.m);
    // Once memory ran short, a verdict may never come: the recipe is kept.
    w.cv.wait(lock, [&w] { return !w.made.empty() || w.failed.load(); });
    if (w.made.empty()) {
      // Verdicts still to come could no longer be matched to their recipes.
      w.givenup = true;
      repeated = false;
      ++w.taken;
      return true;
    }
    w.mine.swap(w.made);
    w.made.clear();
    lock.unlock();
    w.fetched += static_cast<std::uint32_t>(w.mine.size());
  }
  repeated = w.mine[w.mine.size() - (w.fetched - w.taken)];
  ++w.taken;
  return true;
}

bool DuplicateCheck::failed() const {
  return work_ && work_->failed.load();
}

}  // namespace rc
