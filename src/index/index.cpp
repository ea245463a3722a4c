// The index's threads: gatherers that each take batches of whole recipes,
// and the writing of their entries in the order of the recipes.
#include "index/index.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <vector>

#include "index/entries.h"
#include "io/pool.h"
#include "io/writer.h"

namespace rc {

namespace {

// How many gatherers work at once when the index has threads: the making of
// the entries is what a run with the index waits for, and a fourth gatherer
// took a fifth off its time where a fifth and more took off next to nothing.
constexpr std::size_t gatherers = 4;
// The bytes of a batch: a gatherer woken for each 256 KiB, not each 128 KiB,
// takes the run's thread less often from its lines.
constexpr std::size_t batchsize = std::size_t{256} * 1024;
// The most recipes a batch has: their entries are made for the batch at
// once, and wait as one for the ones before, so that small recipes would
// hold the most memory (entries are some three times the bytes of a small
// recipe). A batch of the archives' recipes of about 900 bytes has some 290.
constexpr std::size_t recipes = 512;

}  // namespace

// The making of the entries: gatherers that each take batches of whole
// recipes, and the writing of their entries in the order of the recipes.
struct Index::Work {
  explicit Work(Writer& out, bool threads)
      : entries(out),
        pool([this](std::size_t i, std::string_view batch) { return gather(i, batch); },
             [this](Done&& done) { write(done); }, gatherers, threads, batchsize, recipes) {}

 private:
  Entries entries;
  std::atomic<bool> failed{false};
  // The run's key, which every gatherer's digests share.
  DigestKey key_;
  std::vector<Gatherer> gather_ = std::vector<Gatherer>(gatherers, Gatherer(key_));

 public:
  // Last, so that its threads have stopped before anything they use goes.
  Pool<Done> pool;

  bool ok() const { return !failed.load(); }

 private:
  // A want of memory ends the index where it stands.
  Done gather(std::size_t i, std::string_view batch) { return gather_[i].take(batch, failed); }
  void write(const Done& done) {
    if (failed.load(std::memory_order_relaxed)) return;
    try {
      entries.write(done);
    } catch (const std::bad_alloc&) {
      failed.store(true);
    }
  }
};

Index::Index() = default;
Index::~Index() {
  close();
}

void Index::open(Writer& out, bool behind) {
  work_ = std::make_unique<Work>(out, behind);
}

void Index::begin(const Line& start) {
  joins_ = 0;
  sendbegin(work_->pool, start.offset, start.lineno);
}

void Index::text(std::string_view bytes) {
  sendtext(work_->pool, bytes);
}

void Index::finish(const RecipeEnd& e) {
  sendend(work_->pool, {e.end, e.endline, e.n, joins_, e.notice, e.credit}, e.sender, e.date);
}

bool Index::close() {
  if (!work_) return true;
  work_->pool.finish();
  bool ok = work_->ok();
  work_.reset();
  return ok;
}

}  // namespace rc
