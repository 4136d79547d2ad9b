// Stands in for the browser in the test prefix: registered as the http handler, it appends
// the address it was started with, and a line break, to the file named by PV_RECORDER_OUT.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const char* out = std::getenv("PV_RECORDER_OUT");
  if (!out) return 1;
  std::FILE* file = std::fopen(out, "ab");
  if (!file) return 1;
  for (int i = 1; i < argc; ++i) std::fprintf(file, "%s\n", argv[i]);
  std::fclose(file);
  return 0;
}
