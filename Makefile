# KOVRA: the two commands of the README.
#   make example  installs what is missing, builds, runs kovra on examples/ into out/example/
#   make test     installs what is missing, builds, runs every test (plain and sanitizer builds)
#                 and each fuzz target briefly
#   make fuzz     runs each fuzz target for FUZZ_SECONDS

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PACKAGES := cmake make g++ libgsl-dev libgtest-dev libbenchmark-dev time clang libclang-rt-14-dev libhts-dev
FUZZ_TARGETS := phenotype genotype mapping weights options
FUZZ_SECONDS ?= 300
FUZZ_SMOKE_SECONDS ?= 12
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: all deps build build-san build-fuzz example test test-san fuzz bench clean

all: build

# Install the Debian packages the build needs, only those that are absent.
deps:
	@missing=""; \
	for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(SUDO) apt-get update && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y $$missing; \
	fi

build: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
	cmake --build build -j $(JOBS)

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

example: build
	mkdir -p out/example
	cd out/example && ../../build/kovra \
	  -gfile ../../examples/geno.txt -pfile ../../examples/pheno.txt \
	  -mfile ../../examples/mapping.txt -wfile ../../examples/wfile.txt \
	  -com 0.05 -msglog msg.log

test: build build-san build-fuzz
	ctest --test-dir build --output-on-failure -j $(JOBS)
	ctest --test-dir build-san --output-on-failure -j $(JOBS)
	tests/fuzz/run.sh build-fuzz $(FUZZ_SMOKE_SECONDS) $(FUZZ_TARGETS)

bench: build
	bench/run.sh

clean:
	rm -rf build build-san build-fuzz out
