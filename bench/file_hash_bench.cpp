// Digests one file with FileHash, as the file-information and duplicate tools do, for
// file_hash_compare.sh to time against md5sum and sha512sum.
//   file_hash_bench md5|sha512 FILE   prints the digest and the file name, as md5sum does
#include <cstring>
#include <iostream>

#include "finders/FileHash.h"

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "md5") != 0 && std::strcmp(argv[1], "sha512") != 0)) {
        std::cerr << "usage: file_hash_bench md5|sha512 FILE\n";
        return 2;
    }
    std::string hex = std::strcmp(argv[1], "md5") == 0
                          ? clarimond::FileHash::md5HashOfFileAtPath(argv[2])
                          : clarimond::FileHash::SHA512HashOfFileAtPath(argv[2]);
    if (hex.empty()) return 1;
    std::cout << hex << "  " << argv[2] << "\n";
    return 0;
}
