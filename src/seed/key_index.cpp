// Placeholder until this stage is built.
#include "seed/key_index.hpp"

namespace vesk {

int seed_window_key(const unsigned char*, int) { return -1; }
void CreateKeyList(const unsigned char*, int, int, int** listcompress, feature*) { *listcompress = nullptr; }

}  // namespace vesk
