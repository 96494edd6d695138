#include <stdio.h>
#include <vexa.h>

int main(void) {
  /* 4: x86-64-v4 (AVX-512), 3: x86-64-v3 (AVX2, FMA), 0: the x86-64 baseline */
  printf("vector kernels: level %d\n", vexa_get_kernel_level());
  return 0;
}
