/* A native module that the tests load as a script's external module. */
#include <stdio.h>
#include <string.h>

/* Weights the arguments by 100, 10 and 1, so (1, 2, 3) gives 123 and any swap of arguments shows
   in the result. */
int kx_add3(int a, int b, int c) { return a * 100 + b * 10 + c; }
double kx_scale(double x, int factor) { return x * factor; }
/* high is the highest index, counted inclusively, so -1 sums nothing. */
int kx_sum(const int* a, int high) {
  int s = 0;
  for (int i = 0; i <= high; ++i) s += a[i];
  return s;
}
void kx_bump(int* v) { *v += 1; }
const char* kx_greet(const char* name) {
  /* One static buffer is rewritten by each call. */
  static char buf[64];
  snprintf(buf, sizeof buf, "hello, %s", name);
  return buf;
}
int kx_len(const char* s) { return (int)strlen(s); }
char* kx_find(char* s, int c) { return strchr(s, c); }
void* kx_outside(void) {
  static int host;
  return &host;
}
int kx_is_null(void* p) { return p == NULL; }
int kx_wide(int v) { return v; }
int Kx_Eval(int v) { return -v; }
