// Thin wrappers that feed one input to a public reader of the program: the phenotype,
// genotype, mapping and weight-file readers and the option walk. The fuzz targets call them
// with generated inputs; the unit tests replay every input that once failed. A reader may
// stop the run (kovra::Error); anything else, or a sanitizer report, is a fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

void fuzz_phenotype(const uint8_t *data, size_t size);
// The subject count is taken from the first line (its fields less the name).
void fuzz_genotype(const uint8_t *data, size_t size);
void fuzz_mapping(const uint8_t *data, size_t size);
// Every gene of the index is read with the variants its lines name.
void fuzz_weights(const uint8_t *data, size_t size);
// The words are the lines of the input.
void fuzz_options(const uint8_t *data, size_t size);

// The wrapper of a target by its name ("phenotype", ...), or null.
using FuzzTarget = void (*)(const uint8_t *, size_t);
FuzzTarget fuzz_target(const std::string &name);
