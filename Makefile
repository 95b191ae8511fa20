# KOVRA: the two commands of the README.
#   make example  installs what the program needs, builds the program alone, runs it on
#                 examples/ into out/example/
#   make plot-example  the example, then kovra-plot's QQ plots of its result files
#   make test     installs what is missing, builds, runs every test (plain and sanitizer builds)
#                 and each fuzz target briefly
#   make fuzz     runs each fuzz target for FUZZ_SECONDS

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# What the program needs, and what the tests, benchmarks and fuzz targets add.
RUN_PACKAGES := cmake make g++ libgsl-dev libhts-dev libxxhash-dev
PACKAGES := $(RUN_PACKAGES) libgtest-dev libbenchmark-dev time clang libclang-rt-14-dev snakemake
# kovra-plot runs on Debian's python3 with its matplotlib and numpy.
PLOT_PACKAGES := python3 python3-matplotlib python3-numpy
FUZZ_TARGETS := phenotype genotype mapping weights options
FUZZ_SECONDS ?= 300
FUZZ_SMOKE_SECONDS ?= 12
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: all deps deps-run deps-plot plot-example build build-program build-san build-fuzz example test test-san fuzz bench clean

all: build

# Installs the Debian packages of the list given, only those that are absent.
install_missing = @missing=""; \
	for p in $(1); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(SUDO) apt-get update && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y $$missing; \
	fi

deps:
	$(call install_missing,$(PACKAGES))

deps-run:
	$(call install_missing,$(RUN_PACKAGES))

deps-plot:
	$(call install_missing,$(PLOT_PACKAGES))

build: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKOVRA_TESTS=ON
	cmake --build build -j $(JOBS)

# The program alone, in the same tree (the test suite is left out of the configuration).
build-program: deps-run
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKOVRA_TESTS=OFF
	cmake --build build -j $(JOBS) --target kovra

build-san: deps
	cmake -S . -B build-san -DCMAKE_BUILD_TYPE=Debug -DKOVRA_SANITIZE=ON
	cmake --build build-san -j $(JOBS)

# libFuzzer targets of the readers and the option walk, with ASan and UBSan (clang).
build-fuzz: deps
	cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOVRA_FUZZ=ON \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build build-fuzz -j $(JOBS) --target $(addprefix fuzz_,$(FUZZ_TARGETS))

fuzz: build-fuzz
	tests/fuzz/run.sh build-fuzz $(FUZZ_SECONDS) $(FUZZ_TARGETS)

example: build-program
	mkdir -p out/example
	cd out/example && ../../build/kovra \
	  -gfile ../../examples/geno.txt -pfile ../../examples/pheno.txt \
	  -mfile ../../examples/mapping.txt -wfile ../../examples/wfile.txt \
	  -com 0.05 -msglog msg.log

plot-example: example deps-plot
	build/kovra-plot out/example/rare.out out/example/com.out

test: deps-plot build build-san build-fuzz
	ctest --test-dir build --output-on-failure -j $(JOBS)
	ctest --test-dir build-san --output-on-failure -j $(JOBS)
	tests/fuzz/run.sh build-fuzz $(FUZZ_SMOKE_SECONDS) $(FUZZ_TARGETS)

bench: build
	bench/run.sh

clean:
	rm -rf build build-san build-fuzz out
