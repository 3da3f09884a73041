// kx: the development environment.
#include <cstdio>

int main() {
  std::fprintf(stderr, "kx: the development environment is not available yet\n");
  return 2;
}
