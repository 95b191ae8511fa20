# KOVRA: the two commands of the README.
#   make example  installs what is missing, builds, runs kovra on examples/ into out/example/
#   make test     installs what is missing, builds, runs every test (plain and sanitizer builds)

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PACKAGES := cmake make g++ libgsl-dev libgtest-dev libbenchmark-dev time
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: all deps build build-san example test test-san bench clean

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

example: build
	mkdir -p out/example
	cd out/example && ../../build/kovra \
	  -gfile ../../examples/geno.txt -pfile ../../examples/pheno.txt \
	  -mfile ../../examples/mapping.txt -wfile ../../examples/wfile.txt \
	  -com 0.05 -msglog msg.log

test: build build-san
	ctest --test-dir build --output-on-failure -j $(JOBS)
	ctest --test-dir build-san --output-on-failure -j $(JOBS)

bench: build
	bench/run.sh

clean:
	rm -rf build build-san out
