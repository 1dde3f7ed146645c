// Writes the benchmark fixture to the data file named on the command line.
#include <cstdio>
#include <fstream>

#include "fixture.h"
#include "store/data_file_writer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fixture DATA_FILE\n");
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << serializeDB(makeFixture());
  return out.good() ? 0 : 1;
}
