#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <string>

namespace orvel {

// Hashes a list of files on a few worker threads and hands the results back in list order on the
// calling thread, so a scan keeps its order of log entries and progress while the disk (an SSD,
// or a cache that answers without reading) serves several files at once.
class THashPool {
public:
  struct TResult {
    std::string MD5;
    std::exception_ptr Error;  // set when hashing this one failed; MD5 is then empty
  };
  // Hashes item `index` of the caller's list; runs on a worker thread.
  using THash = std::function<std::string(std::size_t index)>;
  // Receives item `index`, in order 0, 1, 2, ...; false stops the run.
  using TDeliver = std::function<bool(std::size_t index, TResult& result)>;

  explicit THashPool(unsigned workers = DefaultWorkers());

  // A few workers: more only queue on the same disk.
  static unsigned DefaultWorkers();
  unsigned Workers() const { return workers_; }

  // Hashes items 0 .. count-1 and delivers each as soon as it and every one before it are done.
  // Workers run at most a bounded distance ahead of delivery, so memory does not grow with the
  // list. Returns the number delivered: `count`, or less when `deliver` stopped the run. An
  // exception from `deliver` stops the workers and propagates.
  std::size_t Run(std::size_t count, const THash& hash, const TDeliver& deliver) const;

private:
  unsigned workers_;
};

}  // namespace orvel
