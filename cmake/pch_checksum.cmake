# cmake -DPCH=<file> -P pch_checksum.cmake: writes <file>.sum, a checksum of the precompiled header,
# which the compiler cache hashes in its place (see the precompiled header in CMakeLists.txt).
file(SHA1 "${PCH}" sum)
file(WRITE "${PCH}.sum" "${sum}\n")
