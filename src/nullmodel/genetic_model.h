// The genetic model under which genotypes are coded, with the numbers the kernels take.
#pragma once

enum GeneticModel : int { MODEL_ADDITIVE = 1, MODEL_DOMINANT = 2, MODEL_RECESSIVE = 3 };
