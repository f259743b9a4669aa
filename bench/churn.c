// What a machine in use does between two runs: fresh memory touched, then
// freed again. Usage: churn [MEGABYTES], 2048 by default.
#include <stdlib.h>
#include <sys/mman.h>

int main(int argc, char** argv) {
  size_t bytes = (size_t)(argc > 1 ? atol(argv[1]) : 2048) << 20;
  char* block = mmap(NULL, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return 1;
  for (size_t i = 0; i < bytes; i += 4096) block[i] = 1;
  return munmap(block, bytes) != 0;
}
