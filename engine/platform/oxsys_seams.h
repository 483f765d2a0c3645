// What the system library needs of the memory library, until the memory library is wired in.
#pragma once

// CMemoryLibP::Init and CMemoryLibP::Term.
void MemoryLibraryInit();
void MemoryLibraryTerm();
