// The shape count of a tab-separated file: rows and tabs, counted character by character.
#pragma once

#include <string>

// Counts the rows and tabs of the file at `path` into *rows and *tabs; false when it cannot be
// opened. The first character is consumed and not counted (not even a tab); after it, every
// newline ends a row, and a last line without its newline is one more row. An empty file gives
// 0 and 0. The phenotype and genotype loaders compute their shape in their own single pass.
bool countTable(const std::string &path, long *rows, long *tabs);
