// Placeholder until this stage is built.
#include "hits/scan.hpp"

namespace vesk {

int* gv_delta_shift = nullptr;
void initialise_deltashift() {}
void AssembleForward(const unsigned char*, int, feature*) {}
void AssembleReverse(const unsigned char*, const unsigned char*, int, feature*) {}
void Assemble(const unsigned char*, int, const unsigned char*, int, int, const std::vector<std::string>&, const std::vector<int>&, const std::vector<int>&, feature*) {}
void ResolveTupleLists(const unsigned char*, int, const unsigned char*, int, int, feature*) {}

}  // namespace vesk
