// The writer of the kill tests: runs units of one kind of work on a database until it is
// killed (or a bound is reached), telling nobody anything; what it leaves is checked by the
// test that killed it.
//
//   crash_writer_helper <directory> append|transaction|directory|modify|blobs|empty
#include <cstdio>
#include <cstring>

#include "engine/core/engine_error.h"
#include "tests/tools/crash_workloads.h"

using namespace tarnix;

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const crash::TWorkName* work = nullptr;
  for (const crash::TWorkName& w : crash::WorkNames) {
    if (std::strcmp(w.Name, argv[2]) == 0) work = &w;
  }
  if (work == nullptr) return 2;
  try {
    crash::TWorkload load(work->Work, argv[1]);
    for (int unit = 0; unit < 100000; ++unit) load.RunUnit();
  } catch (const ETARNIXEngineError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
